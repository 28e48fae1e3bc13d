/*
 * Tests the INI reader and the code-page decoding beneath it. TIniFile::Parse splits text into
 * sections and keys, and lookups go through Value, ReadString, ReadInteger, Sections and Keys.
 * DecodeIniBytes first picks a charset from a byte-order mark or the [Info] Codepage field,
 * converts the bytes to UTF-8, parses them, and reports the charset it used along with any
 * warning. LoadIniFile does the same for a path on disk. The Codepage tests check the helpers that
 * map code page numbers and charset ids to iconv names, and that replace bytes that cannot be
 * decoded.
 */
#include "engine/core/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/core/codepage.h"
#include "support/test_env.h"

namespace qv {
namespace {

// Each case puts one line under [S], and nullopt means key k is absent. Quotes are stripped only
// as a matching outer pair: "k=\"\"\"" keeps the middle quote, while a lone quote or the
// mismatched 'mixed" stays as written.
TEST(IniFile, ValuesFollowTheProfileRules) {
  struct Case {
    std::string line;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"k=plain", "plain"},
      {"  k  =   padded\t ", "padded"},
      {"k=\"double\"", "double"},
      {"k='single'", "single"},
      {"k='mixed\"", "'mixed\""},
      {"k=\"\"\"", "\""},
      {"k=\"", "\""},
      {"k=\"\"", ""},
      {"k= \" inner blanks \" ", " inner blanks "},
      {"k=a=b=c", "a=b=c"},
      {"k=", ""},
      {"k=\\t stays", "\\t stays"},
      {"; k=comment", std::nullopt},
      {"   ;k=comment", std::nullopt},
      {"k no equals", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto ini = TIniFile::Parse("[S]\n" + c.line + "\n");
    EXPECT_EQ(ini.Value("S", "k"), c.value) << c.line;
  }
}

// Lookups ignore case but keep the file's spelling and order. For a duplicate key the first value
// wins, so sok reads Da and not second. A repeated section name ([COMMON]) is dropped whole. A key
// before any section cannot be reached, even with an empty section name.
TEST(IniFile, NamesMatchInAnyCaseAndKeepFileOrder) {
  const auto ini = TIniFile::Parse(
      "top=before any section\n"
      "[Common]\nSOK=Da\nscancel=Net\nSOk=second\n"
      "[ forms ]\nMainForm.ExitAction.Caption=Exit\n"
      "[COMMON]\nSClose=ignored, the first section of a name holds\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Common", "forms"}));
  EXPECT_EQ(ini.Keys("common"), (std::vector<std::string>{"SOK", "scancel"}));
  EXPECT_EQ(ini.ReadString("COMMON", "sok"), "Da");
  EXPECT_EQ(ini.ReadString("Common", "SCANCEL"), "Net");
  EXPECT_EQ(ini.ReadString("FORMS", "MAINFORM.EXITACTION.CAPTION"), "Exit");
  EXPECT_FALSE(ini.Value("Common", "SClose"));
  EXPECT_FALSE(ini.Value("", "top"));
  EXPECT_TRUE(ini.Keys("Missing").empty());
  EXPECT_EQ(ini.ReadString("Missing", "k", "fallback"), "fallback");
}

