#include "engine/download/write_behind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

constexpr std::int64_t kKick = 1000;

int OpenFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

ino_t InodeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// Records the file of every sync; a test can hold the thread inside a sync until it lets go.
struct TSyncLog {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<ino_t> Synced;
  bool Hold = false;
  bool Inside = false;

  qv::TWriteBehind::TSync Sync() {
    return [this](int fd) {
      std::unique_lock lock(Mutex);
      Synced.push_back(InodeOf(fd));
      Inside = true;
      Changed.notify_all();
      Changed.wait(lock, [this] { return !Hold; });
      Inside = false;
    };
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Synced.size() >= count; });
  }
  void Release() {
    std::lock_guard lock(Mutex);
    Hold = false;
    Changed.notify_all();
  }
};

class WriteBehindTest : public ::testing::Test {
 protected:
  std::string dir_ = qvtest::MakeTempDir("write-behind");
};

TEST_F(WriteBehindTest, SyncsTheWrittenFileOnceEnoughHasGathered) {
  TSyncLog log;
  const int fd = OpenFile(dir_ + "/a.bin");
  const ino_t inode = InodeOf(fd);
  {
    qv::TWriteBehind behind(kKick, log.Sync());
    behind.Wrote(fd, kKick - 1);
    behind.Wrote(-1, 5 * kKick);  // no descriptor: nothing to sync
    behind.Wrote(fd, 0);
    behind.Wrote(fd, 1);  // the kick is reached
    // The caller may close its descriptor at once: the request holds its own.
    ::close(fd);
    ASSERT_TRUE(log.WaitFor(1));
  }
  ASSERT_EQ(log.Synced.size(), 1u);
  EXPECT_EQ(log.Synced[0], inode);
}

TEST_F(WriteBehindTest, OneWaitingRequestPerFileWhileTheDiskIsBusy) {
  TSyncLog log;
  log.Hold = true;
  const int a = OpenFile(dir_ + "/a.bin");
  const int b = OpenFile(dir_ + "/b.bin");
  {
    qv::TWriteBehind behind(kKick, log.Sync());
    behind.Wrote(a, kKick);
    ASSERT_TRUE(log.WaitFor(1));  // held inside the sync of a
    for (int i = 0; i < 5; ++i) behind.Wrote(a, kKick);  // one request for a waits, the rest are covered by it
    behind.Wrote(b, kKick);
    behind.Wrote(b, kKick);
    log.Release();
    ASSERT_TRUE(log.WaitFor(3));
  }
  ASSERT_EQ(log.Synced.size(), 3u);
  EXPECT_EQ(log.Synced[0], InodeOf(a));
  EXPECT_EQ(log.Synced[1], InodeOf(a));
  EXPECT_EQ(log.Synced[2], InodeOf(b));
  ::close(a);
  ::close(b);
}

TEST_F(WriteBehindTest, EndingDropsWaitingRequestsAndLeavesNoDescriptorOpen) {
  const int before = OpenDescriptorCount();
  TSyncLog log;
  log.Hold = true;
  std::vector<int> files;
  for (int i = 0; i < 40; ++i) files.push_back(OpenFile(dir_ + "/f" + std::to_string(i)));
  {
    qv::TWriteBehind behind(kKick, log.Sync());
    for (int fd : files) behind.Wrote(fd, kKick);
    ASSERT_TRUE(log.WaitFor(1));
    // One sync runs; the waiting ones are capped and are dropped at the end, not run.
    log.Release();
  }
  EXPECT_LE(log.Synced.size(), 1u + qv::TWriteBehind::kMaxWaiting);
  for (int fd : files) ::close(fd);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(WriteBehindTest, TheRealSyncKeepsTheBytes) {
  const std::string path = dir_ + "/real.bin";
  const int fd = OpenFile(path);
  const std::string bytes(3 * kKick, 'q');
  {
    qv::TWriteBehind behind(kKick);
    for (std::int64_t at = 0; at < 3 * kKick; at += kKick) {
      ASSERT_EQ(::pwrite(fd, bytes.data() + at, kKick, at), kKick);
      behind.Wrote(fd, kKick);
    }
  }
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 3 * kKick);
  ::close(fd);
}

}  // namespace
