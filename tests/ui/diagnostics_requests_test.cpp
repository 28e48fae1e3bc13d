// The trace window of the real main window fed by real requests: the main window's loader checks an
// account at the service emulator and downloads a file over loopback, and the trace window's records
// show those requests (the stream's login form among the sent data, the download's headers, marked as
// a download) without the password or the session anywhere.
#include <gtest/gtest.h>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/service/curl.h"
#include "support/emulator.h"
#include "ui/diagnostics/diagnostics_forms.h"
#include "ui/diagnostics/diagnostics_side.h"

namespace qv {
namespace {

using json = nlohmann::json;

class DiagnosticsRequests : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_diagnostics_requests_test");
    InitCurlGlobal();
  }
  // Every "qvsession=" in the text is followed by the mask, quoted or not.
  static bool SessionMasked(const std::string& text) {
    for (auto at = text.find("qvsession="); at != std::string::npos; at = text.find("qvsession=", at + 1)) {
      const std::string value = text.substr(at + 10, 6);
      if (value.rfind("****", 0) != 0 && value.rfind("\"****\"", 0) != 0) return false;
    }
    return true;
  }
  const TTraceData* Titled(const std::string& title) const {
    for (const auto& t : form->Diagnostics()->Verbose().Traces().Items())
      if (t.Title == title) return &t;
    return nullptr;
  }
};

TEST_F(DiagnosticsRequests, ALoginAndADownloadOfTheMainWindowReachItsTraceWindowMasked) {
  const std::string login = "tracer", password = "trace-secret-77";
  json config = qvtest::Emulator::DefaultConfig();
  config["accounts"].push_back({{"login", login}, {"password", password}, {"tier", "premium"}});
  qvtest::Emulator emu(config);
  SetWebHost(emu.webHost());
  SetApiHost(emu.apiHost());
  SetDownloadServerPrefixes({"dl1.", "dl2."});
  MakeForm();
  Side().Preferences.Folder = qvtest::MakeTempDir("traced");

  // The account check of the login.
  form->Loader()->CheckLogin(login, password);
  ASSERT_TRUE(RunUntil([&] {
    const TTraceData* t = Titled("Check login 2");
    return t && !t->HeaderIn.empty();
  }));
  const TTraceData* check = Titled("Check login 2");
  EXPECT_NE(check->HeaderOut.find("GET / HTTP"), std::string::npos) << check->HeaderOut;
  EXPECT_NE(check->HeaderOut.find("Cookie: ****"), std::string::npos) << check->HeaderOut;
  ASSERT_TRUE(RunUntil([&] { return Side().Login.State != asLoggingIn; }));

  // A download of the logged-in user: its own login, the link pages and the transfer.
  Side().Login.UserName = login;
  Side().Login.Password = password;
  Side().Login.State = asVexa;
  ASSERT_TRUE(Side().AddLink("abc12"));
  Side().Controller().PostCheckInfo();
  ASSERT_TRUE(RunUntil([&] {
    Side().SecondTick();
    const TFileData* item = Side().Manager().FindById("abc12");
    return item && item->State == fsDone;
  }));
  ASSERT_TRUE(RunUntil([&] {
    const TTraceData* t = Titled("DOWNLOAD");
    return t && t->HeaderIn.find("HTTP/") != std::string::npos;
  }));
  const TTraceData* download = Titled("DOWNLOAD");
  EXPECT_EQ(download->Id, "abc12");
  EXPECT_EQ(download->Download, 1);
  EXPECT_NE(download->HeaderOut.find("GET /get/abc12/"), std::string::npos) << download->HeaderOut;
  EXPECT_NE(Titled("Get link 1"), nullptr);
  // The stream's own login sent its form: the name shows, the password does not.
  const TTraceData* streamLogin = Titled("Login");
  ASSERT_NE(streamLogin, nullptr);
  EXPECT_NE(streamLogin->HeaderOut.find("POST /en/login.php"), std::string::npos) << streamLogin->HeaderOut;
  EXPECT_NE(streamLogin->DataOut.find("login=" + login), std::string::npos) << streamLogin->DataOut;
  EXPECT_NE(streamLogin->DataOut.find("password=****"), std::string::npos) << streamLogin->DataOut;

  // The session the stream's login received, in its header and in libcurl's line about the cookie.
  EXPECT_NE(streamLogin->HeaderIn.find("Set-Cookie: qvsession=****;"), std::string::npos) << streamLogin->HeaderIn;
  EXPECT_NE(streamLogin->Text.find("Added cookie qvsession=\"****\""), std::string::npos) << streamLogin->Text;

  // No field of any trace, nor the export (with the log and the error log), holds the password or the
  // session's value.
  for (const auto& t : form->Diagnostics()->Verbose().Traces().Items())
    for (const std::string* field : {&t.Title, &t.Text, &t.HeaderIn, &t.HeaderOut, &t.DataIn, &t.DataOut}) {
      EXPECT_EQ(field->find(password), std::string::npos) << t.Title << ": " << *field;
      EXPECT_TRUE(SessionMasked(*field)) << t.Title << ": " << *field;
    }
  const std::string all = form->Diagnostics()->Verbose().ExportAllText();
  EXPECT_NE(all.find("DOWNLOAD"), std::string::npos);
  EXPECT_EQ(all.find(password), std::string::npos);
  EXPECT_TRUE(SessionMasked(all));
}

}  // namespace
}  // namespace qv
