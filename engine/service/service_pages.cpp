/*
 * Reads the service's HTML answers by searching for fixed substrings, and reads the
 * file-information JSON with nlohmann after a bracket-depth check. ParseDownloadPage looks for
 * download links first, then the error spans, then the interval span. ParseWaitPage walks tags
 * with NextTag from the message block, then reduces the strong text with NormalizeSpaces and
 * DigitsToInt. The functions keep no state of their own; the web host and the download server
 * prefixes are read from the settings on each call.
 */
#include "engine/service/service_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/byte_count.h"
#include "engine/core/errors.h"
#include "engine/log/log.h"
#include "engine/service/qv_regexp.h"
#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"
#include "engine/core/texts.h"

namespace qv {
namespace {

constexpr std::string_view kVexaMarker = "<div class=\"loginoruser loginoruser_vexa\">";
constexpr std::string_view kLoginFormMarker = "<div class=\"login\">";
constexpr std::string_view kTrafficLimitSpan = "<span class=\"html_download_api-vexa_traffic_limit\">";
constexpr std::string_view kIntervalSpan = "<span class=\"html_download_api-limit_interval\">";

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Answers are parsed as trees; a hostile nesting depth is refused before parsing.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Strings come back without quotes, integers in decimal, and floats, arrays and objects as their
// JSON dump. A missing or null value gives an empty text.
std::string JsonText(const nlohmann::json* v) {
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return v->dump();
}

// Any value that does not fit is 0: an unsigned above the int64 maximum, a non-finite float or one
// at least 9.2e18 in size, a string ParseInteger refuses, or any other kind. Other floats are
// truncated toward zero.
std::int64_t JsonSize(const nlohmann::json* v) {
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    return (std::isfinite(d) && std::fabs(d) < 9.2e18) ? static_cast<std::int64_t>(d) : 0;
  }
  if (v->is_string()) {
    return ParseInteger<std::int64_t>(v->get_ref<const std::string&>()).value_or(0);
  }
  return 0;
}

// Null both when the value is not an object and when it has no such member, so callers can chain
// lookups without checking the type.
const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool IsLoggedInPage(std::string_view page) {
  // The service names its own address with the scheme it is reached by.
  return Contains(page, "<a id=\"redirect\" href=\"http://" + WebHost() + "/") ||
         Contains(page, "<a id=\"redirect\" href=\"https://" + WebHost() + "/");
}

bool IsVexaPage(std::string_view page) { return Contains(page, kVexaMarker); }

bool CheckLoginPage(std::string_view page, std::string& errorText) {
  if (IsLoggedInPage(page)) return true;
  errorText = Text("SInvalidLogin");
  return false;
}

std::int32_t ParseDownloadPage(std::string_view page, std::vector<std::string>& links, bool& hasLoginForm,
                               bool& isVexa, bool& vexaTrafficLimit) {
  links.clear();
  hasLoginForm = Contains(page, kLoginFormMarker);
  isVexa = Contains(page, kVexaMarker);
  vexaTrafficLimit = Contains(page, kTrafficLimitSpan);

  const std::string host = WebHost();
  const auto prefixes = DownloadServerPrefixes();
  std::size_t from = 0;
  // Each round takes the earliest match among all prefixes after `from`; std::min with npos leaves
  // npos only when no prefix is found.
  for (;;) {
    std::size_t found = std::string_view::npos;
    for (const auto& prefix : prefixes) {
      if (prefix.empty()) continue;
      const auto at = page.find("href=\"http://" + prefix, from);
      found = std::min(found, at);
    }
    if (found == std::string_view::npos) break;
    const std::size_t start = found + 6;
    std::size_t end = page.find_first_of(" \"", start);
    if (end == std::string_view::npos) end = page.size();
    const std::string link(page.substr(start, end - start));
    // A link is kept only if it contains the web host, and only once; the duplicate check is a
    // linear search in page order.
    if (Contains(link, host) && std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
    // Searching on from the link's end moves on every round; an unterminated link runs to the page
    // end, so the next search finds nothing.
    from = end;
  }
  // Links take precedence: error spans on the same page are ignored once any link is found.
  if (!links.empty()) return dpLinksFound;

  const std::pair<std::string_view, std::int32_t> spans[] = {
      {"<span class=\"html_download_api-not_exists\">", dpNotExists},
      {"<span class=\"html_download_api-need_password\">", dpNeedPassword},
      {"<span class=\"html_download_api-temporary_unavailable\">", dpTemporaryUnavailable},
      {"<span class=\"html_download_api-limit_parallel\">", dpLimitParallel},
      {"<span class=\"html_download_api-limit_country\">", dpLimitCountry},
      {kTrafficLimitSpan, dpVexaTrafficLimit},
  };
  // The first span in this list that the page contains decides the result.
  for (const auto& [span, code] : spans)
    if (Contains(page, span)) return code;

  const auto at = page.find(kIntervalSpan);
  if (at == std::string_view::npos) return dpUnknown;
  // The wait saturates so that the result stays a 32-bit number.
  constexpr std::int64_t kMaxWait = std::numeric_limits<std::int32_t>::max() - dpIntervalBase;
  std::int64_t seconds = 0;
  // Only the digits right after the span count. "120" gives 16777216 + 120 = 16777336, and no
  // digits gives dpIntervalBase itself.
  for (std::size_t i = at + kIntervalSpan.size(); i < page.size() && page[i] >= '0' && page[i] <= '9'; ++i)
    seconds = std::min<std::int64_t>(kMaxWait, seconds * 10 + (page[i] - '0'));
  return static_cast<std::int32_t>(seconds + dpIntervalBase);
}

void ParseGatewayForm(std::string_view page, std::string_view fileId, std::string& errorText, std::string& actionUrl) {
  actionUrl.clear();
  // The server prefix lives in the link's host, never in its path: look for the bare identifier, and
  // only where it ends (so "/files/abc" is not found inside "/files/abcd").
  const std::string marker = "/files/" + FileIdBare(fileId);
  std::size_t at = 0;
  // A match followed by a letter or digit is passed over: "/files/abc" inside "/files/abcd" moves
  // the search past it. A match at the page end or before any other character is accepted.
  for (;; at += marker.size()) {
    at = page.find(marker, at);
    if (at == std::string_view::npos) break;
    const std::size_t after = at + marker.size();
    if (after >= page.size() || !IsAlnum(page[after])) break;
  }
  if (at == std::string_view::npos) {
    errorText = TextFmt("SDownloadErrorInvalidPageFormat", {"NOMARKER"});
    return;
  }
  // The tag holding the marker begins at the last '<' before it; with no '>' after that, the tag
  // runs to the page end.
  const auto open = page.rfind('<', at);
  if (open == std::string_view::npos) return;
  const auto close = page.find('>', open);
  const std::string_view tag = page.substr(open, close == std::string_view::npos ? std::string_view::npos : close - open + 1);
  const std::string upper = Upper(tag);
  // Offsets found in the uppercase copy are applied to the original tag, so the action keeps its
  // case.
  if (upper.rfind("<FORM ", 0) != 0) return;
  const auto action = upper.find("ACTION=\"");
  if (action == std::string::npos) return;
  // 8 is the length of ACTION=".
  const std::size_t start = action + 8;
  const auto quote = tag.find('"', start);
  std::string url(tag.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start));
  if (url.rfind("/", 0) == 0) {
    url = WebUrl(url);
  } else if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    // Relative to the link page; libcurl would take its first word for a host name.
    url = WebUrl("/files/" + url, FileIdPrefix(fileId));
  }
  actionUrl = std::move(url);
}

