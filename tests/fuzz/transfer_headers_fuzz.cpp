// The download stream's readers of answer headers (status, named values, the content length) and the
// checks at a transfer's first data that act on them: the size of a new file (its segment count must
// fit, even for a length near the 64-bit maximum) and the answer a resumed or further stream takes.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/service/download_stream.h"
#include "engine/service/loader.h"
#include "engine/service/messages.h"
#include "platform/window.h"

namespace {

// The main window's side: the start reports the checks send, adopted as the window adopts them.
std::vector<std::unique_ptr<qv::TInitDownloadInfo>>& Reports() {
  static std::vector<std::unique_ptr<qv::TInitDownloadInfo>> reports;
  return reports;
}

platform::HWND ReportWindow() {
  static const platform::HWND window =
      platform::CreateWindow([](platform::UINT msg, platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
        if (msg == qv::KEL_INIT_DOWNLOAD_INFO)
          Reports().emplace_back(reinterpret_cast<qv::TInitDownloadInfo*>(wParam));
        return 0;
      });
  return window;
}

struct TContext : qv::TDownloadContext {
  TContext(const std::string& headers, std::int32_t segmentSize) {
    Window = ReportWindow();
    FileId = "abc12";
    PageMode = true;
    SegmentSize = segmentSize;
    HeaderText = headers;
  }
};

// A new file's size, asked only for its size: a report with the size, or with the reason.
void SizeOfANewFile(const std::string& headers) {
  Reports().clear();
  TContext ctx(headers, 4096);
  ctx.SizeOnly = true;
  if (qv::ProcessFirstData(ctx)) std::abort();
  if (Reports().size() > 1) std::abort();
  if (!Reports().empty() && Reports()[0]->ErrorText.empty() && Reports()[0]->FileSize < 0) std::abort();
}

// A resumed file's first data with the smallest segments: taken only when its length can be counted
// in segments.
void ResumedFile(const std::string& headers) {
  Reports().clear();
  TContext ctx(headers, 1);
  ctx.Resume = true;
  if (qv::ProcessFirstData(ctx)) {
    if (ctx.ContentLength < 0 || ctx.ContentLength > std::numeric_limits<std::int32_t>::max()) std::abort();
    if (!Reports().empty()) std::abort();
  }
}

// A further stream from segment 3 of a file of known size, and one from the start.
void FurtherStream(const std::string& headers) {
  for (const std::int32_t segment : {0, 3}) {
    Reports().clear();
    TContext ctx(headers, 4096);
    ctx.PageMode = false;
    ctx.Segment = segment;
    ctx.FileSize = 1 << 20;
    const int status = qv::HeaderStatus(headers);
    if (qv::ProcessData(ctx) && status != 200 && status != 206) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string headers(reinterpret_cast<const char*>(data), size);
  qv::HeaderStatus(headers);
  qv::HeaderValue("Guest-Limit:", headers);
  std::string error;
  bool is400 = false;
  try {
    qv::ExtractContentLength(headers, error, is400);
  } catch (const qv::EVyqError&) {
    // a length that is not a number is reported as such
  }
  SizeOfANewFile(headers);
  ResumedFile(headers);
  FurtherStream(headers);
  Reports().clear();
  return 0;
}
