// Hides secrets before text reaches a trace or the log: the argument of an FTP "PASS" command, the
// values of Cookie, Set-Cookie, Authorization and Proxy-Authorization headers, and form or query values
// whose names speak of a password ("password", "file_password", "pwd", ...). Each becomes "****".
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string MaskSecrets(std::string_view text);

}  // namespace qv
