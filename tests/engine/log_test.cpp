/*
 * Checks the log: the layout of a line, which categories are written, categories registered at run
 * time, LogFmt with arguments that do not fit the format, exception lines, whole lines from many
 * threads in one file, and where QVM_LOG_FILE and QVM_DEBUG_OUTPUT send lines. LogTest installs a
 * listener that records every written line with its category and removes it in TearDown.
 * TStderrInFile points standard error at a file so a test can read what the log printed there.
 * Each test sets an environment variable just around its Log calls and unsets it right after, so
 * later lines are unaffected.
 */
#include "engine/log/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/thread_id.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"

namespace {

// Standard error goes into a file while this lives; Text() gives it back and what was written there.
class TStderrInFile {
 public:
  // Flushes standard error first, so buffered output still reaches the old target. It keeps a
  // duplicate of the old descriptor to give back later. If open fails, standard error is left as
  // it was and Opened reports false.
  explicit TStderrInFile(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int to = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    opened_ = to >= 0;
    if (opened_) {
      ::dup2(to, STDERR_FILENO);
      ::close(to);
    }
  }
  ~TStderrInFile() { GiveBack(); }
  TStderrInFile(const TStderrInFile&) = delete;
  TStderrInFile& operator=(const TStderrInFile&) = delete;
  bool Opened() const { return opened_; }
  // Gives standard error back before reading, so everything written is flushed into the file and
  // later output goes to the old target again. The later GiveBack in the destructor then does
  // nothing.
  std::string Text() {
    GiveBack();
    return qvtest::ReadFile(path_);
  }

 private:
  // A negative saved_ means standard error was already given back, or that dup failed.
  void GiveBack() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
  bool opened_ = false;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    // The listener can be called from any thread that logs, so every access to lines_ takes the
    // lock.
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
  // The thread id is right-aligned to a width of four and grows when it has more digits (123456).
  // The category name is right-aligned to six characters ("WEB" becomes "   WEB"), longer names
  // stay as they are, and each line ends in CRLF.
  EXPECT_EQ(qv::FormatLogLine(1234, "WEB", "x"), "ThreadId = 1234, Type =   WEB: x\r\n");
  EXPECT_EQ(qv::FormatLogLine(7, "EVENT ", "y"), "ThreadId =    7, Type = EVENT : y\r\n");
  EXPECT_EQ(qv::FormatLogLine(123456, "CLIPBOARD", "z"), "ThreadId = 123456, Type = CLIPBOARD: z\r\n");
}

// Each row gives a category's name and whether it is written. EVENT's name carries a trailing
// space that fills its six characters.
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
  // A disabled category, an index past the known ones (300) and a negative index all write
  // nothing, so only the WEB line arrives.
  qv::Log(qv::LOG_HTML_ALG, "id", "hidden");
  qv::Log(300, "id", "hidden");
  qv::Log(-1, "id", "hidden");
  qv::Log(qv::LOG_WEB, "id", "x");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, qv::FormatLogLine(qv::CurrentThreadIdForLog(), "WEB", "x"));
  // The id in a line is the kernel thread id returned by gettid.
  EXPECT_EQ(qv::CurrentThreadIdForLog(), static_cast<int>(::gettid()));
}

TEST_F(LogTest, RegisteredCategoryTakesTheNextIndex) {
  // The table above lists 15 categories, so a new one gets an index of at least 15. The next
  // registration takes the next index, and a category registered as off is not written.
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
  // The expected text keeps the first %d, the %x and the extra %d as written, with the 2 where %s
  // stands, and the line is still written exactly once.
  qv::LogFmt(qv::LOG_WEB, "", "%d %s %x %d", {"a", 2});
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].second.find(": %d 2 %x %d\r\n"), std::string::npos);
}

