/*
 * Parses the uploaded-file listing into TUploadFileList. The text is split into lines at CR, LF or
 * CRLF, and each line is split into tab-separated columns. A line with fewer than five columns is
 * skipped. Column 0 is the date, 1 the size, 3 the id and 4 the name; column 2 is ignored. A
 * number that does not parse becomes 0.
 */
#include "engine/upload/uploaded_files.h"

#include "engine/core/text_ops.h"

namespace qv {
namespace {

template <typename T>
T NumberOr0(std::string_view s) {
  return ParseInteger<T>(s).value_or(T{});
}

// Characters from..to (1-based, inclusive) of s, as far as s reaches.
std::string_view Chars(std::string_view s, std::size_t from, std::size_t to) {
  // For example, Chars("abcdef", 6, 7) gives "f", and a from beyond the end gives an empty view.
  if (s.size() < from) return {};
  return s.substr(from - 1, to - from + 1);
}

// Each tab ends a column, so n tabs give n+1 columns, and an empty line gives one empty column.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> columns;
  std::size_t p = 0;
  for (;;) {
    const auto tab = line.find('\t', p);
    if (tab == std::string_view::npos) {
      columns.push_back(line.substr(p));
      return columns;
    }
    columns.push_back(line.substr(p, tab - p));
    p = tab + 1;
  }
}

}  // namespace

// Reads the year from characters 1-4, the month from 6-7 and the day from 9-10. The characters
// between them are not checked, and an invalid or unparsable date gives a default TDateTime.
TDateTime ParseListDate(std::string_view text) {
  using namespace std::chrono;
  const int y = NumberOr0<int>(Chars(text, 1, 4));
  const unsigned m = NumberOr0<unsigned>(Chars(text, 6, 7));
  const unsigned d = NumberOr0<unsigned>(Chars(text, 9, 10));
  const year_month_day ymd{year{y}, month{m}, day{d}};
  // The clock counts nanoseconds in 64 bits: it reaches from 1677-09-21 to 2262-04-11. A date outside
  // the whole years within is unknown.
  if (y < 1678 || y > 2261 || !ymd.ok()) return TDateTime{};
  return time_point_cast<system_clock::duration>(sys_days{ymd});
}

TUploadFileList::TUploadFileList(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = text.size();
    const std::string_view line = text.substr(p, e - p);
    // A CRLF pair counts as one line break. A lone CR or LF also ends a line, and the empty line
    // from two breaks in a row is skipped by the column check.
    if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
    p = e + 1;

    const auto columns = SplitTabs(line);
    if (columns.size() < 5) continue;
    TUploadedFileInfo info;
    info.Date = ParseListDate(columns[0]);
    info.Size = NumberOr0<std::int64_t>(columns[1]);
    info.Id = std::string(columns[3]);
    info.Name = std::string(columns[4]);
    items_.push_back(std::move(info));
  }
}

}  // namespace qv
