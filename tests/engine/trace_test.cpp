#include "engine/log/trace.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/thread_id.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

// A trace window as the diagnostics window keeps it: it owns the entries and appends what arrives.
struct FakeTraceWindow {
  std::vector<std::unique_ptr<qv::TTraceData>> traces;
  std::vector<std::pair<platform::UINT, std::string>> appends;
  platform::HWND hwnd = 0;

  FakeTraceWindow() {
    hwnd = platform::CreateWindow([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      auto* arg = reinterpret_cast<qv::TMessageArg*>(w);
      if (msg == qv::WM_TRACE_NEW) {
        auto t = std::make_unique<qv::TTraceData>();
        t->Id = arg->Text;
        t->Title = arg->Title;
        t->ThreadId = arg->ThreadId;
        t->Time = arg->Time;
        traces.push_back(std::move(t));
        return reinterpret_cast<platform::LRESULT>(traces.back().get());
      }
      if (msg >= qv::WM_TRACE_HEADER_IN && msg <= qv::WM_TRACE_TEXT) {
        EXPECT_NE(arg->Trace, nullptr);
        appends.emplace_back(msg, arg->Text);
        if (msg == qv::WM_TRACE_HEADER_OUT) arg->Trace->HeaderOut += arg->Text;
      }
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
  EXPECT_EQ(qv::NewTrace("abc", "Login"), nullptr);
  qv::TraceText(nullptr, "x");
  qv::MarkDownloadTrace(nullptr, 1);
}

TEST_F(TraceTest, WorkerSendsInOrderWithSecretsMasked) {
  FakeTraceWindow window;
  qv::SetTraceWindow(window.hwnd);
  std::atomic<bool> done{false};
  qv::TTraceData* seen = nullptr;
  int workerId = 0;
  std::thread worker([&] {
    workerId = qv::CurrentThreadIdForLog();
    seen = qv::NewTrace("s3.abc", "Login");
    qv::TraceHeaderOut(seen, "POST /en/login.php HTTP/1.1\r\nCookie: sid=topsecret\r\n");
    qv::TraceText(seen, "go=1&login=bob&password=hunter2");
    qv::TraceHeaderIn(seen, "HTTP/1.1 200 OK\r\nSet-Cookie: sid=newsecret; path=/\r\n");
    qv::TraceDataIn(seen, "<html>");
    qv::MarkDownloadTrace(seen, 1);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done && std::chrono::steady_clock::now() < deadline) platform::queue::PumpOnce(20ms);
  worker.join();
  ASSERT_EQ(window.traces.size(), 1u);
  const auto& t = *window.traces[0];
  EXPECT_EQ(seen, &t);
  EXPECT_EQ(t.Id, "s3.abc");
  EXPECT_EQ(t.Title, "Login");
  EXPECT_EQ(t.ThreadId, workerId);
  EXPECT_GT(t.Time, 40000.0);
  EXPECT_EQ(t.Download.load(), 1);
  ASSERT_EQ(window.appends.size(), 4u);
  EXPECT_EQ(window.appends[0].first, qv::WM_TRACE_HEADER_OUT);
  EXPECT_EQ(window.appends[1].first, qv::WM_TRACE_TEXT);
  EXPECT_EQ(window.appends[2].first, qv::WM_TRACE_HEADER_IN);
  EXPECT_EQ(window.appends[3].first, qv::WM_TRACE_DATA_IN);
  for (const auto& [msg, text] : window.appends) {
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("newsecret"), std::string::npos);
  }
  EXPECT_EQ(window.appends[1].second, "go=1&login=bob&password=****");
}

TEST_F(TraceTest, OwnerThreadCallsDirectly) {
  FakeTraceWindow window;
  qv::SetTraceWindow(window.hwnd);
  auto* t = qv::NewTrace("abc", "DOWNLOAD");
  ASSERT_NE(t, nullptr);
  qv::TraceHeaderOut(t, "GET / HTTP/1.1\r\n");
  EXPECT_EQ(t->HeaderOut, "GET / HTTP/1.1\r\n");
}

TEST_F(TraceTest, WindowGoneGivesNull) {
  platform::HWND stale;
  {
    FakeTraceWindow window;
    stale = window.hwnd;
  }
  qv::SetTraceWindow(stale);
  std::thread worker([] { EXPECT_EQ(qv::NewTrace("abc", "Login"), nullptr); });
  worker.join();
}

}  // namespace
