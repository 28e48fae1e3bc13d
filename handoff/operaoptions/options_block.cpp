#include "handoff/operaoptions/options_block.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "engine/core/text_file.h"
#include "engine/core/text_ops.h"

namespace qv::opera {
namespace {

constexpr std::string_view kListVariable = "var qvmHelper_ignoreArray=\"";
constexpr std::string_view kVisibilityVariable = "var qvmHelper_visibility=";
constexpr std::string_view kAlignmentVariable = "var qvmHelper_alignment=";
constexpr std::uint64_t kMaxScriptBytes = 0xFFFFFFFFull;  // below 4 GiB

// The bytes between the end of the end marker and the start of the begin marker that follows it.
struct TBlockSpan {
  std::size_t Begin;
  std::size_t End;
};

std::optional<TBlockSpan> FindBlock(std::string_view script) {
  const auto endMarker = script.find(kEndOfTemplateMarker);
  if (endMarker == std::string_view::npos) return std::nullopt;
  const std::size_t begin = endMarker + kEndOfTemplateMarker.size();
  const auto beginMarker = script.find(kBeginOfTemplateMarker, begin);
  if (beginMarker == std::string_view::npos) return std::nullopt;
  return TBlockSpan{begin, beginMarker};
}

// The number of an assignment's value (the text after "=" up to its ";"): leading blanks skipped, an
// optional sign, digits up to the first non-digit (saturating).
long long ReadNumber(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  long long value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    if (value > (LLONG_MAX - 9) / 10) continue;  // saturate: the remainder below still lies in range
    value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The assignments of the block that the values are read from. A variable counts only where a statement
// begins (at the block's start, after a line end or after the ";" of the statement before it, blanks
// skipped), never inside a quoted text or a comment: a host in the ignore list, or an old copy of a
// line in a comment, can never stand in for a setting. The first whole assignment of each holds.
struct TBlockAssignments {
  std::optional<std::string_view> List;        // between its quotes
  std::optional<std::string_view> Visibility;  // from after "=" up to its ";"
  std::optional<std::string_view> Alignment;
};

TBlockAssignments ReadAssignments(std::string_view block) {
  TBlockAssignments found;
  std::size_t pos = 0;
  // Skips to the end of the statement at `pos` (past its ";" or to its line end), over quoted texts
  // (a quote left open ends at the line's end).
  const auto skipStatement = [&] {
    char quote = 0;
    while (pos < block.size() && !IsLineEnd(block[pos])) {
      const char c = block[pos++];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ';') {
        return;
      }
    }
  };
  while (pos < block.size()) {
    while (pos < block.size() && (block[pos] == ' ' || block[pos] == '\t' || IsLineEnd(block[pos]))) ++pos;
    const std::string_view statement = block.substr(pos);
    if (statement.starts_with("//")) {
      while (pos < block.size() && !IsLineEnd(block[pos])) ++pos;
    } else if (statement.starts_with("/*")) {
      const auto close = block.find("*/", pos + 2);
      pos = close == std::string_view::npos ? block.size() : close + 2;
    } else if (statement.starts_with(kListVariable)) {
      // Hosts hold no quote: the list ends at the next one.
      const std::size_t start = pos + kListVariable.size();
      const auto close = block.find('"', start);
      if (close == std::string_view::npos) break;
      if (!found.List) found.List = block.substr(start, close - start);
      pos = close + 1;
      skipStatement();
    } else if (statement.starts_with(kVisibilityVariable) || statement.starts_with(kAlignmentVariable)) {
      const bool visibility = statement.starts_with(kVisibilityVariable);
      const std::size_t start = pos + (visibility ? kVisibilityVariable : kAlignmentVariable).size();
      auto end = start;
      while (end < block.size() && block[end] != ';' && !IsLineEnd(block[end])) ++end;
      // Without its ";" the assignment is not whole and the setting keeps its default.
      auto& value = visibility ? found.Visibility : found.Alignment;
      if (end < block.size() && block[end] == ';' && !value) value = block.substr(start, end - start);
      pos = end;
      skipStatement();
    } else {
      skipStatement();
    }
  }
  return found;
}

std::optional<std::string> ReadWholeScript(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxScriptBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// The file a path names, through any symbolic links, so that replacing it keeps the link.
std::string RealFile(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string real = resolved;
  std::free(resolved);
  return real;
}

}  // namespace

std::optional<TOperaOptions> ParseOptions(std::string_view script) {
  const auto span = FindBlock(script);
  if (!span) return std::nullopt;
  const TBlockAssignments found = ReadAssignments(script.substr(span->Begin, span->End - span->Begin));
  if (!found.List) return std::nullopt;

  TOperaOptions options;
  options.List = " " + std::string(*found.List) + " ";
  if (found.Visibility) {
    const long long visibility = ReadNumber(*found.Visibility);
    options.Visibility = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, visibility)));
  }
  if (found.Alignment) options.Alignment = static_cast<int>(((ReadNumber(*found.Alignment) % 4) + 4) % 4);
  return options;
}

std::optional<std::string> ReplaceOptionsBlock(std::string_view script, std::string_view list, int visibility,
                                               int alignment) {
  const auto span = FindBlock(script);
  if (!span) return std::nullopt;
  // Hosts "//" and "<!BEGIN_OF_TEMPLATE---..." side by side would spell the begin marker inside the
  // block: the next reading would end the block there and the next writing would leave half of it.
  if (list.find(kBeginOfTemplateMarker) != std::string_view::npos) return std::nullopt;
  std::string out(script.substr(0, span->Begin));
  out += "\r\n";
  out += kListVariable;
  out += list;
  out += "\";\r\n";
  out += kVisibilityVariable;
  out += std::to_string(visibility);
  out += ";\r\n";
  out += kAlignmentVariable;
  out += std::to_string(alignment);
  out += ";\r\n";
  out += script.substr(span->End);
  return out;
}

std::vector<std::string> ListHosts(std::string_view list) {
  std::vector<std::string> hosts;
  std::size_t pos = 0;
  while (pos < list.size()) {
    const auto blank = list.find(' ', pos);
    const std::size_t end = blank == std::string_view::npos ? list.size() : blank;
    if (end > pos) hosts.emplace_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return hosts;
}

bool ListHasHost(std::string_view list, std::string_view host) {
  for (const auto& listed : ListHosts(list)) {
    if (EqualsNoCase(listed, host)) return true;
  }
  return false;
}

bool IsStorableHost(std::string_view host) {
  return !host.empty() && host.find_first_of(" \r\n\"=") == std::string_view::npos;
}

std::optional<TOperaOptions> ReadOptions(const std::string& path) {
  const auto script = ReadWholeScript(path);
  if (!script) return std::nullopt;
  return ParseOptions(*script);
}

bool WriteOptions(std::string_view list, const std::string& path, int visibility, int alignment) {
  const std::string target = RealFile(path);
  const auto script = ReadWholeScript(target);
  if (!script) return false;
  const auto replaced = ReplaceOptionsBlock(*script, list, visibility, alignment);
  if (!replaced) return false;
  try {
    WriteTextFile(target, *replaced);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool AddIgnoredHost(const std::string& path, std::string_view host) {
  const auto options = ReadOptions(path);
  if (!options) return false;
  if (!IsStorableHost(host) || ListHasHost(options->List, host)) return true;
  // The stored list without the two framing blanks, then a blank and the host.
  const std::string stored = options->List.substr(1, options->List.size() - 2);
  return WriteOptions(stored + " " + std::string(host), path, options->Visibility, options->Alignment);
}

}  // namespace qv::opera