std::int32_t ParseWaitPage(std::string_view page, std::string& message) {
  // The download being offered already is checked before the message block is looked for.
  if (Contains(page, "id=\"download_url\"")) return 0;
  const auto block = page.find("class=\"ipbg\"");
  if (block == std::string_view::npos) return -2;
  std::size_t pos = block;
  std::size_t strongStart = std::string_view::npos;
  std::string_view taken;
  for (;;) {
    const std::string tag = NextTag(pos, page);
    LogFmt(LOG_HTML_ALG, "", "Tag = %s", {tag});
    if (tag == "<strong>") {
      // NextTag leaves pos on the tag's '>', so the text begins one character later, and the '<'
      // of "</strong>" is at pos + 1 - tag.size().
      strongStart = pos + 1;
    } else if (tag == "</strong>") {
      // "</strong>" before any "<strong>" gives an empty text.
      const std::size_t end = pos + 1 - tag.size();
      if (strongStart != std::string_view::npos && end >= strongStart) taken = page.substr(strongStart, end - strongStart);
      break;
    } else if (tag == "</div>" || tag == "?") {
      // "?" means no complete tag is left, which also ends the walk.
      break;
    }
  }
  message = NormalizeSpaces(taken);
  // Every digit in the message joins one number: "wait 1 min 30 s" gives 130.
  const std::int32_t number = DigitsToInt(message);
  LogFmt(LOG_HTML_ALG, "", "Msg = %s, num = %d", {message, number});
  return number;
}

