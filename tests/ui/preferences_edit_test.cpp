// The options dialog's checks without its widgets: the order of the checks, which field fails, the
// values kept, the folder question, and the transparency mapping.
#include "ui/preferences/preferences_edit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/texts.h"
#include "support/test_env.h"

namespace qv {
namespace {

class PreferencesEdit : public ::testing::Test {
 protected:
  // Every test starts from the defaults plus known values: a real temporary folder, a proxy with
  // host, port and user set, and AlphaBlend 128. The tests check these values to tell whether an
  // edit replaced them. The proxy is emptied first so that no default proxy field is left beside
  // the three set here.
  void SetUp() override {
    qvtest::UseFreshFolders();
    folder_ = qvtest::MakeTempDir("downloads");
    TLoginInfo login;
    SetDefaultPreferences(incoming_, login);
    incoming_.Folder = folder_;
    incoming_.SegmentSize = 65536;
    incoming_.Proxy = {};
    incoming_.Proxy.Host = "old.proxy";
    incoming_.Proxy.Port = 3128;
    incoming_.Proxy.User = "olduser";
    incoming_.Indicator.AlphaBlend = 128;
  }
  // Passes nullptr to SetTexts so that a text table one test installs is not left in place for the
  // next.
  void TearDown() override { SetTexts(nullptr); }
  // Answers every "create this folder?" question with createAnswer and records each folder asked
  // about. asked_ is cleared first, so it shows only the questions from this one check.
  TPreferencesCheck Check(const TPreferencesFields& f, bool createAnswer = false) {
    asked_.clear();
    return CheckPreferences(incoming_, f, [&](const std::string& folder) {
      asked_.push_back(folder);
      return createAnswer;
    });
  }
  // An existing absolute folder, so the unchanged fields pass the folder check.
  std::string folder_;
  TPreferences incoming_;
  std::vector<std::string> asked_;
};

// Each case starts from the fields of the stored preferences, so only the changed field can fail.
TEST_F(PreferencesEdit, TheFirstFailingFieldIsReportedWithItsPage) {
  struct Case {
    std::function<void(TPreferencesFields&)> change;
    TPreferencesField field;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](auto& f) { f.ThreadPerFile = "0"; }, TPreferencesField::ThreadPerFile,
       "Value of thread per file is out of range [1, 8]."},
      {[](auto& f) { f.ThreadPerFile = "x"; }, TPreferencesField::ThreadPerFile, "'x' is not a valid integer value"},
      // Two signs make no number, whatever its value would be.
      {[](auto& f) { f.ThreadPerFile = "+-1"; }, TPreferencesField::ThreadPerFile,
       "'+-1' is not a valid integer value"},
      {[](auto& f) { f.MaxDownloadFiles = "9"; }, TPreferencesField::MaxDownloadFiles, ""},
      {[](auto& f) { f.SegmentSize = "1"; }, TPreferencesField::SegmentSize, ""},
      {[](auto& f) { f.SegmentSize = "1 Gb"; }, TPreferencesField::SegmentSize, ""},
      {[](auto& f) { f.SegmentSize = "abc"; }, TPreferencesField::SegmentSize, ""},
      {[](auto& f) { f.UseProxy = true; f.ProxyPort = "70000"; }, TPreferencesField::ProxyPort,
       "Value of proxy port is out of range [1, 65535]."},
      {[](auto& f) { f.FtpThreads = "6"; }, TPreferencesField::FtpThreads, ""},
      // Two failures: only the first in the dialog's order counts.
      {[](auto& f) { f.FtpThreads = "0"; f.ThreadPerFile = "0"; }, TPreferencesField::ThreadPerFile, ""},
  };
  // The case index goes into each failure message, so a failing case can be found in the table.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto f = FieldsFromPreferences(incoming_);
    cases[i].change(f);
    const auto r = Check(f);
    EXPECT_FALSE(r.Ok) << i;
    EXPECT_EQ(r.Field, cases[i].field) << i;
    // An empty expected message means the exact text is not checked; the field and a non-empty
    // message still are.
    if (!cases[i].message.empty()) EXPECT_EQ(r.Message, cases[i].message) << i;
    EXPECT_FALSE(r.Message.empty()) << i;
  }
  // Page indexes used to show the page of the failing field: segment size on page 0, proxy port on
  // 1, FTP threads on 6.
  EXPECT_EQ(CategoryOf(TPreferencesField::SegmentSize), 0);
  EXPECT_EQ(CategoryOf(TPreferencesField::ProxyPort), 1);
  EXPECT_EQ(CategoryOf(TPreferencesField::FtpThreads), 6);
}

