// The service emulator itself, spoken to over plain sockets: host dispatch, scripts, the proxy mode and
// the request log the other tests rely on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>

#include "engine/download/archive_check.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using qvtest::Emulator;

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
  Emulator emu;
};

// The first request carries no host argument and is answered as on the web host; "s3." in front of
// the web host is a server prefix and gets the same answer.
TEST_F(EmulatorTest, DispatchesOnTheHostHeader) {
  const std::string info = "/api/get_download_info.php?id=abc12&format=json";
  EXPECT_NE(emu.request("GET", info).body.find("\"name\":\"a.rar\""), std::string::npos);
  EXPECT_NE(emu.request("GET", info, {}, "s3." + emu.webHost()).body.find("a.rar"), std::string::npos);
  // The API host does not serve the web host's pages, and a host of two labels is no server prefix.
  EXPECT_EQ(emu.request("GET", info, {}, emu.apiHost()).status, 404);
  EXPECT_EQ(emu.request("GET", info, {}, "a.b." + emu.webHost()).status, 404);
  // The version endpoint lives on the API host and answers "0.9.9" by default.
  EXPECT_EQ(emu.request("GET", "/api/get_downloader_version.php", {}, emu.apiHost()).body, "0.9.9");

  // The log for a path keeps every request in order, 404s included: plain, s3 prefix, API host,
  // then the two-label prefix, recorded as unknown.
  auto log = emu.requests("/api/get_download_info.php");
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1]["hostKind"], "prefixed");
  EXPECT_EQ(log[1]["prefix"], "s3");
  EXPECT_EQ(log[3]["hostKind"], "unknown");
}

TEST_F(EmulatorTest, ScriptedStatusesRunInOrderThenTheNormalAnswer) {
  // A list of statuses is used one per request and then the endpoint answers normally, so the
  // fourth request gets 200.
  emu.script({{"path", "/api/get_downloader_version.php"}, {"statuses", {500, 502, 504}}});
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(emu.request("GET", "/api/get_downloader_version.php", {}, emu.apiHost()).status);
  EXPECT_EQ(seen, (std::vector<int>{500, 502, 504, 200}));

  // A single status repeats for every request that follows.
  emu.script({{"path", "/api/get_downloader_version.php"}, {"status", 503}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(emu.request("GET", "/api/get_downloader_version.php", {}, emu.apiHost()).status, 503);

  // A scripted body replaces the answer byte for byte, CR LF included.
  emu.script({{"path", "/api/get_downloader_version.php"}, {"body", "1.2.3\r\n"}});
  EXPECT_EQ(emu.request("GET", "/api/get_downloader_version.php", {}, emu.apiHost()).body, "1.2.3\r\n");
}

TEST_F(EmulatorTest, ProxyModeAsksForCredentials) {
  emu.configure({{"proxy", {{"requireAuth", true}, {"user", "pu"}, {"password", "pw"}}}});
  const std::string target = "http://" + emu.apiHost() + "/api/get_downloader_version.php";
  // An absolute address in the request is a proxy request, and without credentials it is answered
  // 407.
  EXPECT_EQ(emu.request("GET", target).status, 407);
  // Direct requests are not proxy requests and need no credentials.
  EXPECT_EQ(emu.request("GET", "/api/get_downloader_version.php", {}, emu.apiHost()).status, 200);
  auto log = emu.requests("/api/get_downloader_version.php");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0]["viaProxy"].get<bool>());
  EXPECT_EQ(log[0]["status"], 407);
  EXPECT_FALSE(log[1]["viaProxy"].get<bool>());
}

