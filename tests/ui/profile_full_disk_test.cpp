// The close's profile save on a full disk (a small tmpfs as the data folder): the failure is shown
// before the program ends, Retry after making room saves everything, and Cancel ends without a save.
// Mounting needs root, as the tests run in CI; elsewhere the tests are skipped.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "daily_form_fixture.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"

namespace qv {
namespace {

class FullDisk : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_profile_full_disk_test");
    disk_ = qvtest::MakeTempDir("small-disk");
    if (mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
      GTEST_SKIP() << "no small tmpfs for the data folder (" << std::strerror(errno) << "); mounting needs root";
    mounted_ = true;
    if (const char* home = std::getenv("QVM_HOME")) home_ = home;
    setenv("QVM_HOME", disk_.c_str(), 1);
    MakeForm();
  }
  void TearDown() override {
    qvtest::DailyForm::TearDown();
    if (!mounted_) return;
    setenv("QVM_HOME", home_.c_str(), 1);
    umount2(disk_.c_str(), MNT_DETACH);
  }

  // Takes every free byte of the small disk with one file.
  void Fill() {
    const int fd = open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }
  void MakeRoom() { std::filesystem::remove(disk_ + "/filler"); }

  // Something only this session holds: a queued link.
  void QueueLink(const std::string& id) {
    ASSERT_TRUE(Side().Manager().Add(id));
    TFileData* item = Side().Manager().FindById(id);
    item->State = fsPaused;
    Side().Lists().AddFile(*item, false);
  }

  // The queue as the profile on the disk holds it.
  std::vector<std::string> StoredQueue() const {
    TDownloadManager manager;
    TPreferences prefs;
    TLoginInfo login;
    SetDefaultPreferences(prefs, login);
    std::string uploads;
    ReadProfile(ProfilePath(), login, prefs, ListPartOf(manager), uploads);
    std::vector<std::string> ids;
    for (const auto& item : manager.Items()) ids.push_back(item->FileId);
    return ids;
  }

  std::string disk_, home_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AFailedSaveAtTheCloseIsShownAndRetriedAfterMakingRoom) {
  QueueLink("keepme1");
  Fill();
  answer = [this](const std::string&, int buttons) {
    EXPECT_TRUE(buttons & mbRetry);
    MakeRoom();  // the user frees space, then answers
    return static_cast<int>(mbRetry);
  };
  form->FormClose();
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty() && std::filesystem::exists(ProfilePath()); }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Icon, TBoxIcon::Error);
  EXPECT_NE(boxes[0].Text.find("No space left on device"), std::string::npos) << boxes[0].Text;
  EXPECT_NE(boxes[0].Text.find(ProfilePath()), std::string::npos) << boxes[0].Text;
  EXPECT_EQ(StoredQueue(), std::vector<std::string>{"keepme1"});
}

TEST_F(FullDisk, CancelEndsWithoutSavingAfterOneQuestion) {
  QueueLink("lost2");
  Fill();
  answer = [](const std::string&, int) { return static_cast<int>(mbCancel); };
  form->FormClose();
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  RunUntil([] { return false; }, 200);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
}

}  // namespace
}  // namespace qv
