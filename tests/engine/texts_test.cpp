#include "engine/core/texts.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/service_settings.h"
#include "support/test_env.h"

namespace {

class TextsTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
  void TearDown() override { qv::SetTexts(nullptr); }
};

TEST_F(TextsTest, DefaultsAreCompleteAndExact) {
  auto table = qv::DefaultTexts();
  EXPECT_EQ(table->size(), 199u);
  const std::pair<const char*, const char*> samples[] = {
      {"SInvalidLogin", "Login failed: invalid username or password!"},
      {"SCanNotOpenFile", "Can not open file %s: \r\n%s"},
      {"SErrorWithSummary", "%d errors:\r\n%s"},
      {"SMainFormCaption", "Quarvel Filemanager:"},
      {"STrayHint", "Quarvel Filemanager."},
      {"SUnexpectedSymbolByteCount", "Unexcepted symbol '%s' at %d column in byte count string."},
      {"SInitIePluginError", "Internet Explorer plugin installation error %8x"},
      {"RESOURCE_VEXA_PETITION", "VexaPetition"},
      {"SOK", "O&K"},
      {"SFolderNotAbsolute", "The folder '%s' must be an absolute path, starting with '/'."},
      {"SSegmentSize", "segment size"},
  };
  for (const auto& [id, text] : samples) EXPECT_EQ(qv::Text(id), text) << id;
  EXPECT_EQ(qv::Text("SLoginHelpUrl"), "http://" + qv::WebHost() + "/cantlogin.html");
  EXPECT_EQ(qv::Text("SLoginToQuarvel"), "Login to " + qv::WebHost());
}

TEST_F(TextsTest, KeysIgnoreCaseAndUnknownGivesTheIdentifier) {
  EXPECT_EQ(qv::Text("sinvalidurl"), "The URL is not a Quarvel URL.");
  EXPECT_EQ(qv::Text("SINVALIDURL"), "The URL is not a Quarvel URL.");
  EXPECT_EQ(qv::Text("SNoSuchText"), "SNoSuchText");
}

TEST_F(TextsTest, SwitchReplacesTheWholeTable) {
  auto german = std::make_shared<qv::TextTable>(*qv::DefaultTexts());
  EXPECT_TRUE(qv::SetTextItem(*german, "sok", "OK"));
  EXPECT_FALSE(qv::SetTextItem(*german, "SNotAText", "x"));
  EXPECT_TRUE(qv::SetTextItem(*german, "SWaitInMin", "Bitte %s warten"));  // a broken translation
  auto before = qv::CurrentTexts();
  qv::SetTexts(german);
  EXPECT_EQ(qv::Text("SOK"), "OK");
  EXPECT_EQ(qv::Text("SCancel"), "Cancel");
  EXPECT_EQ(before->at("SOK"), "O&K");  // a reader holding the old table keeps it
  EXPECT_EQ(qv::TextFmt("SWaitInMin", {3}), "Bitte 3 warten");
  EXPECT_EQ(qv::TextFmt("SOutOfRange", {"port"}), "Value of port is out of range [%d, %d].");
  qv::SetTexts(nullptr);
  EXPECT_EQ(qv::Text("SOK"), "O&K");
}

TEST_F(TextsTest, ReadersAndSwitchesOnManyThreads) {
  auto other = std::make_shared<qv::TextTable>(*qv::DefaultTexts());
  qv::SetTextItem(*other, "SOK", "Ja");
  std::thread switcher([&] {
    for (int i = 0; i < 500; ++i) qv::SetTexts(i % 2 ? other : nullptr);
  });
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(qv::Text("SOK"));
  switcher.join();
  for (const auto& s : seen) EXPECT_TRUE(s == "O&K" || s == "Ja") << s;
}

}  // namespace
