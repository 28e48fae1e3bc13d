// What the download stream's files share: the reports to the main window, the answer's header lookups
// and the page walk. Not part of the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/service/curl.h"
#include "engine/service/download_stream.h"
#include "engine/service/loader.h"
#include "engine/service/messages.h"
#include "engine/service/quarvel.h"

namespace qv::stream_detail {

// ---- header lookups (download_headers.cpp) ----

// A whole decimal number, blanks around it allowed.
bool ParseInt64(std::string_view s, std::int64_t& v);

// The value of a header line of the header block (the name without its colon), case-insensitive;
// false when there is no such line.
bool FindHeader(std::string_view headers, std::string_view name, std::string_view& value);

// The first byte and the whole file's size of a "Content-Range: bytes N-M/L" answer; -1 each when
// absent or unreadable (an unknown size "*" included).
struct TContentRange {
  std::int64_t Start = -1;
  std::int64_t Total = -1;
};

TContentRange ContentRangeOf(std::string_view headers);

// ---- the answer's checks (download_answer_check.cpp) ----

// The first byte the stream asks for.
std::int64_t RangeStartOf(const TDownloadContext& ctx);

// ---- reports to the main window (download_reports.cpp) ----

// Sends the start report; false when no window took it (it is gone), so nobody adopted what it carried.
template <typename Fill>
bool Report(TDownloadContext& ctx, Fill&& fill) {
  auto info = NewInitDownloadInfo(ctx);
  fill(*info);
  ctx.ResultPosted = true;
  return SendRecord(ctx.Window, KEL_INIT_DOWNLOAD_INFO, std::move(info)).has_value();
}

void ReportError(TDownloadContext& ctx, const std::string& text);

// Hands one segment or a run of full segments (or the stream's end with an error) to the main window
// and returns its answer; a window that is gone answers stop. Only one thread at a time delivers: the
// hand-over's courier while it has a run, the stream's own thread otherwise.
platform::LRESULT DeliverAt(TDownloadContext& ctx, std::int32_t segment, const char* data, std::int32_t length,
                            const std::string& error, std::int32_t count = 1);

platform::LRESULT Deliver(TDownloadContext& ctx, const char* data, std::int32_t length, const std::string& error);

std::string InvalidAnswerText(const char* code);

// ---- page walk (download_page_walk.cpp) ----

// True when the walk chose a link and the transfer may start; otherwise it has reported.
bool PageWalk(TDownloadContext& ctx, CURL* h);

}  // namespace qv::stream_detail
