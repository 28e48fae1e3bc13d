/*
 * Tests the upload payload's builder and parser against hand-made bytes. Each entry is a 4-byte
 * little-endian signed length, counted in UTF-16 units, followed by that many units as
 * little-endian byte pairs, and a length of -1 ends the list. The builder turns UTF-8 paths into
 * entries and skips any path it cannot send whole. The parser keeps entries up to the first bad or
 * cut one, then marks the result truncated, reports an error and logs one line.
 */
#include "handoff/linkbatch/upload_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff/linkbatch/handoff_protocol.h"
#include "support/test_env.h"

namespace qv::handoff {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, through an unsigned cast, so -1 gives FF FF FF FF.
void PutInt(Bytes& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// Each UTF-16 unit is written low byte first; a character outside the BMP arrives here as two
// surrogate units.
void PutUnits(Bytes& out, const std::u16string& units) {
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}
// The length counts units, not bytes: u"/\U0001F600" has 3 units, so its length is 3 and its text
// takes 6 bytes.
Bytes Entry(const std::u16string& units) {
  Bytes out;
  PutInt(out, static_cast<std::int32_t>(units.size()));
  PutUnits(out, units);
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes End() {
  Bytes out;
  PutInt(out, -1);
  return out;
}
// Writes any length at all, including ones the parser must reject, such as 10000 or -2.
Bytes Length(std::int32_t n) {
  Bytes out;
  PutInt(out, n);
  return out;
}

class UploadPayloadTest : public ::testing::Test {
 protected:
  // Each test collects the handoff log lines in its own vector, and TearDown clears the sink again
  // so that no later test writes into a fixture that is gone.
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetHandoffLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override { SetHandoffLogSink({}); }
  std::vector<std::string> logs;
};

TEST_F(UploadPayloadTest, BuildsExactBytesInOrder) {
  const auto build = BuildUploadPayload({"/a", "/\xD0\xB6", "/\xF0\x9F\x98\x80"});
  const Bytes expected = Cat({Entry(u"/a"), Entry(u"/\u0436"), Entry(u"/\U0001F600"), End()});
  EXPECT_EQ(build.payload, expected);
  // The end mark is 4 bytes, "/a" and "/ж" are 4+4 each (2 units), and "/😀" is 4+6 because the
  // emoji takes a surrogate pair.
  EXPECT_EQ(build.payload.size(), 4u + (4 + 4) + (4 + 4) + (4 + 6));
  EXPECT_TRUE(build.skipped.empty());
}

// The empty path is included to show that a zero-length entry survives the round trip.
TEST_F(UploadPayloadTest, RoundTripKeepsNamesOutsideAnyCodePage) {
  const std::vector<std::string> paths = {"/home/u/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",
                                          "/home/u/\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80.zip", ""};
  const auto parsed = ParseUploadPayload(BuildUploadPayload(paths).payload);
  EXPECT_FALSE(parsed.truncated);
  EXPECT_EQ(parsed.paths, paths);
}

TEST_F(UploadPayloadTest, BuilderSkipsPathsItCannotSendWhole) {
  // The limit is 260 units: longest is accepted and tooLong is skipped.
  const std::string tooLong = "/" + std::string(260, 'x');  // 261 units
  const std::string longest = "/" + std::string(259, 'x');  // 260 units
  const std::string withNul("/a\0b", 4);  // the receiver would drop the whole payload for it
  const auto build = BuildUploadPayload({"/ok", tooLong, "/bad\xFF", longest, withNul});
  EXPECT_EQ(build.sent, (std::vector<std::string>{"/ok", longest}));
  // The skipped paths are listed in input order, each with its reason, while the sendable ones are
  // still sent in their own order.
  EXPECT_EQ(build.skipped, (std::vector<TSkippedPath>{{tooLong, srTooLong}, {"/bad\xFF", srNotUtf8}, {withNul, srHasNul}}));
  EXPECT_EQ(ParseUploadPayload(build.payload).paths, build.sent);
}

struct BadCase {
  const char* name;
  Bytes payload;
  std::vector<std::string> kept;
};

// Gives gtest the case's name to print in place of a byte dump when a parameter is shown.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class UploadPayloadBadTest : public UploadPayloadTest, public ::testing::WithParamInterface<BadCase> {};

// A bad or cut entry ends the list there: the entries before it are kept in order, it and everything
// after it are not read (nor read past the payload's end), and one log line says why.
TEST_P(UploadPayloadBadTest, EndsTheListAndKeepsTheEntriesBeforeIt) {
  std::string error;
  const auto parsed = ParseUploadPayload(GetParam().payload, &error);
  EXPECT_EQ(parsed.paths, GetParam().kept);
  EXPECT_TRUE(parsed.truncated);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(logs.size(), 1u);
}

// Each case names the entries kept: an over-long length (10000 or 261), a negative length other
// than -1, a missing end mark, a length cut to 2 bytes, text shorter than its length (5 units
// announced, 2 present), a lone surrogate, and an embedded NUL each stop the list at that entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadPayloadBadTest,
    ::testing::Values(
        BadCase{"length_10000", Cat({Entry(u"/a"), Length(10000), Bytes(64, 'x'), End()}), {"/a"}},
        BadCase{"length_261_first", Cat({Entry(std::u16string(261, u'x')), End()}), {}},
        BadCase{"length_261_third",
                Cat({Entry(u"/a"), Entry(u"/b"), Entry(std::u16string(261, u'x')), Entry(u"/c"), End()}),
                {"/a", "/b"}},
        BadCase{"length_minus_2", Cat({Entry(u"/a"), Length(-2), Entry(u"/b"), End()}), {"/a"}},
        BadCase{"empty", Bytes{}, {}},
        BadCase{"no_end_mark", Entry(u"/a"), {"/a"}},
        BadCase{"short_length", Cat({Entry(u"/a"), Bytes{0xFF, 0xFF}}), {"/a"}},
        BadCase{"text_cut_short", Cat({Length(5), Bytes{'/', 0, 'a', 0}}), {}},
        BadCase{"text_cut_short_second", Cat({Entry(u""), Length(5), Bytes{'/', 0, 'a', 0}}), {""}},
        BadCase{"lone_surrogate", Cat({Entry(u"/a"), Entry(std::u16string(1, char16_t(0xD800))), End()}), {"/a"}},
        BadCase{"nul_inside_path", Cat({Entry(std::u16string(u"/a\0b", 4)), Entry(u"/b"), End()}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty entry and a 260-unit entry are both within the limits, and a bare end mark is an empty
// list rather than a cut one; none of these log anything.
TEST_F(UploadPayloadTest, AcceptsTheLimits) {
  const auto parsed = ParseUploadPayload(Cat({Entry(u""), Entry(std::u16string(260, u'y')), End()}));
  EXPECT_FALSE(parsed.truncated);
  EXPECT_EQ(parsed.paths, (std::vector<std::string>{"", std::string(260, 'y')}));
  const auto none = ParseUploadPayload(End());
  EXPECT_FALSE(none.truncated);
  EXPECT_TRUE(none.paths.empty());
  EXPECT_TRUE(logs.empty());
}

}  // namespace
}  // namespace qv::handoff
