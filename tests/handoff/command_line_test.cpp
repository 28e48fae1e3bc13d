/*
 * Checks SplitCommandLine, which turns one command-line string into its arguments, against a table
 * of lines and the arguments they must give, and checks QuoteCommandLineArgument by quoting a
 * text, appending a second argument and splitting again. The table covers blanks, quotes in the
 * middle of a word, escapes (a backslash before a quote gives the quote, a doubled backslash gives
 * one, a backslash before anything else stays), shell syntax kept as plain text, and lines that
 * give no result: an unterminated quote, only blanks, or nothing.
 */
#include "handoff/linkbatch/command_line.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace qv::handoff {
namespace {

using Args = std::vector<std::string>;

// args is std::nullopt where the line must be refused rather than split.
struct SplitCase {
  const char* line;
  std::optional<Args> args;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_P(SplitCommandLineTest, Splits) { EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(SplitCase{"/opt/qv/qv-manager", Args{"/opt/qv/qv-manager"}},
                      SplitCase{"  /opt/qv/qv-manager \t -minimize ", Args{"/opt/qv/qv-manager", "-minimize"}},
                      SplitCase{"\"/opt/Qv Manager/qv-manager\" -minimize", Args{"/opt/Qv Manager/qv-manager", "-minimize"}},
                      SplitCase{"a\"b c\"d", Args{"ab cd"}},
                      SplitCase{"\"\"", Args{""}},
                      SplitCase{"say \\\"hi\\\" c:\\dir \\\\x", Args{"say", "\"hi\"", "c:\\dir", "\\x"}},
                      // Shell syntax means nothing: it stays part of the argument.
                      SplitCase{"prog $(rm -rf x); `id` | y", Args{"prog", "$(rm", "-rf", "x);", "`id`", "|", "y"}},
                      SplitCase{"\"unterminated", std::nullopt},
                      SplitCase{"   ", std::nullopt},
                      SplitCase{"", std::nullopt}));

TEST(QuoteCommandLineArgumentTest, RoundTrips) {
  // The appended " next" shows where the quoted argument ends: a trailing backslash or an empty
  // text must still come back as exactly one argument followed by "next".
  for (const std::string arg : {"plain", "with space", "q\"uote", "back\\slash\\", "", "$(x) `y`"}) {
    EXPECT_EQ(SplitCommandLine(QuoteCommandLineArgument(arg) + " next"), (Args{arg, "next"})) << arg;
  }
}

}  // namespace
}  // namespace qv::handoff
