/*
 * Tests the FTP server list: reading its "name[ extra]<TAB>load" lines, merging each new page into
 * the list, forbidden names and speed settings from comma text, the choice of server, upload
 * counters, failure marks that expire and the per-second speed sampling. The fixture's list reads
 * the time from a lambda that returns now_, so a test moves the clock by changing now_ and calling
 * SecondTick. The comma-text helper the settings use is tested at the end.
 */
#include "engine/upload/ftp_server_list.h"

#include <gtest/gtest.h>

#include <clocale>

#include "engine/core/comma_text.h"
#include "engine/log/log.h"
#include "support/test_env.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// now_ is declared before list_, so it is set before the list is built; the lambda captures this,
// so it sees every later change of now_.
class FtpServerListTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
  TDateTime now_ = TDateTime{} + 1000h;
  TFtpServerList list_{[this] { return now_; }};
};

// The name runs to the first blank and the rest before the TAB is Extra. Blanks around the load
// are allowed: "\t 7 " gives 7. A rejected line gives no entry at all.
TEST(FtpServerLines, ParsesNameExtraAndLoad) {
  struct Case {
    const char* line;
    bool accepted;
    const char* name;
    const char* extra;
    int load;
  };
  const Case cases[] = {
      {"ftp7 12 more words\t35", true, "ftp7", "12 more words", 35},
      {"ftp1\t0", true, "ftp1", "", 0},
      {"127.0.0.1:2121\t 7 ", true, "127.0.0.1:2121", "", 7},
      {"ftp2 \t10", true, "ftp2", "", 10},
      {"ftp3 35", false, "", "", 0},             // no TAB
      {"ftp4\t-1", false, "", "", 0},            // negative load
      {"ftp5\tabc", false, "", "", 0},           // not a number
      {"ftp5\t", false, "", "", 0},              // no load
      {" ftp6\t3", false, "", "", 0},            // empty name
      {"user@evil/x\t3", false, "", "", 0},      // not a host name
      {"host:0\t3", false, "", "", 0},           // port out of range
      {"host:99999\t3", false, "", "", 0},
      {"-host\t3", false, "", "", 0},
  };
  for (const auto& c : cases) {
    auto lines = ParseFtpServerLines(c.line);
    // ASSERT stops at the first wrong count, so lines[0] is never read from an empty result.
    ASSERT_EQ(lines.size(), c.accepted ? 1u : 0u) << c.line;
    if (!c.accepted) continue;
    EXPECT_EQ(lines[0].Name, c.name) << c.line;
    EXPECT_EQ(lines[0].Extra, c.extra) << c.line;
    EXPECT_EQ(lines[0].Load, c.load) << c.line;
  }
}

// CRLF, a lone CR and LF all end a line, and a last line with no end still counts: four servers.
TEST(FtpServerLines, SplitsAtCrLfAndCr) {
  auto lines = ParseFtpServerLines("a\t1\r\nb\t2\rc\t3\nd\t4");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].Name, "d");
}

// A page with no acceptable line, whether garbage or empty, returns false and leaves the two
// earlier servers as they were.
TEST_F(FtpServerListTest, EmptyPageKeepsTheListAndReturnsFalse) {
  ASSERT_TRUE(list_.ServerInfoReceived("a\t10\nb\t20\n", "", ""));
  EXPECT_FALSE(list_.ServerInfoReceived("garbage\n", "", ""));
  EXPECT_FALSE(list_.ServerInfoReceived("", "", ""));
  ASSERT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.Items(1).Load, 20);
}

// A server missing from the new page stays while an upload still holds it, in its old place at
// index 0. b's load is updated and c is appended. After the release, the next page drops it.
TEST_F(FtpServerListTest, VanishedServerStaysWhileUploadsRun) {
  ASSERT_TRUE(list_.ServerInfoReceived("a\t10\nb\t20\n", "", ""));
  list_.AcquireServer("a");
  ASSERT_TRUE(list_.ServerInfoReceived("b\t25\nc\t5\n", "", ""));
  ASSERT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.Items(0).Name, "a");
  EXPECT_EQ(list_.Items(1).Load, 25);
  EXPECT_EQ(list_.Items(2).Name, "c");
  list_.ReleaseServer("a");
  ASSERT_TRUE(list_.ServerInfoReceived("b\t25\nc\t5\n", "", ""));
  ASSERT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.FindByName("a"), nullptr);
}

