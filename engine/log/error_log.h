// The error log's entry points. The engine calls them at every failure; they record nothing, show
// nothing, never raise and return at once, from any thread (the debug log is the trace of a failure).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/core/format.h"
#include "platform/window.h"

namespace qv {

using ErrorCategory = int;

// Present from the start, in this order.
inline constexpr ErrorCategory ERR_NO_ERROR = 0;   // "No error"
inline constexpr ErrorCategory ERR_EXCEPTION = 1;  // "Exception"
inline constexpr ErrorCategory ERR_CURL = 2;       // "cURL error"
inline constexpr ErrorCategory ERR_HTTP = 3;       // "HTTP error"
inline constexpr ErrorCategory ERR_FILE_IO = 4;    // "File I/O err"
inline constexpr ErrorCategory ERR_HI_LEVEL = 5;   // "Hi level err"
inline constexpr ErrorCategory ERR_DOWNLOAD = 6;   // "Download err"

// Appends a name; returns its index (the count before appending).
ErrorCategory RegisterErrorType(const std::string& name);
// "" for an unknown index.
std::string ErrorTypeName(ErrorCategory category);

// One error as the error-log window keeps it; posted to the window, which owns it from then on.
struct TErrorEntry {
  double Time = 0;  // day-fraction date-time
  ErrorCategory Type = ERR_NO_ERROR;
  std::string Text;  // secrets already masked
};
// The entry points below post every error to `window` with `message`; a window of 0 (the start) makes
// them record nothing. They never wait.
void SetErrorLogWindow(platform::HWND window, platform::UINT message);

void AddError(ErrorCategory category, std::string_view text) noexcept;
void AddErrorFmt(ErrorCategory category, std::string_view format, const FormatArgs& args) noexcept;
void AddException(const std::exception& e, std::string_view text) noexcept;
void AddExceptionFmt(const std::exception& e, std::string_view format, const FormatArgs& args) noexcept;

}  // namespace qv
