// Traces of the loader's requests: a trace made by the trace window (trace.h) for one request, attached
// to its easy handle. While a trace window exists, the request's headers, the form bodies it sends and
// libcurl's notes go into the trace, masked before they are stored; received pages and file data never
// do. A download's trace is marked as such. Without a trace window nothing is made and nothing runs.
#pragma once

#include <curl/curl.h>

#include <string_view>

#include "engine/log/trace.h"

namespace qv {

// NewTrace(fileId, title), set as the handle's debug data; kNoTrace when there is no trace window.
TTraceId AttachTrace(CURL* handle, std::string_view fileId, std::string_view title, bool download = false);

}  // namespace qv
