/*
 * Checks the links payload format: NewLinksPayload, AppendLinkRecord and SetLinksPayloadFlag build
 * the bytes, and ParseLinksPayload reads them back into LinksPayloadContent. The layout is a
 * little-endian int32 count, an int32 flag, then per record a link, a referrer and a third string,
 * each ending in NUL. Header and Cat build the expected bytes by hand. The fixture gathers every
 * hand-off log line in logs so that tests can count what the parser reported.
 */
#include "handoff/linkbatch/links_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff/linkbatch/handoff_protocol.h"
#include "support/test_env.h"

namespace qv::handoff {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Writes count, then flag, as 4 little-endian bytes each. Each value is cast to unsigned first, so
// a count of -1 becomes FF FF FF FF without shifting a signed value.
Bytes Header(std::int32_t count, std::int32_t flag) {
  Bytes out(8);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> (8 * i));
    out[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(flag) >> (8 * i));
  }
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class LinksPayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    // Stores each log line. TearDown resets the sink because this lambda holds this, which dies
    // with the fixture.
    SetHandoffLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override { SetHandoffLogSink({}); }
  std::vector<std::string> logs;
};

TEST_F(LinksPayloadTest, BuildsExactBytes) {
  auto payload = NewLinksPayload();
  EXPECT_EQ(payload, Header(0, 0));
  ASSERT_TRUE(AppendLinkRecord(payload, "http://h/files/a", "http://page", "x"));
  ASSERT_TRUE(AppendLinkRecord(payload, "", "", ""));  // a record of absent strings is three NULs
  SetLinksPayloadFlag(payload, 1);
  const Bytes expected = Cat({Header(2, 1), B(std::string("http://h/files/a\0http://page\0x\0", 31)), Bytes(3, 0)});
  EXPECT_EQ(payload, expected);
  // The first record is 16 + 11 + 1 characters plus 3 NULs, and the empty record is 3 NULs, so the
  // total is 8 + 31 + 3 = 42 bytes.
  EXPECT_EQ(payload.size(), 8u + (16 + 11 + 1 + 3) + 3);
  EXPECT_EQ(LinksPayloadCount(payload), 2);
}

TEST_F(LinksPayloadTest, RefusesRecordsThatWouldBreakTheLayout) {
  auto payload = NewLinksPayload();
  ASSERT_TRUE(AppendLinkRecord(payload, "a", "", ""));
  const Bytes before = payload;
  // An embedded NUL would split the link into two strings and shift every later field. A link of
  // kMaxPayloadBytes is over the cap. Both refusals must leave the earlier bytes untouched.
  EXPECT_FALSE(AppendLinkRecord(payload, std::string_view("a\0b", 3), "", ""));
  EXPECT_FALSE(AppendLinkRecord(payload, std::string(kMaxPayloadBytes, 'x'), "", ""));
  EXPECT_EQ(payload, before);
}

struct ParseCase {
  const char* name;
  Bytes payload;
  std::int32_t count;
  std::int32_t flag;
  std::vector<std::string> links;
  std::string referrer;
  bool truncated;
  // Records skipped because their link is not UTF-8. They are still counted in the header's count
  // but do not appear in links.
  std::size_t dropped;
};

class LinksPayloadParseTest : public LinksPayloadTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(LinksPayloadParseTest, Parses) {
  const auto& c = GetParam();
  const auto content = ParseLinksPayload(c.payload);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->count, c.count);
  EXPECT_EQ(content->flag, c.flag);
  EXPECT_EQ(content->links, c.links);
  EXPECT_EQ(content->referrer, c.referrer);
  EXPECT_EQ(content->truncated, c.truncated);
  EXPECT_EQ(content->droppedRecords, c.dropped);
  // In every case here, Ask() is true exactly when the flag is 0.
  EXPECT_EQ(content->Ask(), c.flag == 0);
}

// kRec1 has no referrer and the third text t1, kRec2 has the referrer ref2, and kRec3 is all
// empty.
const std::string kRec1("l1\0\0t1\0", 7);
const std::string kRec2("l2\0ref2\0\0", 9);
const std::string kRec3("l3\0\0\0", 5);

