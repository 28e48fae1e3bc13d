/*
 * Tests the file writers and the size query. WriteTextFile replaces a file's contents, keeps its
 * permission bits and leaves no other file in the folder. On failure it throws EInOutError with
 * the errno value and leaves the old contents intact. AppendTextFile adds to the end, leaves the
 * file as it was when it fails, and refuses anything but a regular file. A full disk is simulated
 * with the process file-size limit.
 */
#include "engine/core/text_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using qvtest::ReadFile;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    dir_ = qvtest::MakeTempDir("textfile");
  }
  std::string dir_;
};

TEST_F(TextFileTest, WritesReplacesAndLeavesNoTemporaryFile) {
  const std::string path = dir_ + "/export.csv";
  qv::WriteTextFile(path, "ID,Referer,Comment\r\n");
  EXPECT_EQ(ReadFile(path), "ID,Referer,Comment\r\n");
  ::chmod(path.c_str(), 0600);
  qv::WriteTextFile(path, std::string("x\0y", 3));
  EXPECT_EQ(ReadFile(path), std::string("x\0y", 3));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  // A single regular file remains, so no temporary copy is left behind.
  EXPECT_EQ(entries, 1);
}

TEST_F(TextFileTest, FailureKeepsTheOldFile) {
  const std::string path = dir_ + "/profile";
  qv::WriteTextFile(path, "old");
  // A full disk, as the file-size limit makes it: the write fails with EFBIG.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that exceeding the limit makes the write fail with EFBIG instead of
  // ending the process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // A 16-byte limit is below the 4096 bytes being written.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  try {
    qv::WriteTextFile(path, std::string(4096, 'n'));
    ADD_FAILURE() << "no error";
  } catch (const qv::EInOutError& e) {
    EXPECT_EQ(e.errorCode(), EFBIG);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFile(path), "old");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
  try {
    // A path in a missing folder fails with ENOENT, and the exception reports its class name.
    qv::WriteTextFile(dir_ + "/missing/x", "y");
    FAIL();
  } catch (const qv::EInOutError& e) {
    EXPECT_EQ(e.errorCode(), ENOENT);
    EXPECT_STREQ(e.className(), "EInOutError");
  }
}

TEST_F(TextFileTest, AppendAddsAtTheEndAndAFailedAppendLeavesTheFileAsItWas) {
  const std::string path = dir_ + "/debug.log";
  qv::AppendTextFile(path, "first\r\n");
  qv::AppendTextFile(path, "second\r\n");
  EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\n");

  // A full disk part-way through: the first 16 bytes would fit, the rest not.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The file already holds 15 bytes, so a 32-byte limit lets only part of the 4096 bytes through.
  small.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  try {
    qv::AppendTextFile(path, std::string(4096, 'n'));
    ADD_FAILURE() << "no error";
  } catch (const qv::EInOutError& e) {
    EXPECT_EQ(e.errorCode(), EFBIG);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\n");

  // Only a regular file takes an export: a FIFO is refused at once instead of blocking.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Appending to a FIFO is refused with an exception, without blocking on the opening of the FIFO.
  EXPECT_THROW(qv::AppendTextFile(fifo, "x"), qv::EInOutError);
  EXPECT_THROW(qv::AppendTextFile(dir_ + "/missing/x", "y"), qv::EInOutError);
}

TEST_F(TextFileTest, FileSize) {
  const std::string path = dir_ + "/data.bin";
  qv::WriteTextFile(path, std::string(12345, 'z'));
  // The size is reported only for a regular file; a folder, a missing path or a FIFO gives -1.
  EXPECT_EQ(qv::GetFileSize64(path), 12345);
  EXPECT_EQ(qv::GetFileSize64(dir_), -1);
  EXPECT_EQ(qv::GetFileSize64(dir_ + "/none"), -1);
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(qv::GetFileSize64(fifo), -1);
}

}  // namespace
