// The links file of qvHelper: which pairs count, and the records they become in the links payload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff/linkbatch/link_batch.h"
#include "handoff/linkhelper/links_file.h"
#include "handoff/linkhelper/links_file_sender.h"

namespace qv::handoff {
namespace {

// Copies the characters of text as bytes. A std::string made from a plain literal stops at its
// first NUL, so the cases use S for data with NULs.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
// A literal with its NUL bytes, without the terminator the compiler adds.
template <std::size_t N>
std::string S(const char (&text)[N]) {
  // N includes the compiler's terminator, so S("a\0b\0") gives the four bytes a, NUL, b, NUL.
  return std::string(text, N - 1);
}

struct LinksFileCase {
  const char* name;
  std::string data;
  std::string common;
  std::vector<std::pair<std::string, std::string>> pairs;
  // True when bytes are left after the last complete pair, as in the cut cases and in "just text",
  // where even the common string has no NUL. An empty file and data ending on a full pair give
  // false.
  bool incompleteTail;
};

class LinksFileTable : public ::testing::TestWithParam<LinksFileCase> {};

TEST_P(LinksFileTable, ParsesCompletePairsOnly) {
  const auto& c = GetParam();
  const TLinksFile file = ParseLinksFile(Bytes(c.data));
  EXPECT_EQ(file.Common, c.common);
  ASSERT_EQ(file.Pairs.size(), c.pairs.size());
  for (std::size_t i = 0; i < c.pairs.size(); ++i) {
    EXPECT_EQ(file.Pairs[i].Link, c.pairs[i].first) << i;
    EXPECT_EQ(file.Pairs[i].Third, c.pairs[i].second) << i;
  }
  EXPECT_EQ(file.IncompleteTail, c.incompleteTail);
}

// The first string is the common one, and the rest pair up as link, then third text. In
// empty_fields the data splits into an empty common string and the pairs (l1, empty) and (empty,
// empty).
INSTANTIATE_TEST_SUITE_P(
    Cases, LinksFileTable,
    ::testing::Values(
        LinksFileCase{"three_pairs", S("page\0l1\0t1\0l2\0t2\0l3\0t3\0"), "page",
                      {{"l1", "t1"}, {"l2", "t2"}, {"l3", "t3"}}, false},
        LinksFileCase{"one_pair", S("http://p\0http://q/files/a\0x\0"), "http://p", {{"http://q/files/a", "x"}}, false},
        LinksFileCase{"second_string_of_last_pair_cut", S("p\0l1\0t1\0l2\0t2"), "p", {{"l1", "t1"}}, true},
        LinksFileCase{"last_pair_has_no_second_string", S("p\0l1\0t1\0l2\0"), "p", {{"l1", "t1"}}, true},
        LinksFileCase{"empty_fields", S("\0l1\0\0\0\0"), "", {{"l1", ""}, {"", ""}}, false},
        LinksFileCase{"empty_file", "", "", {}, false},
        LinksFileCase{"no_nul_at_all", "just text", "", {}, true},
        LinksFileCase{"common_string_only", S("page\0"), "page", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pair becomes (link, common string, third text), in file order.
TEST(LinksFileRecords, PairsBecomeRecordsWithTheCommonStringAsReferrer) {
  // Two pairs behind the common string ref: a with x, and b with an empty third text.
  const TLinksFile file = ParseLinksFile(Bytes(S("ref\0a\0x\0b\0\0")));
  LinkBatch batch;
  EXPECT_EQ(AddLinksFileRecords(file, batch), 2u);
  // The header holds count 2 as little-endian bytes, then a flag of 0. Each record is the link,
  // then the common string as referrer, then the third text, each ending in NUL.
  const std::string expected = S("\x02\0\0\0\0\0\0\0" "a\0ref\0x\0" "b\0ref\0\0");
  const auto payload = batch.Payload();
  EXPECT_EQ(std::string(payload.begin(), payload.end()), expected);
}

}  // namespace
}  // namespace qv::handoff
