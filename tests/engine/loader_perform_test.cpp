// Perform's status handling and back-off against scripted answers of the service emulator; the waits
// are recorded instead of slept. WaitSeconds with an injected sleeper; cancelling a stalled transfer.
#include "tests/engine/loader_test_support.h"

#include <atomic>

#include "engine/service/quarvel_requests.h"

namespace {

using qvtest::Emulator;
using qvtest::LoaderTest;
using qvtest::MessageRecorder;

const char* kPath = "/api/get_downloader_version.php";

std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

class PerformTest : public LoaderTest {
 protected:
  Emulator emu;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
  }
  struct Outcome {
    bool ok = false;
    std::string error;
    std::string answer;
    std::size_t attempts = 0;
  };
  Outcome Run(const nlohmann::json& statuses, bool repeatLast) {
    emu.clearLog();
    emu.script({{"path", kPath}, {"statuses", statuses}, {"repeatLast", repeatLast}});
    qv::TCurlHandle h = qv::TFreeBrenmorLoader::NewCurl({});
    EXPECT_TRUE(h);
    Outcome out;
    qv::CurlCheck(qv::CurlSetOptStr(h.get(), CURLOPT_URL, "http://" + emu.apiHost() + kPath));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &AppendTo);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, static_cast<void*>(&out.answer));
    out.ok = qv::TFreeBrenmorLoader::Perform(h.get(), "id", 200, 200, out.error, &out.answer);
    out.attempts = emu.requests(kPath).size();
    return out;
  }
  // Each wait lies in [base, base + 9].
  void ExpectWaits(const std::vector<int>& bases) {
    auto waits = Waits();
    ASSERT_EQ(waits.size(), bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
      EXPECT_GE(waits[i], bases[i]) << "wait " << i;
      EXPECT_LE(waits[i], bases[i] + 9) << "wait " << i;
    }
  }
};

TEST_F(PerformTest, ServerErrorsThenSuccess) {
  const std::vector<int> bases = {10, 30, 60, 180};
  for (std::size_t k = 0; k <= bases.size(); ++k) {
    SCOPED_TRACE(k);
    waits_.clear();
    nlohmann::json statuses = nlohmann::json::array();
    for (std::size_t i = 0; i < k; ++i) statuses.push_back(i % 2 ? 502 : 500);
    auto out = Run(statuses, false);
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.attempts, k + 1);
    EXPECT_EQ(out.answer, "0.9.9");  // only the last answer's text
    ExpectWaits(std::vector<int>(bases.begin(), bases.begin() + static_cast<long>(k)));
  }
}

TEST_F(PerformTest, ServerErrorOnEveryAttemptGivesUpAfterElevenAttempts) {
  auto out = Run({500}, true);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.attempts, 11u);
  EXPECT_EQ(out.error, "The quarvel server is busy. Please, try again later.");
  ExpectWaits({10, 30, 60, 180, 300, 300, 300, 300, 300, 300});
}

TEST_F(PerformTest, GatewayTimeoutOnEveryAttemptGivesUpAfterSixAttempts) {
  auto out = Run({504}, true);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.attempts, 6u);
  EXPECT_EQ(out.error, "The quarvel server is busy. Please, try again later.");
  ExpectWaits({10, 30, 60, 300, 300});
}

TEST_F(PerformTest, OneCounterServesEveryRetriedStatus) {
  // Five 502 answers use the first five waits; the 504 that follows finds the counter past its table.
  auto out = Run({502, 502, 502, 502, 502, 504}, false);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.attempts, 6u);
  EXPECT_EQ(out.error, "The quarvel server is busy. Please, try again later.");
  ExpectWaits({10, 30, 60, 180, 300});
}

TEST_F(PerformTest, OtherStatusesFailAtOnceWithTheirText) {
  const std::pair<int, const char*> cases[] = {
      {404, "Unexpected HTTP response code: 404"},
      {407, "Unexpected HTTP response code: 407. Probably proxy server setup is incorrect."},
      {503, "Unexpected HTTP response code: 503"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    waits_.clear();
    auto out = Run({status}, false);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.attempts, 1u);
    EXPECT_EQ(out.error, text);
    EXPECT_TRUE(Waits().empty());
  }
  EXPECT_EQ(qv::HttpStatusText(407), "Unexpected HTTP response code: 407. Probably proxy server setup is incorrect.");
}

TEST_F(PerformTest, AClosingProgramDoesNotRetry) {
  qv::SetWaitFunction([](int) {
    qv::SetClosing(true);
    return false;
  });
  auto out = Run({500}, true);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.attempts, 1u);
}

TEST_F(PerformTest, EveryRequestCarriesTheUserAgent) {
  Run({}, false);
  auto log = emu.requests(kPath);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["User-Agent"],
            "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Quarvel/FileManager 0.9.9.206");
}

class WaitSecondsTest : public LoaderTest {};

TEST_F(WaitSecondsTest, SleepsInTenthsOfASecondUntilClosing) {
  std::vector<long long> steps;
  qv::SetSleepFunction([&](std::chrono::milliseconds ms) { steps.push_back(ms.count()); });
  EXPECT_TRUE(qv::WaitSeconds(3));
  EXPECT_EQ(steps, std::vector<long long>(30, 100));

  steps.clear();
  EXPECT_TRUE(qv::WaitSeconds(0));
  EXPECT_TRUE(qv::WaitSeconds(-5));
  EXPECT_TRUE(steps.empty());

  qv::SetSleepFunction([&](std::chrono::milliseconds ms) {
    steps.push_back(ms.count());
    if (steps.size() == 4) qv::SetClosing(true);
  });
  EXPECT_FALSE(qv::WaitSeconds(300));
  EXPECT_EQ(steps.size(), 4u);
}

class StallTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
  }
};

TEST_F(StallTest, TheClosingFlagCancelsAStalledRequest) {
  emu.script({{"path", "/api/get_download_info.php"}, {"stall", true}, {"stallMs", 60000}});
  auto loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
  loader->QueryFileInfo("abc12", "");
  ASSERT_TRUE(rec.PumpUntil([&] { return !emu.requests("/api/get_download_info.php").empty(); }));
  const auto start = std::chrono::steady_clock::now();
  qv::SetClosing(true);
  EXPECT_TRUE(qv::WaitLoaderThreads(std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  auto info = rec.AllOf(qv::KEL_FILE_INFO);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].fileInfo->Status, qv::fiStatusFailed);
  emu.releaseStalls();
}

}  // namespace