TEST_F(LogTest, LogExceptionNamesTheClass) {
  // Exception lines go to LOG_EXCEPT as "Name = " followed by the class name and the what() text;
  // a standard class keeps its std:: prefix.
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
  // While set, the variable sends the lines to a file in a new folder; it is unset once every
  // thread has joined.
  setenv("QVM_LOG_FILE", path.c_str(), 1);
  std::vector<std::thread> threads;
  // Four threads each write 50 lines, which gives 200 in all. Every line must start with the
  // prefix and end in \r (getline drops the \n), so no write was split inside another line.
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
  // An unset variable and "0" print nothing, "1" prints the line to standard error, and any other
  // value is taken as the path of a file.
  const TCase cases[] = {
      {"not_asked", "", "", ""},
      {"switched_off", "0", "", ""},
      {"to_stderr", "1", expected, ""},
      {"to_a_file", debugFile, "", expected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case, so it holds only this case's line. In the cases that
    // do not write there, reading it is expected to give "".
    std::remove(debugFile.c_str());
    const std::string captured = folder + "/stderr-" + c.name + ".txt";
    // Standard error is pointed at the file before the variable is set, so any line printed there
    // is caught.
    TStderrInFile err(captured);
    ASSERT_TRUE(err.Opened());
    if (c.setting.empty())
      unsetenv("QVM_DEBUG_OUTPUT");
    else
      setenv("QVM_DEBUG_OUTPUT", c.setting.c_str(), 1);
    qv::Log(qv::LOG_WEB, "", "asked");
    // Unset straight after the call, so no later line follows this setting.
    unsetenv("QVM_DEBUG_OUTPUT");
    EXPECT_EQ(err.Text(), c.onStderr);
    EXPECT_EQ(qvtest::ReadFile(debugFile), c.inFile);
  }
}

// QVM_LOG_FILE and QVM_DEBUG_OUTPUT may come from another user (su -m and sudo -E keep them): a line is
// written only to a file of the user's own, never through a link, in a folder nobody else may change
// (a sticky one such as /tmp too, where nobody can take the user's file away); else it is refused once
// on standard error, and the line goes where it goes without the variable.
TEST_F(LogTest, FilesTheEnvironmentNamesAreWrittenOnlyWhereNobodyElseCanRedirectThem) {
  // victim stands for a file of root's; shared is made world-writable and sticky, as /tmp is.
  const std::string dir = qvtest::MakeTempDir("named"), shared = dir + "/shared", victim = dir + "/root-only";
  ASSERT_TRUE(qvtest::MakeFolder(shared, 01777));
  const std::string other = qvtest::UserText(qvtest::kOtherUid);
  struct TCase {
    const char* what;
    bool otherUser;
    std::function<std::string(const std::string& name)> plant;  // the path the variable names
    std::string why;                                            // a part of the refusal; "" = written
  };
  const TCase cases[] = {
      {"the other user's link in a sticky folder, to a file of root's", true,
       [&](const std::string& name) {
         const std::string link = shared + "/" + name;
         const char *l = link.c_str(), *v = victim.c_str();
         // The link to victim is made as the other user; writing through it would change root's
         // file, which the victim check below would catch.
         qvtest::PlantAsOtherUser([=] { return symlink(v, l); });
         return link;
       },
       "is a link, not a file; it is not used"},
      {"a file in a folder of the other user's", true,
       [&](const std::string& name) {
         const std::string folder = shared + "/theirs-" + name;
         const char* f = folder.c_str();
         qvtest::PlantAsOtherUser([=] { return mkdir(f, 0755); });
         return folder + "/log";
       },
       "which belongs to user " + other + "; it is not used"},
      {"a file the other user made in a sticky folder", true,
       [&](const std::string& name) {
         const std::string file = shared + "/" + name;
         const char* f = file.c_str();
         qvtest::PlantAsOtherUser([=] {
           // O_EXCL makes the other user the file's creator, and fchmod 0666 lets this user write
           // to it, so only its owner can be the reason for refusing it.
           const int fd = open(f, O_WRONLY | O_CREAT | O_EXCL, 0600);
           return fd >= 0 && fchmod(fd, 0666) == 0 && close(fd) == 0 ? 0 : 1;
         });
         return file;
       },
       "belongs to user " + other + ", not to this user"},
      {"the user's own file in a sticky folder", false, [&](const std::string& name) { return shared + "/" + name; },
       ""},
      {"the user's own folder", false, [&](const std::string& name) { return dir + "/" + name; }, ""},
  };
  // Both variables go through the same cases and the same checks.
  for (const char* variable : {"QVM_LOG_FILE", "QVM_DEBUG_OUTPUT"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(variable) + ": " + c.what);
      // The cases that need another user are skipped without root; the cases with the user's own
      // file still run.
      if (c.otherUser && !qvtest::CanActAsOtherUser()) {
        std::cout << "skipped without root (needs another user): " << c.what << "\n";
        continue;
      }
      // victim is written again in each round, so a write through a link from any earlier round
      // cannot hide.
      ASSERT_TRUE(qvtest::WriteFile(victim, "root's own\n", 0600));
      // The name joins the variable with the case's index (a pointer difference), so no two rounds
      // plant the same path.
      const std::string path = c.plant(std::string(variable) + "-" + std::to_string(&c - cases));
      // A failed assertion inside plant ends the test here instead of logging to a path that was
      // never planted.
      if (HasFailure()) return;
      const std::string before = qvtest::ReadFile(path);
      const std::string captured = dir + "/stderr.txt";
      TStderrInFile err(captured);
      ASSERT_TRUE(err.Opened());
      setenv(variable, path.c_str(), 1);
      // Two lines are logged, so the refusal can be shown to appear once rather than once for each
      // line.
      qv::Log(qv::LOG_WEB, "", "first");
      qv::Log(qv::LOG_WEB, "", "second");
      unsetenv(variable);
      const std::string said = err.Text();
      EXPECT_EQ(qvtest::ReadFile(victim), "root's own\n");
      if (c.why.empty()) {
        EXPECT_EQ(said, "");
        const std::string written = qvtest::ReadFile(path);
        EXPECT_NE(written.find("first"), std::string::npos) << written;
        EXPECT_NE(written.find("second"), std::string::npos) << written;
        continue;
      }
      // When the file is refused, it is left exactly as it was before the calls.
      EXPECT_EQ(qvtest::ReadFile(path), before);
      // Said once, with the variable and the reason.
      EXPECT_EQ(said.find(std::string(": ") + variable + ": "), said.rfind(std::string(": ") + variable + ": "))
          << said;
      EXPECT_NE(said.find(std::string(variable) + ": "), std::string::npos) << said;
      EXPECT_NE(said.find(c.why), std::string::npos) << said;
    }
  }
}

}  // namespace
