// Until the transfer stream is built, a download reports at once that it cannot run, so that the item
// leaves its starting state instead of waiting for ever.
#include "engine/download_stream.h"

#include "engine/messages.h"
#include "engine/quarvel.h"

namespace qv {

int DownloadInThread(TLoaderRequest& data) {
  RequestAs<TDownloadContext>(data).PostFailure("The download stream is not available.");
  return 0;
}

// A page-walk stream reports a failure before its transfer with its start report; a direct stream
// ends with a segment delivery that carries the error.
void TDownloadContext::PostFailure(const std::string& errorText) {
  ResultPosted = true;
  if (PageMode) {
    auto info = std::make_unique<TInitDownloadInfo>();
    info->FileId = FileId;
    info->BaseUrl = Url;
    info->Links = Links;
    info->Slot = Slot;
    info->SizeOnly = SizeOnly;
    info->ErrorText = errorText;
    SendRecord(Window, KEL_INIT_DOWNLOAD_INFO, std::move(info));
    return;
  }
  if (!DownloadInfo) DownloadInfo = std::make_unique<TDownloadInfo>();
  DownloadInfo->FileId = FileId;
  DownloadInfo->Slot = Slot;
  DownloadInfo->Segment = Segment;
  DownloadInfo->Length = SegmentSize;
  DownloadInfo->Data = nullptr;
  DownloadInfo->ErrorText = errorText;
  platform::SendMessage(Window, KEL_DOWNLOAD, reinterpret_cast<platform::WPARAM>(DownloadInfo.get()), 0);
}

}  // namespace qv
