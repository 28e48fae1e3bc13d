#include "engine/core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, ClosesWhatItOwnsExactlyOnce) {
  int raw = OpenNull();
  {
    qv::TUniqueFd fd(raw);
    ASSERT_TRUE(fd.Valid());
    qv::TUniqueFd moved(std::move(fd));
    EXPECT_FALSE(fd.Valid());
    EXPECT_EQ(moved.Get(), raw);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueFdTest, ReleaseHandsOwnershipOver) {
  int raw = OpenNull();
  {
    qv::TUniqueFd fd(raw);
    EXPECT_EQ(fd.Release(), raw);
    EXPECT_EQ(fd.Get(), -1);
  }
  EXPECT_TRUE(IsOpen(raw));
  ::close(raw);
}

TEST(UniqueFdTest, ResetAndMoveAssignCloseTheOldDescriptor) {
  int first = OpenNull(), second = OpenNull();
  qv::TUniqueFd fd(first);
  fd.Reset(second);
  EXPECT_FALSE(IsOpen(first));
  int third = OpenNull();
  fd = qv::TUniqueFd(third);
  EXPECT_FALSE(IsOpen(second));
  EXPECT_EQ(fd.Get(), third);
  fd.Reset();
  EXPECT_FALSE(IsOpen(third));
}

}  // namespace
