/*
 * Sorts a drag-and-drop or clipboard payload into a drop kind and gathers its links, local files
 * and referring page. Local files win outright: any file URL makes the drop a file drop, and the
 * formats that carry links are then not read. Otherwise HTML, plain text and web URLs are each
 * searched in turn. Each format's new links, or else the direct links on its page, suggest a kind,
 * and Merge keeps the strongest suggestion. GetDataObjectKind runs the same extraction into
 * scratch vectors so that the drag check and the drop agree.
 */
#include "ui/intake/drop_data.h"

#include <QMimeData>
#include <QUrl>

#include "engine/log/log.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/service_pages.h"
#include "ui/common/qt_text.h"
#include "ui/intake/link_intake.h"
#include "engine/service/link_search.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

void LogDrop(std::string_view text) { Log(LOG_CLIPBOARD, "DropData", text); }

bool HasDirectLinks(const std::string& page) {
  std::vector<std::string> direct;
  bool login = false, vexa = false, limit = false;
  // The login and limit flags are not used; only whether any direct link was found counts.
  ParseDownloadPage(page, direct, login, vexa, limit);
  return !direct.empty();
}

// The kind one format suggests: links when it added any, else direct links when it holds them.
TDropDataKind Candidate(std::size_t before, const std::vector<std::string>& links, const std::string& page) {
  // `before` is the link count before this format was read, so only the links it added count.
  if (links.size() > before) return ddLinks;
  return HasDirectLinks(page) ? ddDirectLinks : ddNothing;
}

void Merge(TDropDataKind& kind, TDropDataKind candidate) {
  // A candidate replaces the kind only when the kind is ddNothing or ddDirectLinks and the
  // candidate is lower in the enum. Once the kind is ddLinks, no later format changes it.
  if ((kind == ddNothing && candidate < ddNothing) || (kind == ddDirectLinks && candidate < ddDirectLinks))
    kind = candidate;
}

// Text a browser may give as UTF-16 (Firefox's private formats) or UTF-8.
std::string DecodeMimeText(const QByteArray& bytes) {
  // Taken as UTF-16 when the size is even, at least 2, and it has a zero byte; for example
  // "a\0b\0" reads as "ab". Anything else is read as UTF-8.
  if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.contains('\0'))
    return S(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2));
  return bytes.toStdString();
}

std::string FirstLine(std::string s) {
  // Cuts at the first CR or LF, then at any NUL, so "a\nb" gives "a".
  const auto end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.resize(end);
  const auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

}  // namespace

std::string SourceUrlOfMime(const QMimeData* data, const std::string& html) {
  // The HTML's own source URL comes first; the browser formats are read only when it is empty, in
  // the order listed, and the first non-empty value wins.
  std::string source = SourceUrlOf(html);
  if (!source.empty() || !data) return source;
  for (const char* format : {"text/x-moz-url-priv", "chromium/x-source-url"})
    if (data->hasFormat(format)) {
      source = std::string(Trim(FirstLine(DecodeMimeText(data->data(format)))));
      if (!source.empty()) return source;
    }
  return source;
}

TDropDataKind GetDataObjectLinks(const QMimeData* data, std::vector<std::string>& links,
                                 std::vector<std::string>& files, std::string& referer) {
  // Only referer is reset; links and files are appended to.
  referer.clear();
  if (!data) return ddNothing;
  LogDrop("Extract data entry.");

  std::vector<std::string> webUrls;
  bool fileDrop = false;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) {
        fileDrop = true;
        files.push_back(S(url.toLocalFile()));
      } else if (url.isValid()) {
        webUrls.push_back(S(url.toString()));
      }
    }
  }
  if (fileDrop) {
    LogDrop("HDROP detected!");
    for (const auto& path : files) {
      const std::string ext = UpperExtension(path);
      // One list file among the dropped files makes the whole drop a list drop.
      if (ext == ".CSV" || ext == ".QV" || ext == ".QVLINK") return ddListFiles;
    }
    return ddOtherFiles;
  }

  TDropDataKind kind = ddNothing;
  if (data->hasHtml()) {
    LogDrop("HTML detected!");
    const std::string html = S(data->html());
    const std::size_t before = links.size();
    for (const auto& link : FindHrefLinks(html)) links.push_back(std::string(kHrefKind) + ":" + link);
    for (const auto& link : FindHostLinks(html, true)) links.push_back(std::string(kHtmlKind) + ":" + link);
    RemoveNonLinks(links);
    // The referer comes only from the HTML format; text and URL drops leave it empty.
    referer = SourceUrlOfMime(data, html);
    const TDropDataKind candidate = Candidate(before, links, html);
    if (candidate != ddLinks) LogDrop("HTML does not contain valid quarvel links.");
    Merge(kind, candidate);
  }
  if (data->hasText()) {
    LogDrop("TEXT detected!");
    const std::string text = S(data->text());
    const std::size_t before = links.size();
    for (const auto& link : FindHostLinks(text)) links.push_back(std::string(kTextKind) + ":" + link);
    RemoveNonLinks(links);
    const TDropDataKind candidate = Candidate(before, links, text);
    if (candidate != ddLinks) LogDrop("TEXT does not contain valid quarvel links.");
    Merge(kind, candidate);
  }
  if (!webUrls.empty()) {
    LogDrop("CF_UNIFORM_RESOURCE_LOCATOR detected!");
    std::string text;
    // One URL per CRLF-ended line, searched as plain text.
    for (const auto& url : webUrls) text += url + "\r\n";
    const std::size_t before = links.size();
    for (const auto& link : FindHostLinks(text)) links.push_back(std::string(kTextKind) + ":" + link);
    RemoveNonLinks(links);
    const TDropDataKind candidate = Candidate(before, links, text);
    if (candidate != ddLinks) LogDrop("MSLINK does not contain valid quarvel links.");
    Merge(kind, candidate);
  }
  RemoveNonLinks(links);
  return kind;
}

TDropDataKind GetDataObjectKind(const QMimeData* data) {
  std::vector<std::string> links, files;
  std::string referer;
  return GetDataObjectLinks(data, links, files, referer);
}

bool IsUsableDrop(const QMimeData* data) { return GetDataObjectKind(data) != ddNothing; }

// The kind and the extracted data go to DropLinks, whose result is returned as the drop's success.
bool TLinkIntake::DropData(const QMimeData* data) {
  std::vector<std::string> links, files;
  std::string referer;
  const TDropDataKind kind = GetDataObjectLinks(data, links, files, referer);
  return DropLinks(kind, links, files, referer);
}

}  // namespace qv
