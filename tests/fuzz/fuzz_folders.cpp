// Every fuzz target runs in fresh data, runtime and registry folders of its own, set before the first
// input, so no reader it drives ever meets a user's files or another run's.
#include "support/test_env.h"

namespace {

const bool kFoldersReady = (qvtest::UseFreshFolders(), true);

}  // namespace
