#include "engine/log/trace.h"

#include "engine/core/date_time.h"
#include "engine/log/mask_secrets.h"
#include "engine/core/thread_id.h"

namespace qv {
namespace {

std::atomic<platform::HWND> g_traceWindow{0};

void Append(platform::UINT message, TTraceData* trace, std::string_view text) {
  const platform::HWND window = g_traceWindow.load();
  if (!window || !trace) return;
  TMessageArg arg;
  arg.Trace = trace;
  arg.Text = MaskSecrets(text);
  platform::SendMessage(window, message, reinterpret_cast<platform::WPARAM>(&arg), 0);
}

}  // namespace

void SetTraceWindow(platform::HWND window) { g_traceWindow.store(window); }
platform::HWND TraceWindow() { return g_traceWindow.load(); }

TTraceData* NewTrace(std::string_view fileId, std::string_view title) {
  const platform::HWND window = g_traceWindow.load();
  if (!window) return nullptr;
  TMessageArg arg;
  arg.Text = std::string(fileId);
  arg.Title = MaskSecrets(title);
  arg.ThreadId = CurrentThreadIdForLog();
  arg.Time = NowAsDateTime();
  const auto result = platform::SendMessage(window, WM_TRACE_NEW, reinterpret_cast<platform::WPARAM>(&arg), 0);
  if (!result) return nullptr;  // the window is gone or closing
  return reinterpret_cast<TTraceData*>(*result);
}

void TraceHeaderIn(TTraceData* trace, std::string_view text) { Append(WM_TRACE_HEADER_IN, trace, text); }
void TraceHeaderOut(TTraceData* trace, std::string_view text) { Append(WM_TRACE_HEADER_OUT, trace, text); }
void TraceDataIn(TTraceData* trace, std::string_view text) { Append(WM_TRACE_DATA_IN, trace, text); }
void TraceText(TTraceData* trace, std::string_view text) { Append(WM_TRACE_TEXT, trace, text); }

void MarkDownloadTrace(TTraceData* trace, std::int32_t value) {
  if (trace) trace->Download.store(value);
}

}  // namespace qv
