// Linked into every test program: each test starts with empty data, runtime, registry and XDG folders
// of its own and leaves none behind, also when the program runs all its tests in one process (by hand,
// with --gtest_repeat or --gtest_shuffle), as it does when CTest starts each test in a process of its own.
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

class TFreshFolders : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { qvtest::StartTestFolders(); }
  // After the fixture is gone: nothing of the test uses the folders any more.
  void OnTestEnd(const testing::TestInfo&) override { qvtest::EndTestFolders(); }
};

// gtest owns and deletes its listeners.
const bool kListening = (testing::UnitTest::GetInstance()->listeners().Append(new TFreshFolders), true);

}  // namespace
