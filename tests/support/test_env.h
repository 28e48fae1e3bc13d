// Fresh data, runtime and registry folders for one test process, so tests never meet each other or a
// user's running program. Call once per test (SetUp) or per process; the folder is removed at exit.
#pragma once

#include <string>

namespace qvtest {

struct TestFolders {
  std::string root;      // the temporary folder holding the rest
  std::string home;      // QVM_HOME
  std::string runtime;   // QVM_RUNTIME_DIR
  std::string registry;  // QVM_REGISTRY
};

// Makes the folders (once per process) and sets the three environment variables, and the XDG config,
// data and cache folders to folders inside the root.
const TestFolders& UseFreshFolders();
// A new empty folder (mode 0755) under the process's temporary root.
std::string MakeTempDir(const std::string& hint = "dir");

}  // namespace qvtest
