// What a stream tells the main window: the start report and the segment deliveries.
#include "engine/core/texts.h"
#include "engine/service/download_stream.h"
#include "engine/service/download_stream_internal.h"

namespace qv {
namespace stream_detail {

// Sends the start report with only ErrorText filled in; Report also sets ResultPosted, so the
// stream counts as having reported even when no window took the record.
void ReportError(TDownloadContext& ctx, const std::string& text) {
  Report(ctx, [&](TInitDownloadInfo& r) { r.ErrorText = text; });
}

platform::LRESULT DeliverAt(TDownloadContext& ctx, std::int32_t segment, const char* data, std::int32_t length,
                            const std::string& error, std::int32_t count) {
  // One record per context, made at the first delivery and overwritten by each later one.
  if (!ctx.DownloadInfo) ctx.DownloadInfo = std::make_unique<TDownloadInfo>();
  TDownloadInfo& d = *ctx.DownloadInfo;
  d.FileId = ctx.FileId;
  d.Slot = ctx.Slot;
  d.Generation = ctx.Generation;
  d.Segment = segment;
  d.Length = length;
  d.Count = count;
  d.Data = data;
  d.ErrorText = error;
  // The window's answer comes back from this send, so Data is read only while it runs. Afterwards
  // Data is cleared, so the kept record holds no pointer to the caller's bytes.
  auto answer = platform::SendMessage(ctx.Window, KEL_DOWNLOAD, reinterpret_cast<platform::WPARAM>(&d), 0);
  d.Data = nullptr;
  // No answer (no window took the message) becomes -1, the same as the window's stop.
  return answer.value_or(-1);
}

// Always a single segment, at ctx.Segment. ResultPosted is set first, so the stream counts as
// reported even if no window answers.
platform::LRESULT Deliver(TDownloadContext& ctx, const char* data, std::int32_t length, const std::string& error) {
  ctx.ResultPosted = true;
  return DeliverAt(ctx, ctx.Segment, data, length, error);
}

std::string InvalidAnswerText(const char* code) { return TextFmt("SDownloadErrorInvalidPageFormat", {code}); }

}  // namespace stream_detail

std::unique_ptr<TInitDownloadInfo> NewInitDownloadInfo(TDownloadContext& ctx) {
  auto info = std::make_unique<TInitDownloadInfo>();
  info->FileId = ctx.FileId;
  info->BaseUrl = ctx.Url;
  info->Links = ctx.Links;
  info->TempFileName = ctx.TempFileName;
  // Moved, not copied: after this report the context's FileHandle is empty and the record owns the
  // open file.
  info->FileHandle = std::move(ctx.FileHandle);
  info->Slot = ctx.Slot;
  info->Generation = ctx.Generation;
  info->SizeOnly = ctx.SizeOnly;
  info->SegmentSize = ctx.SegmentSize;
  // Unknown size until a Report fill sets it.
  info->FileSize = -1;
  return info;
}

}  // namespace qv
