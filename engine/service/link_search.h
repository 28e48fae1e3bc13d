// Finding the service's links in a block of text or HTML, as the add-link dialogs, the silent intake,
// the drop classification and the hand-off's intake do, and the link sender (qv-send-links) before it
// sends, so that both ends decide alike. Two searches: the href search over HTML attributes and the host search
// (the web host name followed by the characters a link path is made of). Found texts are entries
// "KIND:text" with the kinds "HREF", "HTML" and "TEXT"; the text after the first colon is the link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::string_view kHrefKind = "HREF";
inline constexpr std::string_view kHtmlKind = "HTML";
inline constexpr std::string_view kTextKind = "TEXT";

// Every value of href="..." in the text. "href" is matched without regard to case; the value is taken
// as written, since file identifiers keep their letter case.
std::vector<std::string> FindHrefLinks(std::string_view html);
// Every occurrence of `host` (case-sensitive) with the longest run after it of "." "/" "\" digits and
// letters; the found text starts with the host itself. With `htmlVariant` the run also takes "%" and
// every "%2F" in the found text becomes "/".
std::vector<std::string> FindHostLinks(std::string_view text, std::string_view host, bool htmlVariant = false);
// The same for the current web host setting.
std::vector<std::string> FindHostLinks(std::string_view text, bool htmlVariant = false);

// The text after the first "SourceURL:" up to the first character below code 33 ("" when absent).
std::string SourceUrlOf(std::string_view html);

// The part of an entry after its first colon (the whole entry when it has none).
std::string_view EntryLink(std::string_view entry);

}  // namespace qv

namespace qv {

// One service link found by the paste dialog's search.
struct TFoundLink {
  std::string FileId;
  std::string Kind;  // "HREF", "HTML" or "TEXT"
  std::string Url;   // the link as found, trimmed
};

// Adds the trimmed link as a row when it is a service link whose identifier has no row yet; true when
// it was added.
bool AddFoundLink(std::vector<TFoundLink>& rows, std::string_view link, std::string_view kind);
// The paste dialog's search over its text, then the HTML's href values and host links, then the text
// again: one row per identifier, in that order.
std::vector<TFoundLink> FindServiceLinks(std::string_view html, std::string_view text);

// Whether a link handed over by another program yields a service link for the current web host (a link
// of another host or port, or text that is no link, does not): the receiver adds exactly these and
// reports the others as not the service's.
bool CarriesServiceLink(std::string_view link);

}  // namespace qv
