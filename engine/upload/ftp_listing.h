// Reading an FTP server's long directory listing, to learn how much of a file an earlier upload left
// on the server. Called on the FTP worker thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// The size of the server file `name` in `listing`, or -1 when the listing has no usable line for it.
// A usable line is a regular file of the Unix long form ("-rw-r--r-- 1 u g SIZE Mon DD HH:MM name"):
// the name ends the line after a blank, a 12-character date column stands before it and the size
// field before that is all digits. Other listing styles give -1, so they never cause an append at a
// wrong offset.
std::int64_t RemoteFileSize(std::string_view listing, std::string_view name);

}  // namespace qv
