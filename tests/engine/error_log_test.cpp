/*
 * Checks the error category names and the appending of registered categories. It also checks that
 * the add-error entry points neither throw nor crash when run from a second thread with mismatched
 * format arguments.
 */
#include "engine/log/error_log.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

TEST(ErrorLogTest, CategoriesAndSilentEntryPoints) {
  qvtest::UseFreshFolders();
  const char* names[] = {"No error", "Exception", "cURL error", "HTTP error", "File I/O err", "Hi level err", "Download err"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(qv::ErrorTypeName(i), names[i]);
  // A registered name goes at the end, after the seven of the start and whatever this process added.
  const qv::ErrorCategory extra = qv::RegisterErrorType("Extra");
  EXPECT_GE(extra, 7);
  EXPECT_EQ(qv::ErrorTypeName(extra), "Extra");
  // The slot after the newest registration stays empty until the next registration fills it.
  EXPECT_EQ(qv::ErrorTypeName(extra + 1), "");
  EXPECT_EQ(qv::RegisterErrorType("Another"), extra + 1);
  EXPECT_EQ(qv::ErrorTypeName(extra + 1), "Another");
  EXPECT_EQ(qv::ErrorTypeName(-1), "");
  std::thread other([] {
    qv::AddError(qv::ERR_HTTP, "x");
    qv::AddErrorFmt(qv::ERR_HI_LEVEL, "%d %s %d", {"mismatched"});
    qv::AddException(std::runtime_error("e"), "t");
    qv::AddExceptionFmt(std::runtime_error("e"), "%s", {});
  });
  other.join();
  // This is checked at compile time, so a throwing AddErrorFmt fails the build rather than the
  // run.
  static_assert(noexcept(qv::AddErrorFmt(0, "", {})));
}

}  // namespace
