#include "engine/core/language_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/registry.h"
#include "support/test_env.h"

namespace qv {
namespace {

class LanguageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    dir_ = qvtest::MakeTempDir("lang");
  }
  void TearDown() override {
    SetTexts(nullptr);
    SetFormTexts(nullptr);
  }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

TEST(LanguageValues, OnlyBackslashNBreaksALine) {
  EXPECT_EQ(ExpandLineBreaks("a\\nb"), "a\r\nb");
  EXPECT_EQ(ExpandLineBreaks("a\\\\nb"), "a\\\r\nb");
  EXPECT_EQ(ExpandLineBreaks("a\\tb"), "a\\tb");
  EXPECT_EQ(ExpandLineBreaks("end\\"), "end\\");
  EXPECT_EQ(ExpandLineBreaks("\\n\\n"), "\r\n\r\n");
}

TEST(LanguageValues, PlaceholdersCompareByKindAndOrder) {
  EXPECT_TRUE(SamePlaceholders("Value of %s is out of range [%d, %d].", "Значение %s вне [%d, %d]"));
  EXPECT_TRUE(SamePlaceholders("error %8x", "fehler %X"));
  EXPECT_TRUE(SamePlaceholders("100%% done", "fertig"));
  EXPECT_TRUE(SamePlaceholders("%.2f MB", "%f MB"));
  EXPECT_FALSE(SamePlaceholders("%s of %d", "%d of %s"));
  EXPECT_FALSE(SamePlaceholders("%s", "%s %s"));
  EXPECT_FALSE(SamePlaceholders("%s", ""));
  EXPECT_FALSE(SamePlaceholders("no placeholder", "%n"));
  EXPECT_FALSE(SamePlaceholders("%d", "%n"));
}

TEST_F(LanguageFileTest, AFileSettingOneTextLeavesTheRestEnglish) {
  const auto full = ReadLanguageFile(Write("full.lang", "[Common]\nSOK=Da\nSCancel=Otmena\n"));
  UseLanguageTables(full);
  EXPECT_EQ(Text("SCancel"), "Otmena");
  const auto only = ReadLanguageFile(Write("only.lang", "[Common]\nSOK=Bien\n"));
  UseLanguageTables(only);
  EXPECT_EQ(Text("SOK"), "Bien");
  EXPECT_EQ(Text("SCancel"), BuildDefaultTexts()->at("SCANCEL"));
}

TEST_F(LanguageFileTest, KeysOfEitherTableInEitherSectionAnyCase) {
  const auto file = ReadLanguageFile(Write("x.lang",
                                           "[Info]\nName=Test\nImageIndex=2\n"
                                           "[Common]\nsok=lower\nMAINFORM.EXITACTION.CAPTION=from common\n"
                                           "NoSuchKey=ignored\nSClose=\n"
                                           "[Forms]\nMainForm.ExitAction.Caption=from forms\nSCancel=from forms\n"
                                           "PreferencesForm.Caption=Настройки\n"));
  UseLanguageTables(file);
  EXPECT_EQ(file.Name, "Test");
  EXPECT_EQ(file.ImageIndex, 2);
  EXPECT_EQ(Text("SOK"), "lower");
  EXPECT_EQ(Text("SCancel"), "from forms");
  EXPECT_EQ(Text("SClose"), "");  // an empty value sets an empty text
  EXPECT_EQ(FormText("mainform.exitaction.caption"), "from forms");  // [Forms] applies after [Common]
  EXPECT_EQ(FormText("PreferencesForm.Caption"), "Настройки");
  EXPECT_FALSE(FormText("NoSuchKey"));
  EXPECT_EQ(Text("NoSuchKey"), "NoSuchKey");
}

TEST_F(LanguageFileTest, HostileFilesChangeNothingDangerous) {
  const auto defaults = BuildDefaultTexts();
  const std::string longLine(3000, 'z');
  const auto file = ReadLanguageFile(Write("hostile.lang",
                                           "\xEF\xBB\xBF[Info]\nCodepage=1251\n"
                                           "[Common]\n"
                                           "SOutOfRange=%n%n%n%s\n"
                                           "SCanNotOpenFile=%d %d\n"
                                           "SErrorWithSummary=%s:\\n%d\n"
                                           "SOK=" + longLine + "\n"
                                           "SCancel=first\nSCancel=second\n"
                                           "STrayHint=%s\n"
                                           "SCanNotCreateFolder=%99999999999s\n"));
  UseLanguageTables(file);
  EXPECT_EQ(Text("SOutOfRange"), defaults->at("SOUTOFRANGE"));
  EXPECT_EQ(Text("SCanNotOpenFile"), defaults->at("SCANNOTOPENFILE"));
  EXPECT_EQ(Text("SErrorWithSummary"), defaults->at("SERRORWITHSUMMARY"));  // swapped kinds
  EXPECT_EQ(Text("SOK").size(), 2047u);
  EXPECT_EQ(Text("SCancel"), "first");
  EXPECT_EQ(file.Refused.size(), 4u);  // the three above and STrayHint, which has no placeholder
  // A formatted text never crashes whatever its width says.
  EXPECT_NO_THROW(TextFmt("SOutOfRange", FormatArgs("x", 1, 8)));
  EXPECT_EQ(Text("SCanNotCreateFolder"), "%99999999999s");
  EXPECT_NO_THROW(TextFmt("SCanNotCreateFolder", FormatArgs("x")));

  const auto badCodepage = ReadLanguageFile(Write("bad.lang", "[Info]\nCodepage=77777\n[Common]\nSOK=Ok\n"));
  EXPECT_TRUE(badCodepage.Warning);
  EXPECT_EQ(badCodepage.Texts->at("SOK"), "Ok");
}

TEST_F(LanguageFileTest, MissingFilesGiveTheDefaults) {
  const auto file = ReadLanguageFile(dir_ / "default.lang");
  EXPECT_EQ(file.Name, (dir_ / "default.lang").string());
  EXPECT_EQ(file.ImageIndex, -1);
  EXPECT_EQ(*file.Texts, *BuildDefaultTexts());
  EXPECT_TRUE(file.FormTexts->empty());
}

TEST_F(LanguageFileTest, ListingIsSortedAndSkipsOnlyTheExactDefault) {
  for (const char* name : {"zz.lang", "ru.lang", "default.lang", "DEFAULT.lang", "es.LANG", "notes.txt"})
    Write(name, "[Info]\n");
  std::filesystem::create_directory(dir_ / "dir.lang");
  std::vector<std::string> names;
  for (const auto& p : ListLanguageFiles(dir_)) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"DEFAULT.lang", "es.LANG", "ru.lang", "zz.lang"}));
  EXPECT_TRUE(ListLanguageFiles(dir_ / "missing").empty());
}

TEST_F(LanguageFileTest, ThePathIsRecordedForTheExplorerExtension) {
  ASSERT_TRUE(RecordLanguagePath("/opt/qv/lang/ru.lang"));
  const auto value = platform::RegQueryValue(platform::Hive::CurrentUser, "Software\\Quarvel\\Qv Manager\\Settings",
                                             "Language");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, platform::RegType::String);
  EXPECT_EQ(value->text, "/opt/qv/lang/ru.lang");
}

TEST_F(LanguageFileTest, WorkersFormattingDuringSwitchesSeeWholeTables) {
  const auto ru = ReadLanguageFile(Write("ru.lang", "[Common]\nSOK=Da\nSCancel=Otmena\n"));
  const auto en = ReadLanguageFile(dir_ / "missing.lang");
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      while (!stop) {
        const auto table = CurrentTexts();  // one snapshot: both texts from the same language
        const bool russian = table->at("SOK") == "Da";
        if (russian != (table->at("SCANCEL") == "Otmena")) ++mixed;
        (void)TextFmt("SOutOfRange", FormatArgs("x", 1, 8));
      }
    });
  for (int i = 0; i < 2000; ++i) UseLanguageTables(i % 2 ? en : ru);
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace qv
