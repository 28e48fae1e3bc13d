// A close that comes while the start-up has not yet taken everything from the profile (a signal, a
// close request during a start-up box): the save of the close never puts defaults over what the
// profile holds, neither the queue nor the upload list nor the settings.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "daily_form_fixture.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "ui/upload/upload_controller.h"

namespace {

using namespace qv;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EarlyClose : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_profile_early_close_test");
    ::setenv("QVM_HOME", qvtest::MakeTempDir("data").c_str(), 1);
  }

  // A profile with queued links, a finished file, an upload in the list, an FTP password and a
  // column layout of its own.
  void WriteProfileWithItems() {
    TPreferences prefs;
    TLoginInfo login;
    SetDefaultPreferences(prefs, login);
    prefs.Folder = qvtest::MakeTempDir("downloads");
    prefs.FtpPassword = "Ftpvexa";
    prefs.UrlListColumns = kColumns;
    TDownloadManager manager;
    for (const char* id : {"abc12", "def34", "ghi56"}) {
      ASSERT_TRUE(manager.Add(id));
      TFileData* item = manager.FindById(id);
      item->Url = std::string("http://localhost:1/files/") + id;
      item->FileName = std::string(id) + ".rar";
      item->State = fsPaused;
    }
    manager.FindById("ghi56")->State = fsDone;
    const std::string upload = qvtest::MakeTempDir("uploads") + "/holiday.bin";
    std::ofstream(upload, std::ios::binary).close();
    std::filesystem::resize_file(upload, 2 * 1024 * 1024 + 1);  // the upload queue takes more than 2 MiB
    TUploadListManager uploads(TUploadOptions{false, {}, {}, false});
    ASSERT_TRUE(uploads.AddFile(upload));
    uploadList_ = uploads.SaveToString();
    SavePreferences(login, prefs, manager, uploadList_);
  }

  void ExpectProfileKept() {
    TPreferences prefs;
    TLoginInfo login;
    SetDefaultPreferences(prefs, login);
    TDownloadManager manager;
    std::string uploadList;
    EXPECT_EQ(ReadProfile(ProfilePath(), login, prefs, ListPartOf(manager), uploadList).Outcome,
              TProfileLoadReport::TOutcome::Read);
    for (const char* id : {"abc12", "def34", "ghi56"}) EXPECT_NE(manager.FindById(id), nullptr) << id;
    EXPECT_EQ(uploadList, uploadList_);
    EXPECT_EQ(prefs.FtpPassword, "Ftpvexa");
    EXPECT_EQ(prefs.UrlListColumns, kColumns);
  }

  static inline const std::string kColumns =
      "0:1:140;1:1:90;2:1:200;3:1:64;4:1:88;5:1:75;6:1:75;7:0:100;8:0:100;9:0:100;10:0:100;11:0:100;12:0:100;"
      "13:0:100;14:1:100;";
  std::string uploadList_;
};

TEST_F(EarlyClose, TheCloseKeepsWhatTheStartUpHasNotTakenFromTheProfile) {
  // The close comes after the start-up's steps up to this one (empty: before the first).
  const char* const lastSteps[] = {"", "1 ", "2 ", "5 ", "6 ", "7 ", "13 "};
  for (const std::string last : lastSteps) {
    SCOPED_TRACE(last.empty() ? "closed before the start-up" : "closed after step " + last);
    std::filesystem::remove(ProfilePath());
    ASSERT_NO_FATAL_FAILURE(WriteProfileWithItems());
    const std::string written = FileBytes(ProfilePath());
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    if (!last.empty())
      for (const auto& step : form->DeferredStartSteps()) {
        step.Run();
        if (step.Name.rfind(last, 0) == 0) break;
      }
    form->FormClose();
    ExpectProfileKept();
    // Not read at all: not written at all.
    if (last.empty() || last == "1 ") EXPECT_EQ(FileBytes(ProfilePath()), written);
    EXPECT_TRUE(errors.empty()) << errors.front();
    qvtest::CloseLeftDialogs();
    form.reset();
    ReleaseInstanceMutex();
    SetClosing(false);
  }
}

// A first start (no profile yet) closed early still leaves a profile behind, as before.
TEST_F(EarlyClose, AFirstStartClosedEarlyWritesItsProfile) {
  std::filesystem::remove(ProfilePath());
  MakeForm();
  ASSERT_TRUE(Side().Manager().Add("new12"));
  TFileData* item = Side().Manager().FindById("new12");
  item->Url = "http://localhost:1/files/new12";
  item->State = fsPaused;
  Side().Lists().AddFile(*item, false);
  form->FormClose();
  TPreferences prefs;
  TLoginInfo login;
  SetDefaultPreferences(prefs, login);
  TDownloadManager manager;
  std::string uploadList;
  EXPECT_EQ(ReadProfile(ProfilePath(), login, prefs, ListPartOf(manager), uploadList).Outcome,
            TProfileLoadReport::TOutcome::Read);
  EXPECT_NE(manager.FindById("new12"), nullptr);
}

}  // namespace