// CR, LF and CRLF each end a line, a blank line is skipped, and a last line with no line end is
// still read.
TEST(IniFile, EveryLineEndCounts) {
  const auto ini = TIniFile::Parse("[S]\r\na=1\rb=2\nc=3\r\n\r\nd=4");
  EXPECT_EQ(ini.Keys("S"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(ini.ReadString("S", "d"), "4");
}

// Values stop at 2047 characters, not bytes. Each Я is two bytes, so the cyrillic value keeps 2047
// characters, which is 4094 bytes. The cut also applies inside quotes.
TEST(IniFile, LongValuesAreCutByCharacters) {
  const auto ini = TIniFile::Parse("[S]\nascii=" + std::string(3000, 'x') + "\nquoted=\"" + std::string(3000, 'y') +
                                   "\"\ncyrillic=" + [] {
                                     std::string s;
                                     for (int i = 0; i < 2100; ++i) s += "\xD0\xAF";  // Я
                                     return s;
                                   }() + "\n");
  EXPECT_EQ(ini.ReadString("S", "ascii"), std::string(2047, 'x'));
  EXPECT_EQ(ini.ReadString("S", "quoted"), std::string(2047, 'y'));
  EXPECT_EQ(ini.ReadString("S", "cyrillic").size(), 2047u * 2);
}

// The default comes back unless the trimmed value is a whole decimal number that fits. " -1 " and
// "+2" parse; a trailing letter, an empty value, 99999999999 and hex all fall back.
TEST(IniFile, IntegersFallBackOnAnythingElse) {
  const auto ini = TIniFile::Parse("[Info]\na=3\nb= -1 \nc=+2\nd=2x\ne=\nf=99999999999\ng=0x10\n");
  EXPECT_EQ(ini.ReadInteger("Info", "a", -1), 3);
  EXPECT_EQ(ini.ReadInteger("Info", "b", 7), -1);
  EXPECT_EQ(ini.ReadInteger("Info", "c", 7), 2);
  for (const char* key : {"d", "e", "f", "g", "missing"}) EXPECT_EQ(ini.ReadInteger("Info", key, -1), -1) << key;
}

// Code page 0 and 65001 both mean UTF-8, and unmapped numbers give nullopt. In ParseCodepageNumber
// an empty string is 0, while prefixes, signs, trailing text and ten digits are rejected.
TEST(Codepage, NumbersAndCharsetsMapToIconvNames) {
  EXPECT_EQ(IconvNameForCodepage(0), "UTF-8");
  EXPECT_EQ(IconvNameForCodepage(65001), "UTF-8");
  EXPECT_EQ(IconvNameForCodepage(1251), "CP1251");
  EXPECT_EQ(IconvNameForCodepage(20866), "KOI8-R");
  EXPECT_EQ(IconvNameForCodepage(28595), "ISO-8859-5");
  EXPECT_EQ(IconvNameForCodepage(-5), std::nullopt);
  EXPECT_EQ(IconvNameForCodepage(70000), std::nullopt);
  EXPECT_EQ(CodepageForCharset(204), 1251);
  EXPECT_EQ(CodepageForCharset(0), 0);
  EXPECT_EQ(CodepageForCharset(99), std::nullopt);
  EXPECT_EQ(ParseCodepageNumber(" 1251 "), 1251);
  EXPECT_EQ(ParseCodepageNumber(""), 0);
  for (const char* bad : {"cp1251", "-1", "1251x", "1234567890"}) EXPECT_EQ(ParseCodepageNumber(bad), std::nullopt) << bad;
}

// Each undecodable byte, including a lead byte cut off at the end, becomes its own U+FFFD with no
// warning. An unknown charset instead falls back to UTF-8 and sets the warning.
TEST(Codepage, UndecodableBytesBecomeReplacementCharacters) {
  const auto utf8 = DecodeText("ok\xFF\xD0", "UTF-8");
  EXPECT_EQ(utf8.text, "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(utf8.warning);
  const auto bad = DecodeText("abc", "NO-SUCH-CHARSET");
  EXPECT_EQ(bad.text, "abc");
  EXPECT_EQ(bad.charset, "UTF-8");
  EXPECT_TRUE(bad.warning);
}

// Ill-formed UTF-8 never passes: one U+FFFD for each maximal ill-formed start, whether the file names
// code page 65001 or has none, and well-formed text stays as it is.
TEST(Codepage, IllFormedUtf8BecomesReplacementCharacters) {
  // The UTF-8 encoding of U+FFFD.
  const std::string r = "\xEF\xBF\xBD";
  auto times = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += r;
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"lead F5", "\xF5\xAC\xB8\x9A", times(4)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", times(4)},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"5-byte form", "\xF8\x88\x80\x80\x80", times(5)},
      {"6-byte form", "\xFC\x84\x80\x80\x80\x80", times(6)},
      {"overlong 2 bytes", "\xC0\xAF", times(2)},
      {"overlong 3 bytes", "\xE0\x80\xAF", times(3)},
      {"overlong 4 bytes", "\xF0\x80\x80\xAF", times(4)},
      {"surrogate", "\xED\xA0\x80", times(3)},
      {"last before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"cut short before a letter", "\xE2\x82" "A", r + "A"},
      {"cut short at the end", "ok\xF0\x9F\x98", "ok" + r},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"FE and FF", "\xFE\xFF", times(2)},
      {"well-formed", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xD0\x94", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xD0\x94"},
  };
  // All four routes must agree: explicit 65001, the system code page, the name "utf8", and a file
  // naming 65001. For example, E2 82 then A is a cut-off sequence, which yields one replacement
  // followed by A. F4 90 80 80 gives four, because 90 cannot follow F4.
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeCodepage(c.bytes, kCodepageUtf8).text, c.text) << c.name;
    EXPECT_EQ(DecodeCodepage(c.bytes, kCodepageSystem).text, c.text) << c.name;
    EXPECT_EQ(DecodeText(c.bytes, "utf8").text, c.text) << c.name;
    const auto file = DecodeIniBytes("[Info]\nCodepage=65001\n[Common]\nSOK=" + c.bytes);
    EXPECT_EQ(file.ini.ReadString("Common", "SOK"), c.text) << c.name;
  }
}

