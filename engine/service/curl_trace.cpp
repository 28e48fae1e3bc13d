/*
 * Connects a loader request's easy handle to a trace. AttachTrace makes the trace and stores its
 * id as the handle's debug data. Only when a trace exists does it install ToTrace and turn verbose
 * mode on, so libcurl produces no debug output otherwise. ToTrace then routes each debug chunk to
 * the trace by its kind.
 */
#include "engine/service/curl_trace.h"

#include "engine/service/curl.h"

namespace qv {
namespace {

// Returns 0 on every path, as libcurl's debug callback expects; exceptions are swallowed so none
// crosses into libcurl.
int ToTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  const TTraceId trace = TraceFromUserData(user);
  if (trace == kNoTrace) return 0;
  try {
    const std::string_view chunk(data, size);
    switch (type) {
      case CURLINFO_TEXT: TraceText(trace, chunk); break;
      case CURLINFO_HEADER_IN: TraceHeaderIn(trace, chunk); break;
      case CURLINFO_HEADER_OUT: TraceHeaderOut(trace, chunk); break;
      case CURLINFO_DATA_OUT: TraceDataOut(trace, chunk); break;  // form bodies, masked like the rest
      default: break;  // received pages, file data and TLS data are not kept
    }
  } catch (...) {
  }
  return 0;
}

}  // namespace

TTraceId AttachTrace(CURL* handle, std::string_view fileId, std::string_view title, bool download) {
  const TTraceId trace = NewTrace(fileId, title);
  if (download) MarkDownloadTrace(trace, 1);
  CurlCheck(curl_easy_setopt(handle, CURLOPT_DEBUGDATA, TraceAsUserData(trace)));
  if (trace != kNoTrace) {
    CurlCheck(curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &ToTrace));
    CurlCheck(curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L));
  } else {
    CurlCheck(curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L));
  }
  return trace;
}

}  // namespace qv