// A right password answers with a redirect link to the web host, a wrong one with the login form
// again; in both the logged body must not hold the password.
TEST_F(EmulatorTest, LoginSetsASessionAndTheLogMasksThePassword) {
  auto reply = emu.request("POST", "/en/login.php", "go=1&login=vexa&password=vexa");
  EXPECT_NE(reply.body.find("<a id=\"redirect\" href=\"http://" + emu.webHost() + "/"), std::string::npos);
  auto bad = emu.request("POST", "/en/login.php", "go=1&login=vexa&password=nope");
  EXPECT_EQ(bad.body.find("id=\"redirect\""), std::string::npos);
  EXPECT_NE(bad.body.find("<div class=\"login\">"), std::string::npos);
  for (const auto& entry : emu.requests("/en/login.php")) {
    EXPECT_EQ(entry["body"].get<std::string>().find("password=vexa"), std::string::npos);
    EXPECT_EQ(entry["body"].get<std::string>().find("password=nope"), std::string::npos);
  }
}

TEST_F(EmulatorTest, FreeWaitPageVariants) {
  // freeWaitSeconds chooses the page after the gateway: positive gives the wait page (class ipbg),
  // zero the download link at once, negative neither.
  emu.configure({{"files", {{{"id", "w1"}, {"freeWaitSeconds", 45}}, {{"id", "w2"}, {"freeWaitSeconds", 0}},
                            {{"id", "w3"}, {"freeWaitSeconds", -1}}}}});
  EXPECT_NE(emu.request("POST", "/files/w1", "gateway_result=1").body.find("class=\"ipbg\""), std::string::npos);
  EXPECT_NE(emu.request("POST", "/files/w2", "gateway_result=1").body.find("id=\"download_url\""), std::string::npos);
  auto none = emu.request("POST", "/files/w3", "gateway_result=1").body;
  EXPECT_EQ(none.find("ipbg"), std::string::npos);
  EXPECT_EQ(none.find("download_url"), std::string::npos);
}

TEST_F(EmulatorTest, APortInUseIsRefusedWithItsReason) {
  // A second emulator asked for the first one's port ends at start and says why, instead of sharing
  // the port and answering half of the requests.
  try {
    // The constructor throws when the port is taken; reaching FAIL means the second emulator
    // started anyway.
    Emulator second(Emulator::DefaultConfig(), {"--port", std::to_string(emu.port())});
    FAIL() << "a second emulator listened on port " << second.port();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(emu.port()) + ": the port is in use"),
              std::string::npos)
        << e.what();
  }
  // The first emulator is untouched by the refused start and still answers.
  EXPECT_EQ(emu.request("GET", "/api/get_downloader_version.php", {}, emu.apiHost()).status, 200);
}

TEST_F(EmulatorTest, TheRateSettingSlowsEveryDownloadConnection) {
  // 100K: 102,400 bytes a second, so the 100,000 bytes of big9 take most of a second.
  Emulator slow(Emulator::DefaultConfig(), {"--rate", "100K"});
  const auto start = std::chrono::steady_clock::now();
  const auto reply = slow.request("GET", "/get/big9/big.bin", {}, "dl1." + slow.webHost());
  // The 600 ms bound sits below the expected 100,000 / 102,400 ≈ 0.98 s, and the body must match
  // that of the unthrottled emulator.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, emu.request("GET", "/get/big9/big.bin", {}, "dl1." + emu.webHost()).body);

  // A rate without a number, a negative one, the unit G and a bare unit are all refused at start.
  for (const char* bad : {"fast", "-5", "10G", "K"})
    EXPECT_THROW(Emulator(Emulator::DefaultConfig(), {"--rate", bad}), std::runtime_error) << bad;
}

// The RAR blocks of an archive, each head's CRC checked, and each stored member's data against the CRC
// its head names: what an archiver checks before it extracts.
struct RarWalk {
  // `members` counts file heads (type 0x74), `ended` is set at the end block (type 0x7B), and
  // `problem` stays empty when every check passes.
  int members = 0;
  bool ended = false;
  std::string problem;
};

// Reads a little-endian 16-bit value; it does not check bounds, so WalkRar checks the head size
// before reading.
std::uint32_t U16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }
// zlib CRC-32 of `n` bytes from `at`, started from 0.
std::uint32_t Crc(const std::string& b, std::size_t at, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data() + at), static_cast<uInt>(n)));
}

