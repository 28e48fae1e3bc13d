/*
 * Builds trace records and posts them, without waiting, to the window held in g_traceWindow, from
 * any thread. NewTrace takes the next id from an atomic counter and posts the opening record. Each
 * append masks its text and hands it to Post, which drops the record when no window is set or the
 * id is kNoTrace. A caller can therefore keep passing the kNoTrace that a failed NewTrace
 * returned.
 */
#include "engine/log/trace.h"

#include <atomic>
#include <memory>

#include "engine/core/date_time.h"
#include "engine/core/thread_id.h"
#include "engine/log/mask_secrets.h"

namespace qv {
namespace {

std::atomic<platform::HWND> g_traceWindow{0};
std::atomic<TTraceId> g_lastTrace{kNoTrace};

void Post(platform::UINT message, TTraceId trace, std::string text) {
  const platform::HWND window = g_traceWindow.load();
  if (!window || trace == kNoTrace) return;
  auto arg = std::make_unique<TMessageArg>();
  arg->Trace = trace;
  arg->Text = std::move(text);
  platform::PostRecord(window, message, std::move(arg));
}

}  // namespace

void SetTraceWindow(platform::HWND window) { g_traceWindow.store(window); }
platform::HWND TraceWindow() { return g_traceWindow.load(); }

TTraceId NewTrace(std::string_view fileId, std::string_view title) {
  const platform::HWND window = g_traceWindow.load();
  if (!window) return kNoTrace;
  auto arg = std::make_unique<TMessageArg>();
  // The counter starts at kNoTrace (0), so pre-incrementing makes the first id 1 and a real trace
  // never equals kNoTrace. The atomic increment keeps ids distinct across threads.
  arg->Trace = ++g_lastTrace;
  arg->Text = std::string(fileId);
  arg->Title = MaskSecrets(title);
  arg->ThreadId = CurrentThreadIdForLog();
  arg->Time = NowAsDateTime();
  // Read the id now, because arg is moved into PostRecord on the next line.
  const TTraceId id = arg->Trace;
  // Returning kNoTrace here makes Post drop every later append for this trace.
  if (!platform::PostRecord(window, WM_TRACE_NEW, std::move(arg))) return kNoTrace;  // the window is gone
  return id;
}

void TraceHeaderIn(TTraceId trace, std::string_view text) { Post(WM_TRACE_HEADER_IN, trace, MaskSecrets(text)); }
void TraceHeaderOut(TTraceId trace, std::string_view text) { Post(WM_TRACE_HEADER_OUT, trace, MaskSecrets(text)); }
void TraceDataIn(TTraceId trace, std::string_view text) { Post(WM_TRACE_DATA_IN, trace, MaskSecrets(text)); }
void TraceText(TTraceId trace, std::string_view text) { Post(WM_TRACE_TEXT, trace, MaskSecrets(text)); }
void TraceDataOut(TTraceId trace, std::string_view text) { Post(WM_TRACE_DATA_OUT, trace, MaskSecrets(text)); }
void TraceDataOutHex(TTraceId trace, std::string_view bytes) {
  // 43 bytes (128 / 3 + 1) make 129 hex characters, just past the window's 128-character cut.
  // These bytes are not masked.
  Post(WM_TRACE_DATA_OUT_HEX, trace, std::string(bytes.substr(0, kTraceHexBytes)));
}

void MarkDownloadTrace(TTraceId trace, std::int32_t value) {
  Post(WM_TRACE_DOWNLOAD_FLAG, trace, value ? "1" : "0");
}

}  // namespace qv
