// Reading the answer's header block: status, named values, Content-Length and Content-Range.
#include <charconv>

#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/text_ops.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/service/download_stream.h"
#include "engine/service/download_stream_internal.h"

namespace qv {
namespace stream_detail {

// Only surrounding whitespace is allowed: " 42 " gives 42, while "42x", "" and a value out of
// int64 range fail. A leading '-' is accepted by from_chars.
bool ParseInt64(std::string_view s, std::int64_t& v) {
  s = Trim(s);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Looks at the lines after the status line and stops at the first blank line. The name must match
// whole, ignoring case and the spaces around it, so "Content-Length" does not match
// "X-Content-Length".
bool FindHeader(std::string_view headers, std::string_view name, std::string_view& value) {
  bool found = false;
  std::size_t pos = headers.find('\n');  // skip the status line
  // pos + 1 < size ends the scan when the text's last newline is its final character.
  while (pos != std::string_view::npos && pos + 1 < headers.size()) {
    std::size_t start = pos + 1;
    std::size_t end = headers.find('\n', start);
    std::string_view line = headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line ends the header block; nothing after it is searched.
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon != std::string_view::npos && Trim(line.substr(0, colon)).size() == name.size() &&
        FindNoCase(Trim(line.substr(0, colon)), name) == 0) {
      value = Trim(line.substr(colon + 1));
      found = true;  // the last one wins
    }
    // When no newline follows, end is npos and the loop stops after this line.
    pos = end;
  }
  return found;
}

TContentRange ContentRangeOf(std::string_view headers) {
  TContentRange range;
  std::string_view value;
  if (!FindHeader(headers, "Content-Range", value)) return range;
  // The value must begin with "bytes" in any case; substr(5) drops that word.
  if (FindNoCase(value, "bytes") != 0) return range;
  value = Trim(value.substr(5));
  auto dash = value.find('-');
  if (dash == std::string_view::npos || !ParseInt64(value.substr(0, dash), range.Start)) range.Start = -1;
  auto slash = value.find('/');
  // A negative total is rejected like an unparsable one.
  if (slash == std::string_view::npos || !ParseInt64(value.substr(slash + 1), range.Total) || range.Total < 0)
    range.Total = -1;
  return range;
}

}  // namespace stream_detail

using namespace stream_detail;

// "HTTP/1.1 206 Partial Content" gives 206. The result is -1 when the status line has no space or
// the code is not made of digits only.
int HeaderStatus(std::string_view headerText) {
  std::string_view line = headerText.substr(0, headerText.find('\n'));
  auto first = line.find(' ');
  if (first == std::string_view::npos) return -1;
  line = line.substr(first + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // The code is cut at the next space or CR, so "HTTP/1.1 200\r" also gives 200.
  line = line.substr(0, line.find_first_of(" \r"));
  int status = -1;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), status);
  return (ec == std::errc() && end == line.data() + line.size() && !line.empty()) ? status : -1;
}

// Unlike FindHeader, this searches the whole text for the first occurrence of name, without regard
// to case. The callers shown pass the name with its colon. The value runs to the first control
// character and is trimmed.
std::string HeaderValue(std::string_view name, std::string_view headerText) {
  auto at = FindNoCase(headerText, name);
  if (at == std::string_view::npos) return {};
  std::string_view rest = headerText.substr(at + name.size());
  std::size_t end = 0;
  while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 32) ++end;
  return std::string(Trim(rest.substr(0, end)));
}

// Gives a length only for a 200 answer. It returns -1 for empty headers, for another status
// (setting errorText, and is400 for 400) and for a missing Content-Length. A length that does not
// parse throws.
std::int64_t ExtractContentLength(std::string_view headerText, std::string& errorText, bool& is400) {
  is400 = false;
  if (headerText.empty()) return -1;
  std::string_view line = headerText.substr(0, headerText.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto first = line.find(' ');
  std::string_view statusText =
      first == std::string_view::npos ? std::string_view() : line.substr(first + 1, line.find(' ', first + 1) - first - 1);
  if (Trim(statusText) != "200") {
    errorText = Format("Unexpected HTTP code %s", {std::string(statusText)});
    LogFmt(LOG_WEB, "", "ExtractContentLength() fails: Unexpected HTTP code %s", {std::string(statusText)});
    AddError(ERR_HTTP, errorText);
    is400 = Trim(statusText) == "400";
    return -1;
  }
  std::string_view value;
  if (!FindHeader(headerText, "Content-Length", value)) return -1;
  std::int64_t length = -1;
  if (!ParseInt64(value, length)) throw EVyqError(Format("Invalid Content-Length: %s", {std::string(value)}));
  return length;
}

}  // namespace qv
