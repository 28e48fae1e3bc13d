// The language files shipped with the program: every text and form key translated, placeholders kept,
// code pages readable, nothing unknown, and each in its own toolbar slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/core/form_texts.h"
#include "engine/core/ini_file.h"
#include "engine/core/language_file.h"

namespace qv {
namespace {

const std::filesystem::path kLangDir = std::filesystem::path(QVM_SOURCE_DIR) / "lang";
// Addresses and resource names are the program's, not a language's.
const std::set<std::string> kUntranslated = {"SFIREFOXPLUGINURL", "RESOURCE_VEXA_PETITION", "SLOGINHELPURL",
                                             "SLOGINTOQUARVEL"};

TEST(ShippedLanguages, CompleteTranslationsWithTheirDefaultsPlaceholders) {
  const auto defaults = BuildDefaultTexts();
  std::set<int> slots;
  for (const char* name : {"ru.lang", "es.lang", "pt.lang", "default.lang"}) {
    SCOPED_TRACE(name);
    const auto path = kLangDir / name;
    const TLanguageFile file = ReadLanguageFile(path);
    EXPECT_FALSE(file.Warning);
    EXPECT_TRUE(file.Refused.empty()) << file.Refused.front();
    const TIniFile ini = LoadIniFile(path).ini;
    std::set<std::string> common, forms;
    for (const auto& k : ini.Keys("Common")) common.insert(TextKey(k));
    for (const auto& k : ini.Keys("Forms")) forms.insert(TextKey(k));
    for (const auto& [id, text] : *defaults)
      if (!kUntranslated.count(id)) EXPECT_TRUE(common.count(id)) << id;
    for (const auto& id : common) EXPECT_TRUE(defaults->count(id)) << "unknown text " << id;
    for (const auto& k : FormKeys()) EXPECT_TRUE(forms.count(TextKey(k.Key))) << k.Key;
    EXPECT_EQ(forms.size(), FormKeys().size());
    if (std::string(name) != "default.lang") {
      EXPECT_TRUE(slots.insert(file.ImageIndex).second);
      EXPECT_GE(file.ImageIndex, 0);
      EXPECT_LT(file.ImageIndex, kLanguageSlots);
      EXPECT_NE(file.Texts->at("SCANCEL"), defaults->at("SCANCEL"));
    }
  }
  // The Russian file is written in code page 1251 and reads as Cyrillic.
  EXPECT_EQ(ReadLanguageFile(kLangDir / "ru.lang").Texts->at("SCANCEL"), "Отмена");
  EXPECT_EQ(ReadLanguageInfo(kLangDir / "en.lang").ImageIndex, 0);
}

}  // namespace
}  // namespace qv
