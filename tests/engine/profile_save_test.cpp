// A save that fails part-way (full disk, no permission, a failing list) leaves the previous profile as
// it was and no temporary file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/download/download_manager.h"
#include "engine/core/errors.h"
#include "engine/profile/profile_file.h"
#include "profile_test_util.h"
#include "support/test_env.h"

namespace {

using namespace qv;
using namespace qvtest;
namespace fs = std::filesystem;

class ProfileSave : public ::testing::Test {
 protected:
  // Writes a profile with every setting off its default and the upload text "old uploads", then
  // keeps its bytes in old_ for the later comparison.
  void SetUp() override {
    UseFreshFolders();
    dir_ = MakeTempDir("save");
    path_ = dir_ + "/qv-manager.profile";
    TDownloadManager manager;
    WriteProfile(path_, TLoginInfo{}, NonDefaultPreferences(), ListPartOf(manager), "old uploads");
    old_ = ReadBytes(path_);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Lists every entry in the folder, so a temporary file left beside the profile would show up
    // here.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  // Checks the file on three levels: the bytes are unchanged, the folder holds only the profile,
  // and a full read succeeds and returns the old upload text.
  void ExpectOldFileIntact() {
    EXPECT_EQ(ReadBytes(path_), old_);
    EXPECT_EQ(Files(), std::vector<std::string>{"qv-manager.profile"}) << "no temporary file is left";
    TLoginInfo login;
    TPreferences p;
    std::string upload;
    SetDefaultPreferences(p, login);
    TDownloadManager manager;
    EXPECT_EQ(ReadProfile(path_, login, p, ListPartOf(manager), upload).Outcome,
              TProfileLoadReport::TOutcome::Read);
    EXPECT_EQ(upload, "old uploads");
  }
  std::string dir_, path_, old_;
};

// The file-size limit stands in for a full disk: the write fails with EFBIG part-way through.
TEST_F(ProfileSave, FullDiskLeavesTheOldFileIntact) {
  // 256 KiB of upload text is far past the 64 KiB file-size limit set below, so the write must
  // fail part-way through.
  const std::string bigUploadList(256 * 1024, 'u');
  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when the limit is crossed; ignoring it makes the write
  // fail with EFBIG, which the save has to handle.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  TDownloadManager manager;
  bool raised = false;
  std::string message;
  try {
    WriteProfile(path_, TLoginInfo{}, DefaultPreferences(), ListPartOf(manager), bigUploadList);
  } catch (const EInOutError& e) {
    raised = true;
    message = e.what();
  }
  // The limit and the handler are restored before any check, so later writes in this process run
  // without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(raised);
  // The error message has to name the profile being saved.
  EXPECT_NE(message.find(path_), std::string::npos) << message;
  ExpectOldFileIntact();
}

TEST_F(ProfileSave, FailingDownloadListLeavesTheOldFileIntact) {
  // The list writes some text and then throws, so the failure happens after part of the file is
  // already out.
  TProfileListPart list{[](std::ostream& out) {
                          out << "partial";
                          throw std::runtime_error("list failed");
                        },
                        {}};
  // The list's own exception passes through unchanged instead of being wrapped.
  EXPECT_THROW(WriteProfile(path_, TLoginInfo{}, DefaultPreferences(), list, ""), std::runtime_error);
  ExpectOldFileIntact();
}

TEST_F(ProfileSave, FolderWithoutWritePermissionLeavesTheOldFileIntact) {
  // Root ignores the folder's mode bits, so this failure cannot be produced when running as root.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  // 0500 lets the owner list and enter the folder but not create files in it, so no temporary file
  // can be made.
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  TDownloadManager manager;
  EXPECT_THROW(WriteProfile(path_, TLoginInfo{}, DefaultPreferences(), ListPartOf(manager), ""), EInOutError);
  // Restored before the checks: EXPECT_THROW does not return early, so this line runs whatever the
  // result above.
  chmod(dir_.c_str(), 0700);
  ExpectOldFileIntact();
}

TEST_F(ProfileSave, MissingFolderIsAClearError) {
  TDownloadManager manager;
  const std::string path = dir_ + "/missing/qv-manager.profile";
  try {
    WriteProfile(path, TLoginInfo{}, DefaultPreferences(), ListPartOf(manager), "");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    // A missing parent folder must fail as ENOENT, with the path in the message.
    EXPECT_EQ(e.errorCode(), ENOENT);
  }
}

TEST_F(ProfileSave, ASuccessfulSaveReplacesTheFileWhole) {
  TPreferences p = DefaultPreferences();
  p.FtpThreads = 5;
  TDownloadManager manager;
  WriteProfile(path_, TLoginInfo{}, p, ListPartOf(manager), "new");
  EXPECT_EQ(Files(), std::vector<std::string>{"qv-manager.profile"});
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // A finished save leaves the profile readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  SetDefaultPreferences(loaded, login);
  ReadProfile(path_, login, loaded, ListPartOf(manager), upload);
  EXPECT_EQ(loaded.FtpThreads, 5);
  EXPECT_EQ(upload, "new");
}

}  // namespace
