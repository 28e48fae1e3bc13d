// Parts of links and form bodies: the scheme of a display link, the file name a transfer derives from
// its link, escaping user values, and the partial-download suffix.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// s when it begins with "http://" or "https://" (case-sensitive), else "http://" + s.
std::string EnsureUrlScheme(std::string_view s);

// The part after the last "/" or "\", with upper-case %XX escapes of codes 0x10..0xFF decoded (%25
// last, so %2541 gives %41), cut again after a decoded "/" or "\". "." and ".." give an empty name so a
// name can never lead out of the target folder.
std::string FileNameFromUrl(std::string_view url);

// Replaces % + = & ? @ # $ / " ' by %XX (upper-case hex), "%" first. Every user value put into a form
// body goes through this.
std::string EscapeFormValue(std::string_view s);

// The service's login form body, "go=1&login=...&password=...", both values through EscapeFormValue so a
// name or password holding "&", "=" or "+" arrives as typed. The account check, the download page walk and
// the upload side's pages all send this one body.
std::string LoginFormBody(std::string_view login, std::string_view password);

// A complete percent-encoder for values put into a link's query: everything but letters, digits and
// "-_.~" becomes %XX.
std::string EscapeUrlValue(std::string_view s);

// A referrer as a browser sends one: no "#fragment" (nor the blanks before it) of an address with a scheme
// or of a scheme-relative one, and no control byte (tabs and line breaks go, others are %XX-escaped, blanks
// and controls at either end are trimmed), so it fits a request header as it stands. No user name and
// password either, wherever a browser or libcurl would read them in a loosely written address: a browser
// after any run of "/" and "\" behind http, https, ftp, ws or wss (or none: "http:alice:pw@host") and at
// the start ("//alice:pw@host"), libcurl after one to three "/" behind any scheme and, where it would put
// "http://" in front, before the "@" of a text without a blank ("alice:pw@host"; a "mailto:" address
// stays). Where a "\" ends a browser's host and libcurl reads on to an "@", both readings' logins go:
// everything up to that "@" ("http://alice:pw\@host/" gives "http://host/"). A clean address comes back
// byte for byte. Every referrer that enters the program passes through this, and
// so does the header made from one.
std::string CleanReferer(std::string_view referer);

// name without a final ".qv" when the first ".qv" in it (case-sensitive) is its last three characters.
std::string RemoveQvExt(std::string_view name);

}  // namespace qv
