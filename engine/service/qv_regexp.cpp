#include "engine/service/qv_regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>

#include "engine/core/errors.h"
#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

// The host is matched literally (its dots are dots); group numbers are those of the historical
// expression: 3 the prefix, 5 the identifier.
std::string QuoteForPattern(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}/#-").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string PatternFor(std::string_view host) {
  return "^(https?://)?(www\\.)?([a-z0-9-]{1," + std::to_string(kMaxHostLabelLength) + "}[.])?" +
         QuoteForPattern(host) + "/([a-z][a-z][/])?files/([a-zA-Z0-9]{1," + std::to_string(kMaxFileIdLength) +
         "})(/|$)";
}

struct Compiled {
  explicit Compiled(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_CASELESS, &error,
                         &offset, nullptr);
    if (!code) throw EVyqError("Invalid web host setting for the link expression");
  }
  ~Compiled() { pcre2_code_free(code); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  pcre2_code* code = nullptr;
};

struct Holder {
  std::mutex lock;
  std::uint64_t generation = ~0ull;
  std::shared_ptr<const Compiled> compiled;
};

// Never destroyed: link recognition may run on any thread until the process ends.
Holder& TheHolder() {
  static auto* h = new Holder;
  return *h;
}

std::shared_ptr<const Compiled> CurrentExpression() {
  auto& h = TheHolder();
  std::lock_guard g(h.lock);
  const auto generation = WebHostGeneration();
  if (!h.compiled || h.generation != generation) {
    h.compiled = std::make_shared<const Compiled>(PatternFor(WebHost()));
    h.generation = generation;
  }
  return h.compiled;
}

bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The whole match and the expression's six groups fit.
constexpr std::uint32_t kMatchPairs = 8;

// The expression's groups 3 and 5 of a match, without the length check of the whole identifier.
bool MatchRaw(std::string_view text, std::string& fileId) {
  const auto expression = CurrentExpression();
  // One match block per thread, kept: a link list of many thousand links checks each several times.
  thread_local const std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> match(
      pcre2_match_data_create(kMatchPairs, nullptr), pcre2_match_data_free);
  if (!match) return false;
  const int rc = pcre2_match(expression->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             match.get(), nullptr);
  if (rc <= 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
  auto group = [&](int n) -> std::string_view {
    if (n >= rc || ov[2 * n] == PCRE2_UNSET) return {};
    return text.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
  };
  fileId = std::string(group(3)) + std::string(group(5));
  return true;
}

// The form alone: [label.]alnum, with the lengths bounded.
bool HasIdForm(std::string_view fileId) {
  if (fileId.empty() || fileId.size() > kMaxFileIdLength) return false;
  const auto dot = fileId.find('.');
  std::string_view id = fileId;
  if (dot != std::string_view::npos) {
    const auto label = fileId.substr(0, dot);
    if (label.empty() || label.size() > kMaxHostLabelLength) return false;
    for (char c : label)
      if (!IsLabelChar(c)) return false;
    id = fileId.substr(dot + 1);
  }
  if (id.empty()) return false;
  for (char c : id)
    if (!IsAlnum(c)) return false;
  return true;
}

std::string UrlOf(std::string_view fileId) {
  return WebUrl("/files/" + FileIdBare(fileId), FileIdPrefix(fileId));
}

}  // namespace

std::string FileLinkPattern() { return PatternFor(WebHost()); }

bool MatchFileLink(std::string_view text, std::string& fileId) {
  std::string found;
  // A link whose identifier is no identifier ("www.a" of www.www.<host>, whose own link reads as "a")
  // is no service link: such an item could never be downloaded and would be dropped at the next load.
  if (!MatchRaw(text, found) || !IsValidFileId(found)) return false;
  fileId = std::move(found);
  return true;
}

void ParseUrl(std::string_view text, TUrlInfo& info) {
  info = TUrlInfo{};
  info.Source = std::string(text);
  std::string fileId;
  if (MatchFileLink(Trim(text), fileId)) {
    info.FileId = fileId;
    info.Url = FileIdToUrl(fileId);
    info.Kind = ukServiceFile;
  }
}

TUrlInfo ParseUrl(std::string_view text) {
  TUrlInfo info;
  ParseUrl(text, info);
  return info;
}

std::string FileIdPrefix(std::string_view fileId) {
  const auto dot = fileId.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(fileId.substr(0, dot + 1));
}

std::string FileIdBare(std::string_view fileId) {
  const auto dot = fileId.find('.');
  return std::string(dot == std::string_view::npos ? fileId : fileId.substr(dot + 1));
}

std::string FileIdToUrl(std::string_view fileId) { return IsValidFileId(fileId) ? UrlOf(fileId) : std::string(); }

void RemoveNonLinks(std::vector<std::string>& lines) {
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i];
    const auto colon = line.find(':');
    const std::string_view text = colon == std::string::npos ? std::string_view(line) : std::string_view(line).substr(colon + 1);
    if (ParseUrl(text).Kind == ukInvalid) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool IsValidFileId(std::string_view fileId) {
  if (!HasIdForm(fileId)) return false;
  // The identifier must come back unchanged from its own link.
  std::string again;
  return MatchRaw(UrlOf(fileId), again) && again == fileId;
}

}  // namespace qv
