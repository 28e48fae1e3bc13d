#include "engine/upload/ftp_listing.h"

#include <charconv>
#include <string>

namespace qv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1: the line does not qualify; 0: it qualifies without a usable size; else the size.
std::int64_t SizeFromLine(std::string_view line, std::string_view name) {
  std::string needle(1, ' ');
  needle.append(name);
  const auto at = line.find(needle);
  if (at == std::string_view::npos || at + needle.size() != line.size()) return -1;
  // 1-based position of the blank is at + 1; it must stand above 14.
  if (at + 1 <= 14) return -1;
  if (line.front() != '-') return -1;          // regular files only, Unix long form
  if (line[at - 13] != ' ') return -1;         // the blank before the 12-character date column
  std::size_t last = at - 14;                  // the size's last digit
  if (!IsDigit(line[last])) return -1;
  std::size_t first = last;
  while (first > 0 && IsDigit(line[first - 1])) --first;
  if (first == 0 || line[first - 1] != ' ') return -1;
  std::int64_t size = 0;
  auto [end, ec] = std::from_chars(line.data() + first, line.data() + last + 1, size);
  if (ec != std::errc() || end != line.data() + last + 1) return 0;  // too large to be ours
  return size > 0 ? size : 0;
}

}  // namespace

std::int64_t RemoteFileSize(std::string_view listing, std::string_view name) {
  if (name.empty()) return -1;
  std::size_t p = 0;
  while (p < listing.size()) {
    std::size_t e = listing.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = listing.size();
    const std::string_view line = listing.substr(p, e - p);
    if (e < listing.size() && listing[e] == '\r' && e + 1 < listing.size() && listing[e + 1] == '\n') ++e;
    p = e + 1;
    const std::int64_t size = SizeFromLine(line, name);
    if (size < 0) continue;
    return size > 0 ? size : -1;
  }
  return -1;
}

}  // namespace qv
