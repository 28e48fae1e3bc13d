// The HTTP trace: records sent synchronously to the trace window, which keeps them. Callable from any
// thread; the caller waits until the window's thread has handled the record. With no trace window set
// (tests, benchmarks, the program closing) every call does nothing and NewTrace returns null. Texts are
// passed through MaskSecrets first: no password, PASS line or cookie value reaches a trace.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace qv {

inline constexpr platform::UINT WM_TRACE_NEW = platform::WM_USER + 1;
inline constexpr platform::UINT WM_TRACE_HEADER_IN = platform::WM_USER + 2;
inline constexpr platform::UINT WM_TRACE_HEADER_OUT = platform::WM_USER + 3;
inline constexpr platform::UINT WM_TRACE_DATA_IN = platform::WM_USER + 4;
// WM_USER + 5 to + 7 (hexadecimal and outgoing data) are handled by the window; nothing sends them.
inline constexpr platform::UINT WM_TRACE_TEXT = platform::WM_USER + 8;

// One trace, made and owned by the trace window when it handles WM_TRACE_NEW (the message's result is
// its address). The engine only keeps the pointer and sets the download flag.
struct TTraceData {
  void* Node = nullptr;  // the trace list's node
  double Time = 0;       // day-fraction date-time
  std::string Id;
  std::int32_t ThreadId = 0;
  std::string Title;
  std::string HeaderOut;
  std::string HeaderIn;
  std::string DataIn;
  std::string DataOut;
  std::string Text;
  std::atomic<std::int32_t> Download{0};  // written by the transfer's thread
};

// The word parameter of every trace message; lives on the sender's stack for the call only.
struct TMessageArg {
  TTraceData* Trace = nullptr;  // appends
  std::string Text;             // the file identifier of a new trace, or the text to append
  std::string Title;            // new trace
  std::int32_t ThreadId = 0;    // new trace
  double Time = 0;              // new trace
  const std::uint8_t* Data = nullptr;  // hexadecimal messages
  std::size_t Count = 0;
};

// 0 detaches the window (set before it is destroyed).
void SetTraceWindow(platform::HWND window);
platform::HWND TraceWindow();

TTraceData* NewTrace(std::string_view fileId, std::string_view title);
void TraceHeaderIn(TTraceData* trace, std::string_view text);
void TraceHeaderOut(TTraceData* trace, std::string_view text);
void TraceDataIn(TTraceData* trace, std::string_view text);
void TraceText(TTraceData* trace, std::string_view text);
// Writes the entry's download flag directly (no message); nothing for a null trace.
void MarkDownloadTrace(TTraceData* trace, std::int32_t value);

}  // namespace qv
