#include "engine/log/trace.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/thread_id.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

// A trace window as the diagnostics window keeps it: it adopts every posted record.
struct FakeTraceWindow {
  std::vector<std::unique_ptr<qv::TMessageArg>> news;
  std::vector<std::pair<platform::UINT, std::unique_ptr<qv::TMessageArg>>> appends;
  platform::HWND hwnd = 0;

  FakeTraceWindow() {
    hwnd = platform::CreateWindow([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      std::unique_ptr<qv::TMessageArg> arg(reinterpret_cast<qv::TMessageArg*>(w));
      if (msg == qv::WM_TRACE_NEW)
        news.push_back(std::move(arg));
      else
        appends.emplace_back(msg, std::move(arg));
      return 0;
    });
  }
  ~FakeTraceWindow() {
    qv::SetTraceWindow(0);
    platform::DestroyWindow(hwnd);
  }
};

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
  void TearDown() override { qv::SetTraceWindow(0); }
};

TEST_F(TraceTest, WithoutWindowNothingHappens) {
  qv::SetTraceWindow(0);
  EXPECT_EQ(qv::NewTrace("abc", "Login"), qv::kNoTrace);
  qv::TraceText(qv::kNoTrace, "x");
  qv::MarkDownloadTrace(qv::kNoTrace, 1);
}

TEST_F(TraceTest, WorkerNeverWaitsAndRecordsArriveInOrderWithSecretsMasked) {
  FakeTraceWindow window;
  qv::SetTraceWindow(window.hwnd);
  qv::TTraceId seen = qv::kNoTrace;
  int workerId = 0;
  // Nobody pumps the window's queue while the worker runs: the calls must return all the same.
  std::thread worker([&] {
    workerId = qv::CurrentThreadIdForLog();
    seen = qv::NewTrace("s3.abc", "Login");
    qv::TraceHeaderOut(seen, "POST /en/login.php HTTP/1.1\r\nCookie: sid=topsecret\r\n");
    qv::TraceText(seen, "go=1&login=bob&password=hunter2");
    qv::TraceHeaderIn(seen, "HTTP/1.1 200 OK\r\nSet-Cookie: sid=newsecret; path=/\r\n");
    qv::TraceDataIn(seen, "<html>");
    qv::MarkDownloadTrace(seen, 1);
  });
  worker.join();
  platform::queue::PumpPending();
  ASSERT_EQ(window.news.size(), 1u);
  const auto& t = *window.news[0];
  EXPECT_NE(seen, qv::kNoTrace);
  EXPECT_EQ(t.Trace, seen);
  EXPECT_EQ(t.Text, "s3.abc");
  EXPECT_EQ(t.Title, "Login");
  EXPECT_EQ(t.ThreadId, workerId);
  EXPECT_GT(t.Time, 40000.0);
  ASSERT_EQ(window.appends.size(), 5u);
  EXPECT_EQ(window.appends[0].first, qv::WM_TRACE_HEADER_OUT);
  EXPECT_EQ(window.appends[1].first, qv::WM_TRACE_TEXT);
  EXPECT_EQ(window.appends[2].first, qv::WM_TRACE_HEADER_IN);
  EXPECT_EQ(window.appends[3].first, qv::WM_TRACE_DATA_IN);
  EXPECT_EQ(window.appends[4].first, qv::WM_TRACE_DOWNLOAD_FLAG);
  EXPECT_EQ(window.appends[4].second->Text, "1");
  for (const auto& [msg, arg] : window.appends) {
    EXPECT_EQ(arg->Trace, seen);
    EXPECT_EQ(arg->Text.find("topsecret"), std::string::npos);
    EXPECT_EQ(arg->Text.find("hunter2"), std::string::npos);
    EXPECT_EQ(arg->Text.find("newsecret"), std::string::npos);
  }
  EXPECT_EQ(window.appends[1].second->Text, "go=1&login=bob&password=****");
}

TEST_F(TraceTest, EveryTraceGetsItsOwnIdAlsoOnTheWindowsThread) {
  FakeTraceWindow window;
  qv::SetTraceWindow(window.hwnd);
  const qv::TTraceId a = qv::NewTrace("abc", "DOWNLOAD");
  const qv::TTraceId b = qv::NewTrace("abc", "DOWNLOAD");
  ASSERT_NE(a, qv::kNoTrace);
  EXPECT_NE(a, b);
  qv::TraceHeaderOut(a, "GET / HTTP/1.1\r\n");
  qv::TraceText(qv::kNoTrace, "lost");  // a request that began before the window: nothing to append to
  qv::MarkDownloadTrace(b, 0);
  platform::queue::PumpPending();
  ASSERT_EQ(window.appends.size(), 2u);
  EXPECT_EQ(window.appends[0].second->Trace, a);
  EXPECT_EQ(window.appends[1].first, qv::WM_TRACE_DOWNLOAD_FLAG);
  EXPECT_EQ(window.appends[1].second->Trace, b);
  EXPECT_EQ(window.appends[1].second->Text, "0");
  EXPECT_EQ(qv::TraceFromUserData(qv::TraceAsUserData(b)), b);
}

TEST_F(TraceTest, WindowGoneGivesNoTrace) {
  platform::HWND stale;
  {
    FakeTraceWindow window;
    stale = window.hwnd;
  }
  qv::SetTraceWindow(stale);
  std::thread worker([] { EXPECT_EQ(qv::NewTrace("abc", "Login"), qv::kNoTrace); });
  worker.join();
}

}  // namespace
