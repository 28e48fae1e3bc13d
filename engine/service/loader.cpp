#include "engine/service/loader.h"

#include <unistd.h>

namespace qv {

TInitDownloadInfo::~TInitDownloadInfo() {
  if (FileHandle >= 0) ::close(FileHandle);
}

void TLoaderRequest::PostFailure(const std::string&) {}

TDownloadContext::TDownloadContext() = default;

// A partial file the stream did not hand over is closed, never leaked.
TDownloadContext::~TDownloadContext() {
  if (FileHandle >= 0) ::close(FileHandle);
}

}  // namespace qv