// A range message is a sentence of the current language: the setting it names too.
TEST_F(PreferencesEdit, ARangeMessageNamesItsSettingInTheCurrentLanguage) {
  // This works on a copy of the default table. The format takes the setting's own name for %s and
  // the bounds for %d, so every name below must be replaced as well.
  TextTable table = *BuildDefaultTexts();
  ASSERT_TRUE(SetTextItem(table, "SOutOfRange", "Valor de %s fuera de [%d, %d]."));
  for (const auto& [id, name] : {std::pair{"SThreadPerFile", "flujos por archivo"},
                                 {"SSegmentSize", "tamaño de segmento"},
                                 {"SProxyPort", "puerto del proxy"},
                                 {"SFtpThreads", "flujos FTP"}})
    ASSERT_TRUE(SetTextItem(table, id, name)) << id;
  SetTexts(std::make_shared<const TextTable>(std::move(table)));
  struct Case {
    std::function<void(TPreferencesFields&)> change;
    std::string message;
  };
  // "17 Mb" is 17 × 1048576 = 17825792, which is above the 16777216 limit (16 Mb), so it fails
  // just as "1" does for being below 4096.
  const std::vector<Case> cases = {
      {[](auto& f) { f.ThreadPerFile = "9"; }, "Valor de flujos por archivo fuera de [1, 8]."},
      {[](auto& f) { f.SegmentSize = "1"; }, "Valor de tamaño de segmento fuera de [4096, 16777216]."},
      {[](auto& f) { f.SegmentSize = "17 Mb"; }, "Valor de tamaño de segmento fuera de [4096, 16777216]."},
      {[](auto& f) {
         f.UseProxy = true;
         f.ProxyPort = "0";
       },
       "Valor de puerto del proxy fuera de [1, 65535]."},
      {[](auto& f) { f.FtpThreads = "6"; }, "Valor de flujos FTP fuera de [1, 5]."},
  };
  for (const auto& c : cases) {
    auto f = FieldsFromPreferences(incoming_);
    c.change(f);
    EXPECT_EQ(Check(f).Message, c.message);
  }
}

// With the proxy off, a port that is not a number is not an error. The stored host and port are
// kept, and the typed ones are ignored.
TEST_F(PreferencesEdit, ProxyFieldsCountOnlyWhileTheProxyIsOn) {
  auto f = FieldsFromPreferences(incoming_);
  f.ProxyPort = "not a number";
  f.ProxyNode = "new.proxy";
  f.ProxyUser = "newuser";
  auto r = Check(f);
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(r.Edited.Proxy.Host, "old.proxy");
  EXPECT_EQ(r.Edited.Proxy.Port, 3128);

  f.UseProxy = true;
  f.ProxyPort = "8080";
  // Row 2 is stored as proxy type 5, so the list row and the stored type are different numbers.
  f.ProxyTypeRow = 2;
  r = Check(f);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Edited.Proxy.Host, "new.proxy");
  EXPECT_EQ(r.Edited.Proxy.Port, 8080);
  EXPECT_EQ(r.Edited.Proxy.ProxyType, 5);
  EXPECT_EQ(r.Edited.Proxy.User, "olduser");  // no authentication: the credentials stay
  f.ProxyAuthorization = true;
  r = Check(f);
  EXPECT_EQ(r.Edited.Proxy.User, "newuser");
}

// The typed folder is trimmed before it is checked. The message names the trimmed text, which is
// why whitespace-only input is named as "".
TEST_F(PreferencesEdit, FoldersMustBeAbsoluteAndAreCreatedOnRequest) {
  auto f = FieldsFromPreferences(incoming_);
  // Refused for what they are, whether or not such a folder exists relative to the working folder
  // ("." always does): never "can not create".
  const std::pair<const char*, const char*> refused[] = {
      {"", ""}, {"   ", ""}, {"relative/path", "relative/path"}, {" . ", "."}, {"~/x", "~/x"}, {"~", "~"}};
  for (const auto& [typed, named] : refused) {
    f.Folder = typed;
    const auto r = Check(f, true);
    EXPECT_FALSE(r.Ok) << typed;
    EXPECT_EQ(r.Field, TPreferencesField::Folder);
    EXPECT_EQ(r.Message, TextFmt("SFolderNotAbsolute", FormatArgs(named)));
    // A refused folder is never offered for creation.
    EXPECT_TRUE(asked_.empty());
  }
  // folder_ exists, so only the last level of this path is missing.
  const std::string missing = folder_ + "/new";
  f.Folder = "  " + missing + "  ";
  // Answering no still accepts the folder. It is saved trimmed, and the trimmed path is what was
  // asked about.
  auto r = Check(f, false);  // No: kept as typed, not created
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Edited.Folder, missing);
  EXPECT_EQ(asked_, std::vector<std::string>{missing});
  EXPECT_FALSE(std::filesystem::exists(missing));
  r = Check(f, true);
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(std::filesystem::is_directory(missing));
  // Both "a" and "b" are missing, so creating the folder fails even with a yes answer.
  f.Folder = folder_ + "/a/b";  // one level only
  r = Check(f, true);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Message, TextFmt("SCanNotCreateFolder", FormatArgs(folder_ + "/a/b")));
}

