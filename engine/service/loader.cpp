#include "engine/service/loader.h"

namespace qv {

void TLoaderRequest::PostFailure(const std::string&) {}

TDownloadContext::TDownloadContext() = default;

// A partial file the stream did not hand over is closed by its owner, never leaked.
TDownloadContext::~TDownloadContext() = default;

}  // namespace qv
