// The debug log: categorised lines, written as "ThreadId = %4d, Type = %5s: %s" to the platform's debug
// output (platform/debug_output.h: nowhere unless QVM_DEBUG_OUTPUT asks), and to the file named by
// QVM_LOG_FILE when set. Callable from any thread.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/format.h"
#include "platform/window.h"

namespace qv {

using LogCategory = int;

// Category indexes, fixed by their order of registration.
inline constexpr LogCategory LOG_SYS = 0;
inline constexpr LogCategory LOG_HTML_ALG = 1;
inline constexpr LogCategory LOG_WEB = 2;
inline constexpr LogCategory LOG_TRACE = 3;
inline constexpr LogCategory LOG_THREAD = 4;
inline constexpr LogCategory LOG_EVENT = 5;
inline constexpr LogCategory LOG_EXCEPT = 6;
inline constexpr LogCategory LOG_NEWSEG = 7;
inline constexpr LogCategory LOG_ALG = 8;
inline constexpr LogCategory LOG_CLIPBOARD = 9;
inline constexpr LogCategory LOG_REST = 10;
inline constexpr LogCategory LOG_INDICATOR = 11;
inline constexpr LogCategory LOG_OPTION = 12;
inline constexpr LogCategory LOG_TESTCONN = 13;
inline constexpr LogCategory LOG_UPLOAD = 14;

// Categories 0 to 14 above exist from the start (their on/off bits are fixed: HTML-ALG, ALG, CLIPBOARD,
// REST, INDICATOR, OPTION and TESTCONN are off). Registers a further one at the next free index (up to 255).
LogCategory RegisterLogType(const std::string& name, bool enabled);
bool IsLogEnabled(LogCategory category);
// Turns a category on or off. The program never does: each category keeps the bit it was registered
// with. Tests turn a quiet category on to read what it would write.
void SetLogEnabled(LogCategory category, bool enabled);
std::string LogCategoryName(LogCategory category);
// The written line, CR LF included.
std::string FormatLogLine(int threadId, std::string_view categoryName, std::string_view text);
// Nothing when the category is unknown or off; else the line goes to the debug output, the QVM_LOG_FILE
// file and the listener.
void Log(LogCategory category, std::string_view id, std::string_view text);
// Checked formatting (see format.h): a directive without a matching argument never crashes.
void LogFmt(LogCategory category, std::string_view id, std::string_view format, const FormatArgs& args);
// "Name = %s: %s" under EXCEPT with the exception's class name and message.
void LogException(std::string_view id, const std::exception& e);

// Receives every written line (CR LF included) on the logging thread; for the log window (which must
// post, not send) and for tests. An empty function removes it.
// One written entry as the log window keeps it; posted to the window, which owns it from then on.
struct TLogEntry {
  double Time = 0;  // day-fraction date-time
  std::int32_t ThreadId = 0;
  LogCategory Category = 0;
  std::string Id;
  std::string Text;  // secrets already masked
};
// Every written entry is also posted to `window` with `message`; a window of 0 stops it. Never waits.
void SetLogWindow(platform::HWND window, platform::UINT message);

using LogListener = std::function<void(LogCategory category, const std::string& line)>;
void SetLogListener(LogListener listener);

}  // namespace qv
