// Recognising the service's file links in any text and turning file identifiers back into links.
//
// A link is [http[s]://][www?][label.]<web host>/[xx/]files/<letters and digits>[/...]. The optional
// server prefix is one host-name label: anything else is not a service link, so a crafted link can never
// make the program send the account's name and password to another host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::uint8_t ukInvalid = 1;      // the item state fsInvalidUrl
inline constexpr std::uint8_t ukServiceFile = 2;  // the item state fsCheckAndQueue

struct TUrlInfo {
  std::uint8_t Kind = ukInvalid;
  std::string FileId = "?";  // optional "prefix." then the identifier; "?" when not a link
  std::string Url;           // FileIdToUrl(FileId); empty when not a link
  std::string Source;        // the text as given, untrimmed
  std::string Reserved = "?";
};

// On a match sets fileId to prefix (with its dot) + identifier and returns true; else leaves it alone.
// Thread-safe; follows changes of the web host setting.
bool MatchFileLink(std::string_view text, std::string& fileId);
// Matches the text trimmed of blanks and control characters.
TUrlInfo ParseUrl(std::string_view text);
void ParseUrl(std::string_view text, TUrlInfo& info);
// "http://" + [prefix.] + web host + "/files/" + identifier.
std::string FileIdToUrl(std::string_view fileId);
// Lines "KIND:text" (TEXT:, HTML:): deletes every line whose text after the first colon is not a link.
void RemoveNonLinks(std::vector<std::string>& lines);
// For identifiers that arrive without a link (profile, partial-download files, link-list files): an
// optional one-label prefix and dot, then letters and digits.
bool IsValidFileId(std::string_view fileId);
// The server prefix of an identifier with its dot ("" when none) and the bare identifier.
std::string FileIdPrefix(std::string_view fileId);
std::string FileIdBare(std::string_view fileId);

// The expression's text for the current web host (for diagnostics and tests).
std::string FileLinkPattern();

}  // namespace qv
