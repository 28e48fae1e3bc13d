// A link list opened by the real main window reaches the service: the imported items ask the service
// emulator for their file information over loopback and show the names and sizes it gives, and none of
// them starts downloading on its own. A finished file that needs a password downloads again with it.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "engine/service/curl.h"
#include "engine/service/quarvel.h"
#include "ui/commands/command_side.h"
#include "ui/commands/property_params.h"
#include "ui/commands/queue_commands.h"
#include "ui/intake/link_intake.h"
#include "support/emulator.h"
#include "support/loose_referrers.h"

namespace qv {
namespace {

class LinkListService : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_intake_link_list_service_test");
    InitCurlGlobal();
  }
};

TEST_F(LinkListService, AnImportedListGetsItsFileInformationFromTheService) {
  qvtest::Emulator emu;
  SetWebHost(emu.webHost());
  SetApiHost(emu.apiHost());
  MakeForm();
  const std::string path = qvtest::MakeTempDir("lists") + "/queue.csv";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFID,Referer,Comment\r\nabc12,,first\r\npw7,http://page/,second\r\n";

  form->OpenFiles({path});
  ASSERT_EQ(Side().Manager().Count(), 2u);
  ASSERT_TRUE(RunUntil([&] {
    const TFileData* a = Side().Manager().FindById("abc12");
    const TFileData* b = Side().Manager().FindById("pw7");
    return a && b && !a->FileName.empty() && !b->FileName.empty();
  }));
  const TFileData* a = Side().Manager().FindById("abc12");
  EXPECT_EQ(a->FileName, "a.rar");
  EXPECT_FALSE(a->SizeText.empty());
  EXPECT_EQ(a->Comment, "first");
  const TFileData* b = Side().Manager().FindById("pw7");
  EXPECT_EQ(b->FileName, "locked.zip");
  EXPECT_FALSE(b->SizeText.empty());
  EXPECT_EQ(b->Referer, "http://page/");
  // Imported links wait for the user: nothing was fetched from the download servers.
  for (const auto& r : emu.requests()) EXPECT_NE(r.value("path", "").rfind("/get/", 0), 0u) << r.dump();
  EXPECT_TRUE(errors.empty());
}

// The loose forms in which a list's referrer carried a login as far as the service's Referer header and the
// profile: the service gets each page without it, and the profile saved afterwards holds none.
TEST_F(LinkListService, ALoginInAListsReferrerReachesNeitherTheServiceNorTheProfile) {
  qvtest::Emulator emu;
  SetWebHost(emu.webHost());
  SetApiHost(emu.apiHost());
  MakeForm();
  const auto& referrers = qvtest::kLooseLoginReferrers;

  const auto idOf = [](std::size_t i) { return "loose" + std::to_string(i + 1); };
  std::string csv = "ID,Referer,Comment\r\n";
  for (std::size_t i = 0; i < std::size(referrers); ++i) csv += idOf(i) + "," + referrers[i].first + ",\r\n";
  const std::string path = qvtest::MakeTempDir("lists") + "/loose.csv";
  std::ofstream(path, std::ios::binary) << csv;

  form->OpenFiles({path});
  ASSERT_EQ(Side().Manager().Count(), std::size(referrers));
  std::vector<nlohmann::json> asked;
  ASSERT_TRUE(RunUntil([&] {
    asked = emu.requests("/api/get_download_info.php");
    return asked.size() >= std::size(referrers);
  })) << "the service was asked about " << asked.size() << " of the items";
  form->SaveSettings();
  TLoginInfo login;
  TPreferences prefs;
  SetDefaultPreferences(prefs, login);
  TDownloadManager saved;
  std::string uploads;
  ReadProfile(ProfilePath(), login, prefs, ListPartOf(saved), uploads);
  for (std::size_t i = 0; i < std::size(referrers); ++i) {
    SCOPED_TRACE(referrers[i].first);
    const auto request = std::find_if(asked.begin(), asked.end(), [&](const nlohmann::json& r) {
      return r.value("query", "") == "id=" + idOf(i) + "&format=json";
    });
    ASSERT_NE(request, asked.end());
    EXPECT_EQ((*request)["headers"].value("Referer", "(none)"), referrers[i].second);
    ASSERT_NE(saved.FindById(idOf(i)), nullptr);
    EXPECT_EQ(saved.FindById(idOf(i))->Referer, referrers[i].second);
  }
}

// A finished file that needed a password comes back into the queue with the password the user gave,
// by Download Again and by a link list that holds it, and downloads from the service again instead of
// failing for want of it.
TEST_F(LinkListService, AFinishedProtectedFileDownloadsAgainWithItsPassword) {
  qvtest::Emulator emu;  // pw7 needs the file password "secret"
  SetWebHost(emu.webHost());
  SetApiHost(emu.apiHost());
  // The guest's wait before the data passes at once.
  SetSleepFunction([](std::chrono::milliseconds) {});
  MakeForm();
  Side().Preferences.Folder = qvtest::MakeTempDir("downloads");
  const std::string lists = qvtest::MakeTempDir("lists");
  const std::string link = "http://" + emu.webHost() + "/files/pw7";

  // The one-second duties run beside the event loop, as the window's own timer would run them.
  auto runUntilSettled = [&](const char* what) {
    auto next = std::chrono::steady_clock::now();
    const bool settled = RunUntil(
        [&] {
          if (std::chrono::steady_clock::now() >= next) {
            Side().SecondTick();
            next += std::chrono::seconds(1);
          }
          const TFileData* item = Side().Manager().FindById("pw7");
          return item && (item->State == fsDone || item->State == fsError || item->State == fsInvalidUrl);
        },
        60000);
    EXPECT_TRUE(settled) << what << ": the download of pw7 neither finished nor failed";
    const TFileData* item = Side().Manager().FindById("pw7");
    return item ? std::make_pair(item->State, item->ErrorText) : std::make_pair(TFileState{}, std::string("gone"));
  };

  // The first download, with the password given in the item's properties.
  ASSERT_TRUE(form->LinkIntake()->AddLink(link, "", "", false, true, Side().Preferences.Folder));
  form->PageControl()->setCurrentIndex(0);
  Select(form->UrlList(), {0});
  TPropertyParams password;
  password.Password = "secret";
  password.ChangedFields = pfPassword;
  form->Commands()->Queue().ApplyProperties(TDownloadList::Url, password);
  Side().Controller().PostCheckInfo();
  ASSERT_EQ(runUntilSettled("first download").first, fsDone);

  const std::pair<const char*, std::function<void()>> roads[] = {
      {"Download Again",
       [&] {
         form->PageControl()->setCurrentIndex(1);
         Select(form->FileList(), {0});
         form->RefreshActions();
         QAction* again = form->Action("DownloadAgainAction");
         ASSERT_TRUE(again->isEnabled());
         again->trigger();
       }},
      {"link list",
       [&] {
         const std::string path = lists + "/again.csv";
         std::ofstream(path, std::ios::binary) << "ID,Referer,Comment\r\npw7,,\r\n";
         form->OpenFiles({path});
       }},
  };
  for (const auto& [what, requeue] : roads) {
    SCOPED_TRACE(what);
    requeue();
    const TFileData* item = Side().Manager().FindById("pw7");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->State, fsDone) << "not queued again";
    EXPECT_EQ(item->LinkPassword, "secret");
    EXPECT_EQ(item->PasswordStateText(), "***");
    const auto [state, error] = runUntilSettled(what);
    EXPECT_EQ(state, fsDone) << error;
  }
  EXPECT_TRUE(errors.empty());
  SetSleepFunction({});
}

}  // namespace
}  // namespace qv
