// The download stream: the thread that ILoader::Download (page walk) and ILoader::DownloadDirect start
// on a TDownloadContext, run inside LoaderThreadProc.
#pragma once

#include "engine/loader.h"

namespace qv {

int DownloadInThread(TLoaderRequest& data);

}  // namespace qv
