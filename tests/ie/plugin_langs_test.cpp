// The component's languages: which file is current, missing texts, line breaks, legacy code pages,
// and the command-bar button's text in the registry.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ie/ie_ids.h"
#include "ie/plugin_langs.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "support/test_env.h"

namespace {

using namespace qv::ie;

// Each test gets fresh folders and its own empty language folder, so only the files a test writes
// are seen.
class PluginLangsTest : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    folder = qvtest::MakeTempDir("lang");
  }
  // Binary mode keeps "\n" and the code-page bytes exactly as given, with no line-end or text
  // translation.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
  std::string folder;
};

// Files are ordered by file name, not by the name in [info]: "a_first" sorts before "b_second", so
// First is current. "notes.txt" is not a ".lang" file and is not listed. Section and key names
// match in any case, as "[IE]" and "LSDOWNALL" show.
TEST_F(PluginLangsTest, TheFirstFileByNameIsCurrentUntilAnotherIsChosen) {
  Write("b_second.lang", "[info]\nname=Second\ncharset=0\n[ie]\nlsDownAll=Two\n");
  Write("a_first.lang", "[info]\nname=First\ncharset=238\n[IE]\nLSDOWNALL=One\n");
  Write("notes.txt", "[info]\nname=Not a language\n");
  TBrenmorIE_LangManager langs(folder);
  EXPECT_EQ(langs.LanguageNames(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(langs.GetText(lsDownAll), "One");  // keys match without regard to case
  EXPECT_EQ(langs.GetCharset(), 238);
  // The lookup of a language name ignores case: "second" picks the file named Second.
  langs.SetCurrentLanguage("second");
  EXPECT_EQ(langs.GetText(lsDownAll), "Two");
  EXPECT_EQ(langs.CurrentName(), "second");  // the name as given
  // An unknown name leaves both the current file and its texts as they were.
  langs.SetCurrentLanguage("Nobody");  // no file carries it: nothing changes
  EXPECT_EQ(langs.GetText(lsDownAll), "Two");
  // A change rewrites the button's text in the registry.
  const std::string key =
      "Software\\Microsoft\\Internet Explorer\\Extensions\\" + platform::GuidToString(CLASS_Ostrel_IE_ToolBtn);
  // First carries no button text, so the registry gets the empty text that any missing key reads
  // as.
  langs.SetCurrentLanguage("First");
  EXPECT_EQ(platform::RegQueryValue(platform::Hive::LocalMachine, key, "ButtonText")->text, "");
}

// A key missing from the current file reads as "", not as the built-in English text, and each
// "#13" becomes "\r\n".
TEST_F(PluginLangsTest, AMissingKeyIsEmptyNotEnglishAndLineBreaksAreMade) {
  Write("x.lang", "[info]\nname=X\n[ie]\nlsAboutText=Extension#13Version %s\n");
  TBrenmorIE_LangManager langs(folder);
  EXPECT_EQ(langs.GetText(lsOptions), "");
  EXPECT_EQ(langs.GetText(lsAboutText), "Extension\r\nVersion %s");
  EXPECT_EQ(FillTextTemplate(langs.GetText(lsAboutText), "1.2.3.4"), "Extension\r\nVersion 1.2.3.4");
  // A text's own "%d" or "%n" is plain text: nothing in a language file is a format directive.
  EXPECT_EQ(FillTextTemplate("%n%d %s %x", "h"), "%n%d h %x");
}

// A file named "default.lang" is not offered as a language, so with no other file the built-in
// English texts and charset apply.
TEST_F(PluginLangsTest, WithoutLanguageFilesTheEnglishDefaultsSpeak) {
  Write("default.lang", "[info]\nname=Default\n[ie]\nlsDownAll=Never\n");
  TBrenmorIE_LangManager langs(folder);
  EXPECT_TRUE(langs.LanguageNames().empty());
  EXPECT_EQ(langs.GetText(lsDownAll), "Download all");
  EXPECT_EQ(langs.GetText(lsAboutText), "Quarvel extension\r\nVersion %s");
  EXPECT_EQ(langs.GetCharset(), 204);
  // A folder that does not exist gives the same defaults.
  TBrenmorIE_LangManager none(folder + "/missing");
  EXPECT_EQ(none.GetText(lsMesNoLinks), "There are no quarvel links on this page.");
}

// The texts are decoded from the code page that the charset names. A file without an [info] name
// is still listed, as "N/A".
TEST_F(PluginLangsTest, AFileInItsCharsetsCodePageIsDecodedAndANamelessOneIsNA) {
  // "Скачать все" in code page 1251.
  Write("ru.lang", "[info]\nname=Ru\ncharset=204\n[ie]\nlsDownAll=\xD1\xEA\xE0\xF7\xE0\xF2\xFC \xE2\xF1\xE5\n");
  Write("zz.lang", "[ie]\nlsDownAll=x\n");
  TBrenmorIE_LangManager langs(folder);
  EXPECT_EQ(langs.GetText(lsDownAll), "Скачать все");
  EXPECT_EQ(langs.LanguageNames(), (std::vector<std::string>{"Ru", "N/A"}));
}

// This reads the language files in the source tree, so adding a text id without adding it to all
// four files fails here.
TEST_F(PluginLangsTest, TheShippedFilesCarryEveryText) {
  TBrenmorIE_LangManager langs(std::string(QVM_SOURCE_DIR) + "/ie/lang");
  const auto names = langs.LanguageNames();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.front(), "English");
  for (const auto& name : names) {
    langs.SetCurrentLanguage(name);
    for (int id = 0; id < lsCount; ++id)
      EXPECT_FALSE(langs.GetText(static_cast<TLangString>(id)).empty()) << name << " " << LangStringName(static_cast<TLangString>(id));
  }
  langs.SetCurrentLanguage("English");
  for (int id = 0; id < lsCount; ++id) {
    std::string english = DefaultLangText(static_cast<TLangString>(id));
    // The built-in text is expanded the same way the loader expands "#13", so the English file
    // must match the defaults text for text.
    for (std::size_t p; (p = english.find("#13")) != std::string::npos;) english.replace(p, 3, "\r\n");
    EXPECT_EQ(langs.GetText(static_cast<TLangString>(id)), english) << LangStringName(static_cast<TLangString>(id));
  }
}

}  // namespace
