// The options block of the Opera user script: reading, writing and adding a site, against golden files;
// and the command line of qvmHelper_options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "handoff/operaoptions/options_args.h"
#include "handoff/operaoptions/options_block.h"
#include "opera_fixtures.h"
#include "support/test_env.h"

namespace qv::opera {
namespace {

namespace fs = std::filesystem;

// The list comes back with one blank added at each end of the stored text, so an empty stored list
// reads as "  " and a one-host list "a" reads as " a ". ListHosts splits on blanks and drops the
// empty pieces.
TEST(OperaOptionsFile, ReadsTheValuesInsideTheBlock) {
  const auto options = ReadOptions(Fixture("script.js"));
  ASSERT_TRUE(options);
  EXPECT_EQ(options->List, " a.com b.com  ");
  EXPECT_EQ(options->Visibility, 5);
  EXPECT_EQ(options->Alignment, 2);  // not the 3 of the copy outside the block
  EXPECT_EQ(ListHosts(options->List), (std::vector<std::string>{"a.com", "b.com"}));
}

TEST(OperaOptionsFile, WritingReplacesOnlyTheBlock) {
  // The mode is set first so that the check after the write shows the file keeps its own mode,
  // whatever mode a newly made file would get.
  const std::string path = CopyOf("script.js");
  ::chmod(path.c_str(), 0640);
  // WriteOptions takes the list without the added outer blanks, then visibility and alignment. The
  // golden file shows what is replaced.
  ASSERT_TRUE(WriteOptions("b.com ", path, 1, 3));
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_written.js")));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its mode
}

TEST(OperaOptionsFile, AddingASiteAppendsItToTheStoredList) {
  const std::string path = CopyOf("script.js");
  ASSERT_TRUE(AddIgnoredHost(path, "c.com"));
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_added.js")));
  // Listed already, in any case, or not storable: the file stays byte for byte.
  for (const char* host : {"c.com", "A.COM", "b.Com", "bad host", "q\"uote", "", "qvmHelper_alignment=3;", "a=b"}) {
    // AddIgnoredHost reports success even when it adds nothing: a host already listed (compared
    // without regard to case) or one that cannot be stored is skipped, and the file stays byte for
    // byte.
    EXPECT_TRUE(AddIgnoredHost(path, host)) << host;
    EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_added.js"))) << host;
  }
  // A whole name, not a prefix: "b.co" is another site.
  ASSERT_TRUE(AddIgnoredHost(path, "b.co"));
  // Hosts are compared whole, so "b.com" in the list does not make "b.co" a duplicate; the new
  // host goes after "c.com", followed by a blank.
  EXPECT_EQ(ReadOptions(path)->List, " a.com b.com  c.com b.co ");
}

// Without the markers in the right order, reading yields nothing and neither adding nor writing
// touches the file. A file that does not exist also reads as nothing.
TEST(OperaOptionsFile, AScriptWithoutTheBlockIsNeverChanged) {
  for (const char* name : {"no_markers.js", "markers_reversed.js"}) {
    const std::string path = CopyOf(name);
    EXPECT_FALSE(ReadOptions(path)) << name;
    EXPECT_FALSE(AddIgnoredHost(path, "c.com")) << name;
    EXPECT_FALSE(WriteOptions("x.com ", path, 0, 0)) << name;
    EXPECT_EQ(ReadFile(path), ReadFile(Fixture(name))) << name;
  }
  EXPECT_FALSE(ReadOptions(qvtest::MakeTempDir("none") + "/missing.js"));
}

TEST(OperaOptionsFile, AListThatWouldSpellTheBeginMarkerIsNotWritten) {
  const std::string path = CopyOf("script.js");
  // Two storable hosts whose blank between them makes the marker.
  const std::string list = "a.com // " + std::string(kBeginOfTemplateMarker).substr(3) + " ";
  // Written whole, the list would hold "// " followed by the marker's text from its fourth
  // character on, so the whole write is refused and the file stays unchanged.
  EXPECT_FALSE(WriteOptions(list, path, 1, 3));
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script.js")));
  // "//" alone is storable. Adding the rest afterwards would spell the marker after the stored "//
  // ", so that add returns false and the list ends with the "// " from here.
  EXPECT_TRUE(AddIgnoredHost(path, "//"));
  EXPECT_FALSE(AddIgnoredHost(path, std::string(kBeginOfTemplateMarker).substr(3)));
  EXPECT_EQ(ReadOptions(path)->List, " a.com b.com  // ");
}

TEST(OperaOptionsFile, ASymbolicLinkKeepsPointingAtTheScript) {
  const std::string real = CopyOf("script.js");
  const std::string link = qvtest::MakeTempDir("link") + "/linked.js";
  fs::create_symlink(real, link);
  // The update goes through the link to the file it names; the link itself stays a link.
  ASSERT_TRUE(AddIgnoredHost(link, "c.com"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), ReadFile(Fixture("script_added.js")));
}

TEST(OperaOptionsFile, TheShippedScriptCarriesTheBlock) {
  const std::string shipped = std::string(QVM_SOURCE_DIR) + "/handoff/operaoptions/OperaPlugin/qvmHelper.js";
  // The shipped script must parse and have the vsNotOnIgnoredHosts bit set in its visibility.
  const auto options = ReadOptions(shipped);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->Visibility & vsNotOnIgnoredHosts, vsNotOnIgnoredHosts);
  const std::string copy = qvtest::MakeTempDir("shipped") + "/qvmHelper.js";
  fs::copy_file(shipped, copy);
  // The round trip strips the one added blank at each end and writes back the same values. The
  // copy must then equal the shipped file, so writing changes nothing beyond what it was given.
  ASSERT_TRUE(WriteOptions(options->List.substr(1, options->List.size() - 2), copy, options->Visibility,
                           options->Alignment));
  EXPECT_EQ(ReadFile(copy), ReadFile(shipped));  // written as it was read: nothing else moves
}

// block is placed between the markers. ok says whether ParseOptions yields a value; the last three
// fields are checked only when it does.
struct TParseCase {
  const char* name;
  std::string block;  // between the markers
  bool ok;
  std::string list;
  int visibility;
  int alignment;
};

class OperaOptionsParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(OperaOptionsParse, ReadsValuesAndDefaults) {
  const auto& c = GetParam();
  // The block follows kEndOfTemplateMarker and precedes kBeginOfTemplateMarker, with CRLF line
  // ends around them.
  const std::string script = "x\r\n" + std::string(kEndOfTemplateMarker) + c.block + std::string(kBeginOfTemplateMarker) + "\r\n";
  const auto options = ParseOptions(script);
  ASSERT_EQ(options.has_value(), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(options->List, c.list);
  EXPECT_EQ(options->Visibility, c.visibility);
  EXPECT_EQ(options->Alignment, c.alignment);
}

// The cases pin these values: alignment 6 reads as 2, -1 as 3, and a 23-digit number as 3; a
// missing alignment is 1 and a missing visibility is 0; a number with no ';' after it counts as
// missing; blanks before the digits are skipped and reading stops at the first non-digit ("  4x1;"
// is 4); in the "first_whole" case, "alignment=2" without ';' is passed over, "=3;" holds, and the
// later "=0;" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperaOptionsParse,
    ::testing::Values(
        TParseCase{"alignment_6_is_2", "var qvmHelper_ignoreArray=\"\";var qvmHelper_visibility=1;var qvmHelper_alignment=6;",
                   true, "  ", 1, 2},
        TParseCase{"alignment_missing_is_1", "var qvmHelper_ignoreArray=\"a\";var qvmHelper_visibility=2;", true, " a ", 2, 1},
        TParseCase{"negative_alignment_wraps", "var qvmHelper_ignoreArray=\"a\";var qvmHelper_alignment=-1;", true, " a ", 0, 3},
        TParseCase{"number_without_semicolon_is_default",
                   "var qvmHelper_ignoreArray=\"a\";var qvmHelper_visibility=6\r\nvar qvmHelper_alignment=3", true, " a ", 0, 1},
        TParseCase{"digits_up_to_a_non_digit", "var qvmHelper_ignoreArray=\"a\";var qvmHelper_visibility=  4x1;", true, " a ",
                   4, 1},
        TParseCase{"huge_alignment", "var qvmHelper_ignoreArray=\"a\";var qvmHelper_alignment=99999999999999999999999;",
                   true, " a ", 0, 3},
        // Only whole assignments count: a list that spells one out, a comment, or a quoted text never
        // stands in for a setting.
        TParseCase{"assignment_spelled_in_the_list",
                   "\r\nvar qvmHelper_ignoreArray=\"a.com var qvmHelper_alignment=3; var qvmHelper_visibility=2; \";\r\n"
                   "var qvmHelper_visibility=5;\r\nvar qvmHelper_alignment=2;\r\n",
                   true, " a.com var qvmHelper_alignment=3; var qvmHelper_visibility=2;  ", 5, 2},
        TParseCase{"assignment_spelled_in_the_list_and_missing_after_it",
                   "var qvmHelper_ignoreArray=\"var qvmHelper_alignment=3;\";", true, " var qvmHelper_alignment=3; ", 0, 1},
        TParseCase{"assignments_in_comments_and_texts",
                   "// var qvmHelper_alignment=3;\r\n/* var qvmHelper_visibility=1; */ var s = 'x; var qvmHelper_alignment=0;';\r\n"
                   "var qvmHelper_ignoreArray=\"a\"; var qvmHelper_visibility=4; var qvmHelper_alignment=2;\r\n",
                   true, " a ", 4, 2},
        TParseCase{"first_whole_assignment_holds",
                   "var qvmHelper_ignoreArray=\"a\";\nvar qvmHelper_alignment=2\nvar qvmHelper_alignment=3;\nvar qvmHelper_alignment=0;",
                   true, " a ", 0, 3},
        TParseCase{"list_without_closing_quote", "var qvmHelper_ignoreArray=\"a.com;", false, "", 0, 0},
        TParseCase{"no_list", "var qvmHelper_visibility=1;", false, "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OperaOptionsArgs, LaterSwitchesWinAndCaseDoesNotMatter) {
  // Switch letters match in any case, "stray" is ignored, the later /u wins, and the URL keeps its
  // trailing quote.
  const auto args = ParseOptionsArgs({"/U:/tmp/a.js", "/l:RU", "stray", "/u:/tmp/b.js", "/D:http://x.org/\""});
  EXPECT_FALSE(args.About);
  EXPECT_EQ(args.Script, std::optional<std::string>("/tmp/b.js"));
  EXPECT_EQ(args.Url, std::optional<std::string>("http://x.org/\""));
  EXPECT_EQ(args.Language, olRussian);
  EXPECT_TRUE(ParseOptionsArgs({"/about"}).About);
  EXPECT_EQ(ParseOptionsArgs({"/l:es-ES"}).Language, olSpanish);
  EXPECT_EQ(ParseOptionsArgs({"/l:pt"}).Language, olPortuguese);
  // The later switch wins here too: "de" selects English.
  EXPECT_EQ(ParseOptionsArgs({"/l:ru", "/l:de"}).Language, olEnglish);
  EXPECT_FALSE(ParseOptionsArgs({}).Script);
}

TEST(OperaOptionsArgs, HostOfTheGivenUrl) {
  // The host keeps its letter case and loses scheme, port and path. A javascript: URL in any case
  // is its own kind, and empty or scheme-less text is Invalid.
  EXPECT_EQ(HostOfUrl("http://www.example.org/page?x=1").Host, "www.example.org");
  EXPECT_EQ(HostOfUrl("https://Files.Example.com:8443/a\"").Host, "Files.Example.com");
  EXPECT_EQ(HostOfUrl("javascript:void(0)").Kind, TUrlHostKind::Javascript);
  EXPECT_EQ(HostOfUrl("JavaScript:alert(1)").Kind, TUrlHostKind::Javascript);
  EXPECT_EQ(HostOfUrl("not a url").Kind, TUrlHostKind::Invalid);
  EXPECT_EQ(HostOfUrl("").Kind, TUrlHostKind::Invalid);
}

}  // namespace
}  // namespace qv::opera