// "Да" in code page 1251 and in UTF-8.
constexpr std::string_view kYes1251 = "\xC4\xE0";
// The load tests expect the 1251 bytes to come back as exactly these UTF-8 bytes.
constexpr std::string_view kYesUtf8 = "\xD0\x94\xD0\xB0";

// A Codepage value that is unknown (99999), not a number ("windows") or unmapped (1) falls back to
// UTF-8 with a warning. A missing [Info] section or a value of 0 gives UTF-8 silently.
TEST(IniFileLoad, TheFileNamesItsCodepage) {
  struct Case {
    std::string bytes;
    std::string expected;
    std::string charset;
    bool warned;
  };
  const std::string body = "[Common]\nSOK=";
  const Case cases[] = {
      {"[Info]\nCodepage=1251\n" + body + std::string(kYes1251), std::string(kYesUtf8), "CP1251", false},
      {"[Info]\nCodepage=0\n" + body + std::string(kYesUtf8), std::string(kYesUtf8), "UTF-8", false},
      {body + std::string(kYesUtf8), std::string(kYesUtf8), "UTF-8", false},
      {"[Info]\nCodepage=99999\n" + body + std::string(kYesUtf8), std::string(kYesUtf8), "UTF-8", true},
      {"[Info]\nCodepage=windows\n" + body + std::string(kYesUtf8), std::string(kYesUtf8), "UTF-8", true},
      {"[Info]\nCodepage=1\n" + body + std::string(kYesUtf8), std::string(kYesUtf8), "UTF-8", true},
      // A byte-order mark outweighs the field.
      {"\xEF\xBB\xBF[Info]\nCodepage=1251\n" + body + std::string(kYesUtf8), std::string(kYesUtf8), "UTF-8", false},
  };
  for (const auto& c : cases) {
    const auto r = DecodeIniBytes(c.bytes);
    EXPECT_EQ(r.ini.ReadString("Common", "SOK"), c.expected) << c.bytes;
    EXPECT_EQ(r.charset, c.charset) << c.bytes;
    EXPECT_EQ(r.warning.has_value(), c.warned) << c.bytes;
  }
}

// The loop builds UTF-16LE by hand: the FF FE mark, then the low and high byte of each unit. The
// seven Cyrillic letters come back as 14 UTF-8 bytes.
TEST(IniFileLoad, Utf16WithByteOrderMark) {
  const std::u16string text = u"[Info]\r\nName=\u0420\u0443\u0441\u0441\u043a\u0438\u0439\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  const auto r = DecodeIniBytes(bytes);
  EXPECT_EQ(r.ini.ReadString("Info", "Name"), "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
  // An odd trailing byte is one replacement character, not a read past the end.
  const auto cut = DecodeIniBytes(bytes + "\x41");
  // The stray byte comes after the last line end, so Name keeps its 14 bytes.
  EXPECT_EQ(cut.ini.ReadString("Info", "Name").size(), 14u);
}

// A missing file and a directory both read as no sections rather than failing.
TEST(IniFileLoad, MissingFilesReadAsEmpty) {
  const std::filesystem::path dir = qvtest::MakeTempDir("ini");
  EXPECT_TRUE(LoadIniFile(dir / "missing.lang").ini.Sections().empty());
  EXPECT_TRUE(LoadIniFile(dir).ini.Sections().empty());
  const auto path = dir / "ru.lang";
  // Binary mode writes the 1251 bytes unchanged.
  std::ofstream(path, std::ios::binary) << "[Info]\nName=Russian\nCodepage=1251\n[Common]\nSOK=" << kYes1251 << "\n";
  const auto r = LoadIniFile(path);
  EXPECT_EQ(r.ini.ReadString("Common", "SOK"), kYesUtf8);
  EXPECT_EQ(r.ini.ReadString("Info", "Name"), "Russian");
}

}  // namespace
}  // namespace qv