RarWalk WalkRar(const std::string& b) {
  RarWalk walk;
  // The comma expression sets the problem and then returns the walk, as in every early return
  // below.
  if (b.compare(0, 7, std::string("Rar!\x1A\x07\x00", 7)) != 0) return walk.problem = "no marker", walk;
  std::size_t at = 7;
  while (at < b.size() && !walk.ended) {
    // Each head needs its seven fixed bytes: CRC (0-1), type (2), flags (3-4), head size (5-6).
    if (b.size() - at < 7) return walk.problem = "a head cut short", walk;
    const unsigned type = static_cast<unsigned char>(b[at + 2]);
    const std::uint32_t flags = U16(b, at + 3), headSize = U16(b, at + 5);
    if (headSize < 7 || at + headSize > b.size()) return walk.problem = "a head past the end", walk;
    // The stored head CRC is the low 16 bits of the CRC-32 of the head from its type byte on.
    if ((Crc(b, at + 2, headSize - 2) & 0xFFFF) != U16(b, at)) return walk.problem = "a head's CRC", walk;
    std::size_t data = 0;
    // Flag 0x8000 means a 32-bit added size follows the fixed part; it is the length of data to
    // skip after the head.
    if (flags & 0x8000) data = U32(b, at + 7);
    if (type == 0x74) {
      ++walk.members;
      // In a file head byte 25 is the method (0x30 is store), 11 the unpacked size and 16 the data
      // CRC; a stored member's packed and unpacked sizes must be equal.
      if (b[at + 25] != 0x30) return walk.problem = "a member that is not stored", walk;
      if (U32(b, at + 11) != data) return walk.problem = "packed and unpacked sizes differ", walk;
      if (at + headSize + data > b.size()) return walk.problem = "member data past the end", walk;
      if (Crc(b, at + headSize, data) != U32(b, at + 16)) return walk.problem = "a member's data CRC", walk;
    }
    if (type == 0x7B) walk.ended = true;
    // The next block starts after the head and its data; the loop stops after the end block, and
    // any bytes left over are a problem.
    at += headSize + data;
  }
  if (at != b.size()) walk.problem = "bytes after the end block";
  return walk;
}

TEST_F(EmulatorTest, TheDemoArchiveIsARealRarArchive) {
  std::ifstream in(QVM_SOURCE_DIR "/tools/service-emulator/demo.json");
  Emulator demo(nlohmann::json::parse(in));
  const auto info = demo.request("GET", "/api/get_download_info.php?id=demo1&format=json");
  // The demo configuration names a 2,500,000-byte file, and the download must deliver exactly that
  // many bytes.
  EXPECT_NE(info.body.find("\"size\":\"2500000\""), std::string::npos) << info.body;
  const auto reply = demo.request("GET", "/get/demo1/holiday-photos.rar", {}, "dl1." + demo.webHost());
  ASSERT_EQ(reply.status, 200);
  ASSERT_EQ(reply.body.size(), 2500000u);

  const RarWalk walk = WalkRar(reply.body);
  EXPECT_EQ(walk.problem, "");
  EXPECT_TRUE(walk.ended);
  EXPECT_GE(walk.members, 2);

  // The program's archive check walks it to its end; cut short, it is damaged.
  const std::string folder = qvtest::MakeTempDir("rar");
  qvtest::WriteFile(folder + "/whole.rar", reply.body);
  qvtest::WriteFile(folder + "/cut.rar", reply.body.substr(0, reply.body.size() - 1000));
  // TestRar accepts the whole archive and calls the copy missing its last 1000 bytes damaged.
  EXPECT_EQ(qv::TestRar(folder + "/whole.rar"), qv::rarGood);
  EXPECT_EQ(qv::TestRar(folder + "/cut.rar"), qv::rarDamaged);
}

}  // namespace
