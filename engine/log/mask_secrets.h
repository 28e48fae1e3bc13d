// Hides secrets before text reaches a trace, the log or the error log (and so every window, save and
// export made from them): the argument of an FTP "PASS" command (at a line's start, or behind a blank or a
// tab in capitals); the values of credential-bearing headers (Cookie, Set-Cookie, Authorization,
// Proxy-Authorization, and any header whose name speaks of a cookie, a token, a secret, an API key or a
// password); every name=value in a line about cookies (libcurl's "Added cookie qvsession="..." for domain
// ..."); the values whose names speak of a password ("password", "file_password", "pwd", "pw", ...; a name's
// %XX escapes are read first: "pass%77ord") in form or query pairs (blanks around "=" too, and URL-encoded:
// "password%3Dx"), JSON members (in double or single quotes), XML elements ("<password>x</password>") and
// a Set-Cookie line's attributes; and the user name and password of an address, however loosely written
// ("http://alice:pw@host" becomes "http://****@host", and so do "http:/", "http:\\", "http:" and "//" in
// front, and "alice:pw@host" alone; a mail address stays). A password's value runs over blanks, quotes,
// angle brackets and DEL. Each becomes "****" (a quoted value keeps its quotes). A header name may have
// blanks before its colon.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string MaskSecrets(std::string_view text);

}  // namespace qv
