/*
 * Pulls candidate links out of page text and HTML in three ways: double-quoted href values, runs
 * of URL-like characters starting at the service host, and a "SourceURL:" value. FindServiceLinks
 * feeds each candidate to AddFoundLink, which keeps only links ParseUrl classifies as service
 * files. It allows one row per file id and tags each row with the kind of search that found it
 * first. The host searches read WebHost() from the service settings.
 */
#include "engine/service/link_search.h"

#include "engine/service/qv_regexp.h"
#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

// '%' is allowed only in the HTML variant, so that percent-encoded slashes stay in the run and are
// decoded afterwards.
bool IsRunChar(char c, bool htmlVariant) {
  return c == '.' || c == '/' || c == '\\' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || (htmlVariant && c == '%');
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // Resumes after the inserted text, so it is never scanned again: "a%2Fb%2F" with "%2F"→"/" gives
  // "a/b/".
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

}  // namespace

std::vector<std::string> FindHrefLinks(std::string_view html) {
  std::vector<std::string> found;
  static constexpr std::string_view kHref = "href=\"";
  // Matches href=" without regard to case and takes everything up to the next double quote. An
  // unterminated value ends the search; single-quoted values are not found.
  for (std::size_t pos = 0; pos + kHref.size() <= html.size();) {
    if (!StartsNoCase(html.substr(pos), kHref)) {
      ++pos;
      continue;
    }
    const std::size_t start = pos + kHref.size();
    const std::size_t end = html.find('"', start);
    if (end == std::string_view::npos) break;
    found.emplace_back(html.substr(start, end - start));
    pos = end + 1;
  }
  return found;
}

std::vector<std::string> FindHostLinks(std::string_view text, std::string_view host, bool htmlVariant) {
  std::vector<std::string> found;
  // An empty host would be found at every position without the search ever advancing.
  if (host.empty()) return found;
  // Each hit runs on over run characters, and the next search starts at the run's end. A host name
  // that appears inside an earlier link is therefore not counted again.
  for (std::size_t pos = text.find(host); pos != std::string_view::npos; pos = text.find(host, pos)) {
    std::size_t end = pos + host.size();
    while (end < text.size() && IsRunChar(text[end], htmlVariant)) ++end;
    std::string link(text.substr(pos, end - pos));
    if (htmlVariant) ReplaceAll(link, "%2F", "/");
    found.push_back(std::move(link));
    pos = end;
  }
  return found;
}

std::vector<std::string> FindHostLinks(std::string_view text, bool htmlVariant) {
  return FindHostLinks(text, WebHost(), htmlVariant);
}

std::string SourceUrlOf(std::string_view html) {
  static constexpr std::string_view kSource = "SourceURL:";
  const auto at = html.find(kSource);
  if (at == std::string_view::npos) return {};
  std::size_t end = at + kSource.size();
  while (end < html.size() && static_cast<unsigned char>(html[end]) >= 33) ++end;
  return std::string(html.substr(at + kSource.size(), end - at - kSource.size()));
}

std::string_view EntryLink(std::string_view entry) {
  const auto colon = entry.find(':');
  return colon == std::string_view::npos ? entry : entry.substr(colon + 1);
}

}  // namespace qv

namespace qv {

// Rejects anything that is not a service file and any file id already listed. An earlier row
// therefore keeps its kind and its link.
bool AddFoundLink(std::vector<TFoundLink>& rows, std::string_view link, std::string_view kind) {
  const std::string trimmed = std::string(Trim(link));
  const TUrlInfo info = ParseUrl(trimmed);
  if (info.Kind != ukServiceFile) return false;
  for (const auto& row : rows)
    if (row.FileId == info.FileId) return false;
  rows.push_back({info.FileId, std::string(kind), trimmed});
  return true;
}

// The order sets each file's kind: a file seen in the text stays kTextKind even when the HTML also
// has it as an href.
std::vector<TFoundLink> FindServiceLinks(std::string_view html, std::string_view text) {
  std::vector<TFoundLink> rows;
  for (const auto& link : FindHostLinks(text)) AddFoundLink(rows, link, kTextKind);
  for (const auto& link : FindHrefLinks(html)) AddFoundLink(rows, link, kHrefKind);
  for (const auto& link : FindHostLinks(html)) AddFoundLink(rows, link, kHtmlKind);
  for (const auto& link : FindHostLinks(text)) AddFoundLink(rows, link, kTextKind);
  return rows;
}

// The link is searched as plain text with empty HTML, so any service file link inside it counts.
bool CarriesServiceLink(std::string_view link) { return !FindServiceLinks({}, link).empty(); }

}  // namespace qv