// Speed entries need "name:value". For ftp1 the first entry wins over ":99". For ftp3, "x", "-2"
// and "inf" are passed over until 77. ftp2 written with "=" stays unmeasured at -1.
TEST_F(FtpServerListTest, ForbiddenIgnoresCaseAndSpeedsAreReapplied) {
  ASSERT_TRUE(list_.ServerInfoReceived("ftp1\t10\nftp2\t20\nftp3\t0\n", "FTP2,\"other one\"",
                                       "ftp1:1234.5,ftp1:99,ftp2=300,ftp3:x,ftp3:-2,ftp3:inf,ftp3:77,"));
  EXPECT_FALSE(list_.FindByName("ftp1")->Forbidden);
  EXPECT_TRUE(list_.FindByName("ftp2")->Forbidden);
  EXPECT_DOUBLE_EQ(list_.FindByName("ftp1")->Speed, 1234.5);  // the first entry for a name counts
  EXPECT_DOUBLE_EQ(list_.FindByName("ftp2")->Speed, -1);      // the name must be followed by ":"
  EXPECT_DOUBLE_EQ(list_.FindByName("ftp3")->Speed, 77);  // unreadable entries are passed over
  // A page's speed settings overwrite a speed measured since, and an empty forbidden text clears
  // the flag.
  list_.FindByName("ftp1")->Speed = 9;                    // measured since
  ASSERT_TRUE(list_.ServerInfoReceived("ftp1\t10\n", "", "ftp1:1234.5,"));
  EXPECT_DOUBLE_EQ(list_.FindByName("ftp1")->Speed, 1234.5);
  EXPECT_FALSE(list_.FindByName("ftp1")->Forbidden);
}

TEST_F(FtpServerListTest, SpeedSettingIgnoresTheLocale) {
  // The name is copied at once, because a later setlocale call may overwrite the string it
  // returned.
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; "." must be read either way
  ASSERT_TRUE(list_.ServerInfoReceived("s\t1\n", "", "s:12.5,"));
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_DOUBLE_EQ(list_.FindByName("s")->Speed, 12.5);
}

// busy and failed hold names that are acquired and marked failed before choosing. An expected ""
// means no server qualifies.
struct ChooseCase {
  const char* name;
  const char* page;
  const char* forbidden;
  const char* speeds;
  bool random;
  bool useForbidden;
  std::vector<std::string> busy;  // acquired before choosing
  std::vector<std::string> failed;
  const char* expected;
};

class ChooseServerTest : public FtpServerListTest, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseServerTest, Picks) {
  const ChooseCase& c = GetParam();
  list_.ServerInfoReceived(c.page, c.forbidden, c.speeds);
  for (auto& b : c.busy) list_.AcquireServer(b);
  for (auto& f : c.failed) list_.MarkFailed(f);
  EXPECT_EQ(list_.ChooseServer(c.random, c.useForbidden), c.expected);
}

// In random mode the lowest load wins and speeds are ignored. In speed mode a, at 1000 with load
// 30, beats c at 500 with load 40 and b at 100 with load 20. A forbidden server is used only with
// the flag on and only when no allowed server is idle. "x\n" has no TAB, so the list is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseServerTest,
    ::testing::Values(
        ChooseCase{"EqualScoresLaterWins", "a\t10\nb\t50\nc\t10\n", "", "", true, false, {}, {}, "c"},
        ChooseCase{"EqualScoresLaterWinsSpeedMode", "a\t10\nb\t50\nc\t10\n", "", "", false, false, {}, {}, "c"},
        ChooseCase{"LowestLoadInRandomMode", "a\t30\nb\t20\nc\t40\n", "", "a:1000,", true, false, {}, {}, "b"},
        ChooseCase{"SpeedTimesFreeLoad", "a\t30\nb\t20\nc\t40\n", "", "a:1000,b:100,c:500,", false, false, {}, {},
                   "a"},
        ChooseCase{"UnmeasuredCountsAsBest", "a\t30\nb\t20\n", "", "a:1000,", false, false, {}, {}, "b"},
        ChooseCase{"BusyServerSkipped", "a\t10\nb\t90\n", "", "", true, false, {"a"}, {}, "b"},
        ChooseCase{"AllBusy", "a\t10\nb\t90\n", "", "", true, false, {"a", "b"}, {}, ""},
        ChooseCase{"FailedSkipped", "a\t10\nb\t90\n", "", "", true, false, {}, {"a"}, "b"},
        ChooseCase{"ForbiddenSkipped", "a\t10\nb\t90\n", "A", "", true, false, {}, {}, "b"},
        ChooseCase{"ForbiddenIdleButFlagOff", "a\t10\nb\t90\n", "a", "", true, false, {"b"}, {}, ""},
        ChooseCase{"ForbiddenUsedWithFlagOn", "a\t10\nb\t90\n", "a", "", true, true, {"b"}, {}, "a"},
        ChooseCase{"AllowedPreferredOverForbidden", "a\t10\nb\t90\n", "a", "", true, true, {}, {}, "b"},
        ChooseCase{"EmptyList", "x\n", "", "", true, false, {}, {}, ""}),
    [](const ::testing::TestParamInfo<ChooseCase>& info) { return std::string(info.param.name); });