bool ParseFileInfoJson(std::string_view text, TFileInfo& info) {
  info.FileName = "<no info>";
  info.SizeText = "?";
  try {
    // Parse failures are caught below, logged, and give false with the default name and size text.
    if (!NestingWithin(text, 64)) throw EVyqError("JSON nested too deeply");
    const auto root = nlohmann::json::parse(text.begin(), text.end());
    const nlohmann::json* fileInfo = Member(root, "file_info");
    // Without a file_info object the file counts as absent.
    if (!fileInfo) return false;
    const nlohmann::json* name = Member(*fileInfo, "name");
    const std::int64_t size = JsonSize(Member(*fileInfo, "size"));
    const std::string fault = JsonText(Member(root, "fault"));
    // An empty fault, which is also what a missing or null fault yields, counts as an existing
    // file; any other fault text means the file is absent.
    static constexpr std::string_view kExisting[] = {"",
                                                     "file_processed",
                                                     "download_limit_no_slots",
                                                     "download_limit",
                                                     "vexa_traffic_limit",
                                                     "crashed_store_dir",
                                                     "password_check"};
    if (std::find(std::begin(kExisting), std::end(kExisting), fault) == std::end(kExisting)) return false;
    if (name) info.FileName = JsonText(name);
    // A missing or unreadable size shows as 0.
    info.SizeText = FormatByteCount("", size);
    info.PasswordRequired = fault == "password_check";
    return true;
  } catch (const std::exception& e) {
    LogFmt(LOG_HTML_ALG, "", "Json parse error: %s %s", {ExceptionClassName(e), e.what()});
    return false;
  }
}

// When no complete tag remains, pos is left unchanged.
std::string NextTag(std::size_t& pos, std::string_view text) {
  const auto open = text.find('<', pos);
  if (open == std::string_view::npos) return "?";
  const auto close = text.find('>', open);
  if (close == std::string_view::npos) return "?";
  pos = close;
  return std::string(text.substr(open, close - open + 1));
}

std::string NormalizeSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    // Leading blanks are dropped because the output is still empty, and a trailing run keeps one
    // blank: "  a \n b  " gives "a b ".
    if (static_cast<unsigned char>(c) <= 32) {
      inRun = true;
      continue;
    }
    if (inRun && !out.empty()) out += ' ';
    inRun = false;
    out += c;
  }
  if (inRun && !out.empty()) out += ' ';
  return out;
}

std::int32_t DigitsToInt(std::string_view text) {
  std::int64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    value = value * 10 + (c - '0');
    // The function stops as soon as the value passes the 32-bit maximum, so the 64-bit accumulator
    // cannot overflow.
    if (value > std::numeric_limits<std::int32_t>::max()) return -1;
  }
  return any ? static_cast<std::int32_t>(value) : -1;
}

}  // namespace qv
