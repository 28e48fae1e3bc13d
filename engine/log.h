// The debug log: categorised lines, written as "ThreadId = %4d, Type = %5s: %s" to the debug output
// (stderr, and the file named by QVM_LOG_FILE when set). Callable from any thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/format.h"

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

LogCategory RegisterLogType(const std::string& name, bool enabled);
void Log(LogCategory category, std::string_view id, std::string_view text);
// Checked formatting (see format.h): a directive without a matching argument never crashes.
void LogFmt(LogCategory category, std::string_view id, std::string_view format, const FormatArgs& args);
// "Name = %s: %s" under EXCEPT with the exception's class name and message.
void LogException(std::string_view id, const std::exception& e);

}  // namespace qv
