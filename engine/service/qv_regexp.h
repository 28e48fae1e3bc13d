// Recognising the service's file links in any text and turning file identifiers back into links.
//
// A link is [http[s]://][www.][label.]<web host>/[xx/]files/<letters and digits>[/...]. The optional
// server prefix is one host-name label: anything else is not a service link, so a crafted link can never
// make the program send the account's name and password to another host.
//
// One form of identifier everywhere: an optional prefix label of letters, digits and "-" and its dot,
// then letters and digits, at most kMaxFileIdLength characters in all (what the partial file's trailer
// keeps), and only what the link expression gives back from the identifier's own link (so "www.a",
// whose link reads as "a", is no identifier). The link expression, IsValidFileId and the trailer agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::uint8_t ukInvalid = 1;      // the item state fsInvalidUrl
inline constexpr std::uint8_t ukServiceFile = 2;  // the item state fsCheckAndQueue

// The longest identifier, server prefix and dot included: the partial file's trailer holds 31 characters.
inline constexpr std::size_t kMaxFileIdLength = 31;
// A host-name label has at most 63 characters.
inline constexpr std::size_t kMaxHostLabelLength = 63;

struct TUrlInfo {
  std::uint8_t Kind = ukInvalid;
  std::string FileId = "?";  // optional "prefix." then the identifier; "?" when not a link
  std::string Url;           // FileIdToUrl(FileId); empty when not a link
  std::string Source;        // the text as given, untrimmed
  std::string Reserved = "?";
};

// On a match sets fileId to prefix (with its dot) + identifier and returns true; else leaves it alone.
// A link whose identifier IsValidFileId refuses (longer than kMaxFileIdLength, or one its own link does
// not give back) does not match. Thread-safe; follows changes of the web host setting.
bool MatchFileLink(std::string_view text, std::string& fileId);
// Matches the text trimmed of blanks and control characters.
TUrlInfo ParseUrl(std::string_view text);
void ParseUrl(std::string_view text, TUrlInfo& info);
// "http://" + [prefix.] + web host + "/files/" + identifier; empty for a text that is no identifier, so
// no request is ever built from one.
std::string FileIdToUrl(std::string_view fileId);
// Lines "KIND:text" (TEXT:, HTML:): deletes every line whose text after the first colon is not a link.
void RemoveNonLinks(std::vector<std::string>& lines);
// The one check for identifiers that arrive without a link (profile, partial-download files, link-list
// files, hand-off): the form above. Callers refuse anything else where it enters.
bool IsValidFileId(std::string_view fileId);
// The server prefix of an identifier with its dot ("" when none) and the bare identifier.
std::string FileIdPrefix(std::string_view fileId);
std::string FileIdBare(std::string_view fileId);

// The expression's text for the current web host (for diagnostics and tests).
std::string FileLinkPattern();

}  // namespace qv