// b, with load 90, is chosen over idle a, with load 0, while its count is -1.
TEST_F(FtpServerListTest, NegativeUploadCountWinsOverIdle) {
  std::vector<std::string> lines;
  SetLogListener([&](LogCategory category, const std::string& line) {
    if (category == LOG_UPLOAD) lines.push_back(line);
  });
  ASSERT_TRUE(list_.ServerInfoReceived("a\t0\nb\t90\n", "", ""));
  list_.AcquireServer("a");
  list_.ReleaseServer("a");  // back to 0: nothing to say
  EXPECT_TRUE(lines.empty());
  list_.ReleaseServer("b");  // -1: left negative until the next acquire
  EXPECT_EQ(list_.FindByName("b")->Uploads, -1);
  EXPECT_EQ(list_.ChooseServer(true, false), "b");
  list_.AcquireServer("b");
  EXPECT_EQ(list_.FindByName("b")->Uploads, 1);  // repaired to 0, then one more
  // The listener is removed before the test ends, so it never writes into the destroyed lines
  // vector.
  SetLogListener({});
  ASSERT_EQ(lines.size(), 2u);  // once when it went negative, once when it was repaired
  for (const auto& line : lines)
    EXPECT_NE(line.find(": FtpServerItem < 0 = -1 for FtpServer = b;\r\n"), std::string::npos) << line;
}

// At exactly fifteen minutes the mark still holds. One second later SecondTick clears it.
TEST_F(FtpServerListTest, FailureMarkExpiresAfterFifteenMinutes) {
  ASSERT_TRUE(list_.ServerInfoReceived("a\t10\n", "", ""));
  list_.MarkFailed("a");
  now_ += 15min;
  list_.SecondTick();
  EXPECT_EQ(list_.ChooseServer(true, false), "");
  now_ += 1s;
  list_.SecondTick();
  EXPECT_EQ(list_.ChooseServer(true, false), "a");
}

TEST_F(FtpServerListTest, SpeedOnlyAfterMoreThanTenSampledSeconds) {
  ASSERT_TRUE(list_.ServerInfoReceived("a\t10\n", "", ""));
  // No page is received after this, so the list is not rebuilt while a refers to its item.
  TFtpServerItem& a = *list_.FindByName("a");
  // Idle seconds leave empty slots; bytes arriving while idle wait for a second with an upload.
  list_.AddTraffic("a", 500);
  for (int i = 0; i < 5; ++i) list_.SecondTick();
  EXPECT_EQ(a.SecondBytes, 500);
  list_.AcquireServer("a");
  list_.AddTraffic("a", 500);  // the first sampled second holds 1000
  list_.SecondTick();
  for (int i = 0; i < 10; ++i) {
    list_.AddTraffic("a", 1000);
    list_.SecondTick();
  }
  EXPECT_DOUBLE_EQ(a.Speed, -1);  // 11 samples stored, but the mean is taken before the current one
  list_.AddTraffic("a", 4000);
  list_.SecondTick();
  EXPECT_DOUBLE_EQ(a.Speed, 1000);
  list_.SecondTick();
  EXPECT_DOUBLE_EQ(a.Speed, 1250);  // 12 seconds: 11 × 1000 + 4000
  // The mean covers the last 60 seconds: a full minute at 1000, then 59 seconds at 2000.
  auto seconds = [&](int count, std::int64_t bytes) {
    for (int i = 0; i < count; ++i) {
      list_.AddTraffic("a", bytes);
      list_.SecondTick();
    }
  };
  seconds(60, 1000);
  seconds(59, 2000);
  seconds(1, 2000);
  EXPECT_DOUBLE_EQ(a.Speed, (59 * 2000 + 1000) / 60.0);
  // This tick pushes the last 1000 out of the 60-second window, so the mean is 2000.
  seconds(1, 2000);
  EXPECT_DOUBLE_EQ(a.Speed, 2000);
}

// Lookups by name are exact: "A" does not reach "a", unlike forbidden names. Unknown names change
// nothing.
TEST_F(FtpServerListTest, UnknownNamesAreIgnored) {
  ASSERT_TRUE(list_.ServerInfoReceived("a\t10\n", "", ""));
  list_.AcquireServer("A");
  list_.MarkFailed("zz");
  list_.AddTraffic("zz", 5);
  EXPECT_EQ(list_.FindByName("a")->Uploads, 0);
  EXPECT_EQ(list_.ChooseServer(true, false), "a");
}

// Outside quotes a blank splits items just as a comma does, and "" inside quotes stands for one
// quote. A trailing comma adds an empty item, and empty text gives none. Join quotes items that
// hold a blank, a quote or a comma, so splitting the joined text gives the items back.
TEST(CommaText, SplitsAndJoinsLikeTheSettings) {
  EXPECT_EQ(SplitCommaText("a,b c,\"d e\",\"f\"\"g\""), (std::vector<std::string>{"a", "b", "c", "d e", "f\"g"}));
  EXPECT_EQ(SplitCommaText("x:1,y:2,"), (std::vector<std::string>{"x:1", "y:2", ""}));
  EXPECT_TRUE(SplitCommaText("").empty());
  const std::vector<std::string> items{"plain", "with blank", "q\"uote", "c,omma"};
  EXPECT_EQ(JoinCommaText(items), "plain,\"with blank\",\"q\"\"uote\",\"c,omma\"");
  EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items);
}

}  // namespace
}  // namespace qv
