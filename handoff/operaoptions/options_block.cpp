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

// The number after `variable` up to its ";": leading blanks skipped, an optional sign, digits up to
// the first non-digit (saturating). nullopt when the variable or its ";" is missing.
std::optional<long long> ReadNumber(std::string_view block, std::string_view variable) {
  const auto at = block.find(variable);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + variable.size();
  const auto semicolon = block.find(';', start);
  if (semicolon == std::string_view::npos) return std::nullopt;
  std::string_view text = block.substr(start, semicolon - start);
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

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case (until the shared text helpers hold one).
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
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
  const std::string_view block = script.substr(span->Begin, span->End - span->Begin);
  const auto listAt = block.find(kListVariable);
  if (listAt == std::string_view::npos) return std::nullopt;
  const std::size_t listStart = listAt + kListVariable.size();
  const auto listEnd = block.find('"', listStart);
  if (listEnd == std::string_view::npos) return std::nullopt;

  TOperaOptions options;
  options.List = " " + std::string(block.substr(listStart, listEnd - listStart)) + " ";
  if (const auto visibility = ReadNumber(block, kVisibilityVariable)) {
    options.Visibility = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, *visibility)));
  }
  if (const auto alignment = ReadNumber(block, kAlignmentVariable)) {
    options.Alignment = static_cast<int>(((*alignment % 4) + 4) % 4);
  }
  return options;
}

std::optional<std::string> ReplaceOptionsBlock(std::string_view script, std::string_view list, int visibility,
                                               int alignment) {
  const auto span = FindBlock(script);
  if (!span) return std::nullopt;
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
    if (SameTextIgnoringCase(listed, host)) return true;
  }
  return false;
}

bool IsStorableHost(std::string_view host) {
  return !host.empty() && host.find_first_of(" \r\n\"") == std::string_view::npos;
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
