// Hides secrets before text reaches a trace, the log or the error log (and so every window, save and
// export made from them): the argument of an FTP "PASS" command; the values of credential-bearing
// headers (Cookie, Set-Cookie, Authorization, Proxy-Authorization, and any header whose name speaks of a
// cookie, a token, a secret, an API key or a password); every name=value in a line about cookies
// (libcurl's "Added cookie qvsession="..." for domain ..."); and form or query values whose names speak
// of a password ("password", "file_password", "pwd", ...). Each becomes "****" (a quoted value keeps its quotes).
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string MaskSecrets(std::string_view text);

}  // namespace qv
