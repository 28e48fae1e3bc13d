// Fresh data, runtime and registry folders for each test, so tests never meet each other or a user's
// running program, whether each runs in a process of its own or all run in one: every test of a test
// program starts with empty folders of its own, removed when it ends (support/guard/fresh_folders.cpp);
// outside a test (static set-up, a global environment, a fuzz target) the process has folders of its
// own, removed at exit.
#pragma once

#include <string>

namespace qvtest {

struct TestFolders {
  std::string root;      // the temporary folder holding the rest
  std::string home;      // QVM_HOME
  std::string runtime;   // QVM_RUNTIME_DIR
  std::string registry;  // QVM_REGISTRY
};

// The running test's folders, else the process's (made on first use). The three environment variables
// and the XDG config, data and cache folders point into them.
const TestFolders& UseFreshFolders();
// A new empty folder (mode 0755) under the running test's temporary root (else the process's).
std::string MakeTempDir(const std::string& hint = "dir");

// A test's start and end, as the test programs' listener reports them: the start makes the test's
// folders and points the environment at them; the end removes them and points it back at the process's.
void StartTestFolders();
void EndTestFolders();

}  // namespace qvtest
