#include "engine/log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/thread_id.h"
#include "support/test_env.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    qv::SetLogListener([this](qv::LogCategory category, const std::string& line) {
      std::lock_guard g(lock_);
      lines_.push_back({category, line});
    });
  }
  void TearDown() override { qv::SetLogListener({}); }
  std::vector<std::pair<qv::LogCategory, std::string>> Lines() {
    std::lock_guard g(lock_);
    return lines_;
  }
  std::mutex lock_;
  std::vector<std::pair<qv::LogCategory, std::string>> lines_;
};

TEST_F(LogTest, LineFormat) {
  EXPECT_EQ(qv::FormatLogLine(1234, "WEB", "x"), "ThreadId = 1234, Type =   WEB: x\r\n");
  EXPECT_EQ(qv::FormatLogLine(7, "EVENT ", "y"), "ThreadId =    7, Type = EVENT : y\r\n");
  EXPECT_EQ(qv::FormatLogLine(123456, "CLIPBOARD", "z"), "ThreadId = 123456, Type = CLIPBOARD: z\r\n");
}

TEST_F(LogTest, CategoriesAndTheirFixedBits) {
  const struct {
    qv::LogCategory category;
    const char* name;
    bool on;
  } table[] = {{qv::LOG_SYS, "SYS", true},          {qv::LOG_HTML_ALG, "HTML-ALG", false},
               {qv::LOG_WEB, "WEB", true},          {qv::LOG_TRACE, "TRACE", true},
               {qv::LOG_THREAD, "THREAD", true},    {qv::LOG_EVENT, "EVENT ", true},
               {qv::LOG_EXCEPT, "EXCEPT", true},    {qv::LOG_NEWSEG, "NEWSEG", true},
               {qv::LOG_ALG, "ALG", false},         {qv::LOG_CLIPBOARD, "CLIPBOARD", false},
               {qv::LOG_REST, "REST", false},       {qv::LOG_INDICATOR, "INDICATOR", false},
               {qv::LOG_OPTION, "OPTION", false},   {qv::LOG_TESTCONN, "TESTCONN", false},
               {qv::LOG_UPLOAD, "UPLOAD", true}};
  for (const auto& c : table) {
    EXPECT_EQ(qv::LogCategoryName(c.category), c.name);
    EXPECT_EQ(qv::IsLogEnabled(c.category), c.on) << c.name;
  }
}

TEST_F(LogTest, WritesOnlyEnabledKnownCategories) {
  qv::Log(qv::LOG_HTML_ALG, "id", "hidden");
  qv::Log(300, "id", "hidden");
  qv::Log(-1, "id", "hidden");
  qv::Log(qv::LOG_WEB, "id", "x");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, qv::FormatLogLine(qv::CurrentThreadIdForLog(), "WEB", "x"));
  EXPECT_EQ(qv::CurrentThreadIdForLog(), static_cast<int>(::gettid()));
}

TEST_F(LogTest, RegisteredCategoryTakesTheNextIndex) {
  const auto on = qv::RegisterLogType("EXTRA", true);
  const auto off = qv::RegisterLogType("QUIET", false);
  EXPECT_GE(on, 15);
  EXPECT_FALSE(qv::LogCategoryName(on - 1).empty());  // no index is skipped
  EXPECT_EQ(off, on + 1);
  qv::Log(off, "", "no");
  qv::LogFmt(on, "", "n=%d", {5});
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].second.find("Type = EXTRA: n=5\r\n"), std::string::npos);
}

TEST_F(LogTest, LogFmtNeverCrashesOnMismatch) {
  qv::LogFmt(qv::LOG_WEB, "", "%d %s %x %d", {"a", 2});
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].second.find(": %d 2 %x %d\r\n"), std::string::npos);
}

TEST_F(LogTest, LogExceptionNamesTheClass) {
  qv::LogException("id", qv::ECurlError(7, "Curl error 7: Couldn't connect to server"));
  qv::LogException("id", std::out_of_range("index"));
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, qv::LOG_EXCEPT);
  EXPECT_NE(lines[0].second.find("Type = EXCEPT: Name = ECurlError: Curl error 7: Couldn't connect to server\r\n"),
            std::string::npos);
  EXPECT_NE(lines[1].second.find("Name = std::out_of_range: index"), std::string::npos);
}

TEST_F(LogTest, FileGetsWholeLinesFromManyThreads) {
  const std::string path = qvtest::MakeTempDir("log") + "/qvm.log";
  setenv("QVM_LOG_FILE", path.c_str(), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) qv::LogFmt(qv::LOG_THREAD, "", "thread %d line %d", {t, i});
    });
  for (auto& th : threads) th.join();
  unsetenv("QVM_LOG_FILE");
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.rfind("ThreadId = ", 0), 0u) << line;
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
  }
  EXPECT_EQ(count, 200);
}

TEST_F(LogTest, LinesReachTheTerminalOnlyWhenDebugOutputIsAskedFor) {
  // The program's log lines are debug output: a terminal shows them only when QVM_DEBUG_OUTPUT asks
  // (1: standard error, else a file).
  const std::string folder = qvtest::MakeTempDir("debug");
  const std::string debugFile = folder + "/debug.txt";
  const std::string expected = qv::FormatLogLine(qv::CurrentThreadIdForLog(), "WEB", "asked");
  struct TCase {
    const char* name;
    std::string setting;
    std::string onStderr;
    std::string inFile;
  };
  const TCase cases[] = {
      {"not_asked", "", "", ""},
      {"switched_off", "0", "", ""},
      {"to_stderr", "1", expected, ""},
      {"to_a_file", debugFile, "", expected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(debugFile.c_str());
    const std::string captured = folder + "/stderr-" + c.name + ".txt";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int to = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(to, 0);
    ::dup2(to, STDERR_FILENO);
    ::close(to);
    if (c.setting.empty())
      unsetenv("QVM_DEBUG_OUTPUT");
    else
      setenv("QVM_DEBUG_OUTPUT", c.setting.c_str(), 1);
    qv::Log(qv::LOG_WEB, "", "asked");
    unsetenv("QVM_DEBUG_OUTPUT");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::ifstream err(captured, std::ios::binary), file(debugFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), c.onStderr);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.inFile);
  }
}

}  // namespace
