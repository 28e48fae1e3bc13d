/*
 * Implements the categorised debug log. A fixed-size table holds each category's name and on/off
 * bit behind a shared mutex. Log masks secrets in each enabled line, then posts it to the log
 * window, writes it to the debug output, appends it to the QVM_LOG_FILE file and hands it to the
 * listener, in that order. The table, the window and the listener live in heap objects that are
 * never freed.
 */
#include "engine/log/log.h"

#include "engine/core/date_time.h"
#include <atomic>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include "engine/core/errors.h"
#include "engine/core/text_file.h"
#include "engine/log/mask_secrets.h"
#include "engine/core/thread_id.h"
#include "platform/debug_output.h"
#include "platform/env.h"

namespace qv {
namespace {

// Fixed capacity, so the arrays never reallocate. RegisterLogType stops at this count.
constexpr int kMaxCategories = 256;

struct CategoryTable {
  // Readers take the mutex shared, so concurrent Log calls checking their category do not block
  // each other.
  std::shared_mutex lock;
  std::array<std::string, kMaxCategories> names;
  std::array<bool, kMaxCategories> enabled{};
  // The number of registered categories. Indexes from here up to 255 read as unknown.
  int count = 0;

  CategoryTable() {
    // Fixed order: the LOG_ constants of the header are these indexes.
    static constexpr struct {
      const char* name;
      bool on;
    } kBuiltIn[] = {{"SYS", true},        {"HTML-ALG", false}, {"WEB", true},       {"TRACE", true},
                    {"THREAD", true},     {"EVENT ", true},    {"EXCEPT", true},    {"NEWSEG", true},
                    {"ALG", false},       {"CLIPBOARD", false}, {"REST", false},    {"INDICATOR", false},
                    {"OPTION", false},    {"TESTCONN", false}, {"UPLOAD", true}};
    for (const auto& c : kBuiltIn) {
      names[static_cast<std::size_t>(count)] = c.name;
      enabled[static_cast<std::size_t>(count)] = c.on;
      ++count;
    }
  }
};

// Never destroyed: worker threads may log while the process ends.
CategoryTable& Categories() {
  static auto* table = new CategoryTable;
  return *table;
}

std::mutex& ListenerLock() {
  static auto* m = new std::mutex;
  return *m;
}
// Guarded by ListenerLock. Log works on a copy.
LogListener& Listener() {
  static auto* l = new LogListener;
  return *l;
}

struct LogWindow {
  std::atomic<platform::HWND> Window{0};
  std::atomic<platform::UINT> Message{0};
};
LogWindow& TheLogWindow() {
  static auto* w = new LogWindow;
  return *w;
}

// The line's file identifier travels only to the log window.
void PostToLogWindow(LogCategory category, std::string_view id, const std::string& text) {
  auto& w = TheLogWindow();
  const platform::HWND window = w.Window.load();
  if (!window) return;
  auto entry = std::make_unique<TLogEntry>();
  entry->Time = NowAsDateTime();
  entry->ThreadId = CurrentThreadIdForLog();
  entry->Category = category;
  entry->Id = std::string(id);
  entry->Text = text;
  platform::PostRecord(window, w.Message.load(), std::move(entry));
}

void AppendToLogFile(const std::string& line) {
  // The variable is read for every line, so a change takes effect at the next line.
  const char* path = std::getenv("QVM_LOG_FILE");
  if (!path || !*path) return;
  // Opened per line with O_APPEND: each line is one write, so lines of several threads and processes
  // never interleave, and a log file removed by the user is simply made again.
  // Only in a folder nobody else may change and never through a link: the variable may come from
  // another user (su -m and sudo -E keep it).
  int fd = -1;
  try {
    fd = platform::OpenAppendFile(path, "set QVM_LOG_FILE to a file in a folder of your own");
  } catch (const std::exception& e) {
    // A refused path is reported once, fd stays -1, and this line goes to no file.
    platform::ReportRefusalOnce("QVM_LOG_FILE", e.what());
  }
  if (fd < 0) return;
  WriteAll(fd, line);
  ::close(fd);
}

}  // namespace

LogCategory RegisterLogType(const std::string& name, bool enabled) {
  auto& t = Categories();
  std::unique_lock guard(t.lock);
  // A debug build stops at the assert. Otherwise a full table returns -1, which every lookup
  // treats as unknown and off.
  assert(t.count < kMaxCategories && "too many log categories");
  if (t.count >= kMaxCategories) return -1;
  const int index = t.count++;
  t.names[static_cast<std::size_t>(index)] = name;
  t.enabled[static_cast<std::size_t>(index)] = enabled;
  return index;
}

bool IsLogEnabled(LogCategory category) {
  if (category < 0 || category >= kMaxCategories) return false;
  auto& t = Categories();
  std::shared_lock guard(t.lock);
  return category < t.count && t.enabled[static_cast<std::size_t>(category)];
}

void SetLogEnabled(LogCategory category, bool enabled) {
  if (category < 0 || category >= kMaxCategories) return;
  auto& t = Categories();
  std::unique_lock guard(t.lock);
  if (category < t.count) t.enabled[static_cast<std::size_t>(category)] = enabled;
}

std::string LogCategoryName(LogCategory category) {
  if (category < 0 || category >= kMaxCategories) return {};
  auto& t = Categories();
  std::shared_lock guard(t.lock);
  return category < t.count ? t.names[static_cast<std::size_t>(category)] : std::string();
}

std::string FormatLogLine(int threadId, std::string_view categoryName, std::string_view text) {
  // %5s pads short category names to five columns, so the texts line up.
  return Format("ThreadId = %4d, Type = %5s: %s", FormatArgs(threadId, categoryName, text)) + "\r\n";
}

void Log(LogCategory category, std::string_view id, std::string_view text) {
  if (!IsLogEnabled(category)) return;
  // The text is masked once, and the window, the debug output, the file and the listener all
  // receive the masked version.
  const std::string masked = MaskSecrets(text);
  const std::string line = FormatLogLine(CurrentThreadIdForLog(), LogCategoryName(category), masked);
  PostToLogWindow(category, id, masked);
  platform::OutputDebugString(line);
  AppendToLogFile(line);
  // The listener is copied under the lock and called outside it. A listener may therefore log or
  // call SetLogListener without deadlock, and replacing it meanwhile leaves this copy intact.
  LogListener listener;
  {
    std::lock_guard guard(ListenerLock());
    listener = Listener();
  }
  if (listener) listener(category, line);
}

void LogFmt(LogCategory category, std::string_view id, std::string_view format, const FormatArgs& args) {
  // The category is checked before formatting, so a disabled one costs no formatting. Log checks
  // again.
  if (!IsLogEnabled(category)) return;
  Log(category, id, Format(format, args));
}

void LogException(std::string_view id, const std::exception& e) {
  LogFmt(LOG_EXCEPT, id, "Name = %s: %s", FormatArgs(ExceptionClassName(e), e.what()));
}

void SetLogWindow(platform::HWND window, platform::UINT message) {
  auto& w = TheLogWindow();
  // The same order as the error log: a thread that sees the new window also reads its message.
  w.Message.store(message);
  w.Window.store(window);
}

void SetLogListener(LogListener listener) {
  std::lock_guard guard(ListenerLock());
  Listener() = std::move(listener);
}

}  // namespace qv
