// The HTTP trace: records for the trace window, callable from any thread. A call never waits for the
// window: it posts its record (texts passed through MaskSecrets first, so no password, PASS line or
// cookie value reaches a trace) and returns, so a busy or modal user interface never holds up a
// transfer, and a trace call on the window's own thread cannot deadlock. A trace is named by an integer
// handed out here; the window keeps a bounded number of traces, and an append to one it has already let
// go is dropped. With no trace window set (tests, benchmarks, the program closing) every call does
// nothing and NewTrace returns kNoTrace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace qv {

using TTraceId = std::uint64_t;
inline constexpr TTraceId kNoTrace = 0;

inline constexpr platform::UINT WM_TRACE_NEW = platform::WM_USER + 1;
inline constexpr platform::UINT WM_TRACE_HEADER_IN = platform::WM_USER + 2;
inline constexpr platform::UINT WM_TRACE_HEADER_OUT = platform::WM_USER + 3;
inline constexpr platform::UINT WM_TRACE_DATA_IN = platform::WM_USER + 4;
// Received data as hexadecimal: two digits and a blank per byte, cut with "..." once the field passes
// 128 characters.
inline constexpr platform::UINT WM_TRACE_DATA_IN_HEX = platform::WM_USER + 5;
// Sent data as text (form bodies), and as hexadecimal like WM_TRACE_DATA_IN_HEX (file data).
inline constexpr platform::UINT WM_TRACE_DATA_OUT = platform::WM_USER + 6;
inline constexpr platform::UINT WM_TRACE_DATA_OUT_HEX = platform::WM_USER + 7;
inline constexpr std::size_t kTraceHexChars = 128;
// Bytes enough to carry a hexadecimal field past kTraceHexChars; further bytes would be cut anyway.
inline constexpr std::size_t kTraceHexBytes = kTraceHexChars / 3 + 1;
inline constexpr platform::UINT WM_TRACE_TEXT = platform::WM_USER + 8;
// The download flag of a trace (Text holds "1" or "0"); nothing reads it but the export of the record.
inline constexpr platform::UINT WM_TRACE_DOWNLOAD_FLAG = platform::WM_USER + 9;

// The record every trace message carries (wParam; the receiving window owns it).
struct TMessageArg {
  TTraceId Trace = kNoTrace;
  std::string Text;           // the file identifier of a new trace, or the text to append
  std::string Title;          // new trace
  std::int32_t ThreadId = 0;  // new trace
  double Time = 0;            // new trace: day-fraction date-time
};

// A trace carried through a library's user-data pointer (libcurl's debug data) and back.
inline void* TraceAsUserData(TTraceId trace) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(trace)); }
inline TTraceId TraceFromUserData(void* data) { return static_cast<TTraceId>(reinterpret_cast<std::uintptr_t>(data)); }

// 0 detaches the window (set before it is destroyed).
void SetTraceWindow(platform::HWND window);
platform::HWND TraceWindow();

TTraceId NewTrace(std::string_view fileId, std::string_view title);
void TraceHeaderIn(TTraceId trace, std::string_view text);
void TraceHeaderOut(TTraceId trace, std::string_view text);
void TraceDataIn(TTraceId trace, std::string_view text);
void TraceText(TTraceId trace, std::string_view text);
// Sent data: a form body as text (masked like the rest), or binary data (file contents) shown as
// hexadecimal. Only the first bytes of binary data are posted: the window keeps no more than a glimpse.
void TraceDataOut(TTraceId trace, std::string_view text);
void TraceDataOutHex(TTraceId trace, std::string_view bytes);
void MarkDownloadTrace(TTraceId trace, std::int32_t value);

}  // namespace qv