// 128 maps to position 11, but position 11 maps back to 122. Converting back on every OK would
// lower the stored value each time.
TEST_F(PreferencesEdit, AnUntouchedTransparencyNeverDrifts) {
  EXPECT_EQ(TransparencyPosition(128), 11);
  EXPECT_EQ(AlphaFromPosition(11), 122);
  EXPECT_EQ(AlphaFromPosition(0), 10);
  EXPECT_EQ(AlphaFromPosition(24), 255);
  // Every alpha from 0 to 255 lands on a slider position from 0 to 24.
  for (int alpha = 0; alpha <= 255; ++alpha) {
    const int p = TransparencyPosition(alpha);
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 24);
  }
  // Five saves in a row without moving the slider. Each save feeds its result back in as the
  // stored preferences.
  for (int i = 0; i < 5; ++i) {
    const auto r = Check(FieldsFromPreferences(incoming_));
    ASSERT_TRUE(r.Ok);
    incoming_ = r.Edited;
  }
  EXPECT_EQ(incoming_.Indicator.AlphaBlend, 128);
  auto f = FieldsFromPreferences(incoming_);
  // Only a moved slider writes its position back, which turns 128 into 122.
  f.TransparencyPosition = 11;
  f.TransparencyMoved = true;
  EXPECT_EQ(Check(f).Edited.Indicator.AlphaBlend, 122);
}

// The clipboard radio buttons: each stored behaviour checks its own button, and the button checked at
// OK is the behaviour stored; none checked stores 0.
TEST_F(PreferencesEdit, TheClipboardButtonCheckedIsTheBehaviourStored) {
  struct Case {
    std::uint8_t stored;
    int shown;    // the button checked when the dialog opens (-1: none)
    int checked;  // the button checked at OK
    std::uint8_t saved;
  };
  // Stored 3 has no button, so none is shown checked, yet checking button 1 stores 1. Checking no
  // button (-1) stores 0.
  const Case cases[] = {{0, 0, 2, 2}, {1, 1, 1, 1}, {2, 2, 2, 2}, {2, 2, 0, 0}, {2, 2, -1, 0}, {3, -1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << int(c.stored) << ", checked " << c.checked);
    incoming_.ClipboardMonitor.Behavior = c.stored;
    auto f = FieldsFromPreferences(incoming_);
    EXPECT_EQ(f.ClipboardBehavior, c.shown);
    f.ClipboardBehavior = c.checked;
    const auto r = Check(f);
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_EQ(r.Edited.ClipboardMonitor.Behavior, c.saved);
  }
}

// Scheduler and FailCount have no fields in the dialog, yet they must come out of the check
// unchanged.
TEST_F(PreferencesEdit, ValuesRoundTripAndHiddenSettingsPassThrough) {
  incoming_.ClipboardMonitor.Behavior = 7;
  incoming_.Scheduler = "kept";
  incoming_.FailCount = 3;
  auto f = FieldsFromPreferences(incoming_);
  // Behavior 7 opens with no button checked, so it is saved as 0 unless a button is chosen.
  EXPECT_EQ(f.ClipboardBehavior, -1);  // no radio button for an unknown value
  // The count is trimmed before parsing, giving 4. "1 Mb" counts 1024 × 1024 bytes.
  f.ThreadPerFile = " 4 ";
  f.SegmentSize = "1 Mb";
  f.LanguageFile = "ru.lang";
  const auto r = Check(f);
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(r.Edited.ClipboardMonitor.Behavior, 0);
  EXPECT_EQ(r.Edited.ThreadPerFile, 4);
  EXPECT_EQ(r.Edited.SegmentSize, 1024 * 1024);
  EXPECT_EQ(r.Edited.Language, "ru.lang");
  EXPECT_EQ(r.Edited.Scheduler, "kept");
  EXPECT_EQ(r.Edited.FailCount, 3);
  // With no language file chosen, the stored language is kept.
  f.LanguageFile.reset();
  EXPECT_EQ(Check(f).Edited.Language, incoming_.Language);
  // A count above the maximum is lowered to the maximum. Zero and text that is not a number are
  // returned as given, so the range check can still report them.
  EXPECT_EQ(ClampCountText("9", 8), "8");
  EXPECT_EQ(ClampCountText("0", 8), "0");
  EXPECT_EQ(ClampCountText("x", 8), "x");
}

}  // namespace
}  // namespace qv