// The header count comes back as written, even when it is negative or larger than the records
// present. Reading stops after count records. truncated is set only when the data ends before
// count records are complete: count_above_records claims 1000000 and holds one record.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinksPayloadParseTest,
    ::testing::Values(
        ParseCase{"empty", Header(0, 0), 0, 0, {}, "", false, 0},
        ParseCase{"negative_count_reads_nothing", Cat({Header(-1, 1), B(kRec1)}), -1, 1, {}, "", false, 0},
        // Only the second record has a referrer: it applies to the whole batch.
        ParseCase{"referrer_of_one_record", Cat({Header(3, 1), B(kRec1 + kRec2 + kRec3)}), 3, 1,
                  {"l1", "l2", "l3"}, "ref2", false, 0},
        ParseCase{"last_referrer_wins", Cat({Header(2, 0), B(std::string("a\0r1\0\0b\0r2\0\0", 12))}), 2, 0,
                  {"a", "b"}, "r2", false, 0},
        // Cut anywhere in the second record: only the first link, however much of the second arrived.
        // (The cut payloads carry their NUL bytes by their lengths.)
        ParseCase{"cut_in_second_link", Cat({Header(3, 0), B(kRec1 + "l2")}), 3, 0, {"l1"}, "", true, 0},
        ParseCase{"cut_right_after_second_link", Cat({Header(3, 0), B(kRec1 + std::string("l2\0", 3))}), 3, 0,
                  {"l1"}, "", true, 0},
        ParseCase{"cut_in_second_referrer", Cat({Header(3, 0), B(kRec1 + std::string("l2\0re", 5))}), 3, 0,
                  {"l1"}, "", true, 0},
        ParseCase{"cut_right_after_second_referrer", Cat({Header(3, 0), B(kRec1 + std::string("l2\0ref\0", 7))}),
                  3, 0, {"l1"}, "", true, 0},
        ParseCase{"cut_in_second_third_string", Cat({Header(3, 0), B(kRec1 + std::string("l2\0ref\0t", 8))}), 3, 0,
                  {"l1"}, "", true, 0},
        ParseCase{"count_above_records", Cat({Header(1000000, 0), B(kRec1)}), 1000000, 0, {"l1"}, "", true, 0},
        ParseCase{"records_beyond_count_ignored", Cat({Header(1, 0), B(kRec1 + kRec2)}), 1, 0, {"l1"}, "", false, 0},
        ParseCase{"utf8_kept", Cat({Header(1, 1), B(std::string("http://h/files/\xD0\xB6\0\xE2\x82\xAC\0\0", 23))}), 1, 1,
                  {"http://h/files/\xD0\xB6"}, "\xE2\x82\xAC", false, 0},
        // Bytes that are not UTF-8: a link drops its whole record, a referrer is ignored; the rest goes on.
        ParseCase{"non_utf8_link_dropped", Cat({Header(2, 1), B(std::string("bad\xFF\0r\0\0ok\0\0\0", 13))}), 2, 1,
                  {"ok"}, "", false, 1},
        ParseCase{"non_utf8_referrer_ignored", Cat({Header(1, 1), B(std::string("ok\0\xC0\xAF\0\0", 7))}), 1, 1,
                  {"ok"}, "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Seven bytes are one short of the header, so there is no result, error is filled, and a line is
// logged.
TEST_F(LinksPayloadTest, HeaderMissingIsDroppedWithALogLine) {
  std::string error;
  EXPECT_FALSE(ParseLinksPayload(Bytes(7, 0), &error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(logs.empty());
}

TEST_F(LinksPayloadTest, DroppedRecordsAreLogged) {
  // The second record ends after l2 and its NUL, so one line is logged for the bad first link and
  // one for the cut second record.
  ParseLinksPayload(Cat({Header(2, 1), B(std::string("bad\xFF\0\0\0l2\0", 10))}));
  EXPECT_EQ(logs.size(), 2u);  // the bad link, then the cut second record
}

TEST_F(LinksPayloadTest, JoinsLinksWithCrLf) {
  LinksPayloadContent content;
  content.links = {"a", "b"};
  // Every link is followed by CR LF, including the last one.
  EXPECT_EQ(content.JoinedLinks(), "a\r\nb\r\n");
}

}  // namespace
}  // namespace qv::handoff
