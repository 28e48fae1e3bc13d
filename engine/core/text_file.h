// Whole-file output that never loses the old file: the text goes to a temporary file in the same
// folder, is flushed to disk and then renamed over the target. Also the size of a file for the upload
// queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Writes all of `bytes` to `fd`, going on after an interrupted call; false, with errno set, at the first
// failure.
bool WriteAll(int fd, std::string_view bytes);

// Raises EInOutError (errno and the system's text) at the failing step; the old file, if any, is left
// as it was and the temporary file is removed. A new file gets mode `mode` (an existing one keeps its own).
void WriteTextFile(const std::string& path, std::string_view text, unsigned mode = 0644);

// Adds the text at the end of the file, creating it (mode `mode`) when missing. All or nothing: when a
// write fails (a full disk), the file is cut back to its old length before EInOutError is raised. Only a
// regular file is written to.
void AppendTextFile(const std::string& path, std::string_view text, unsigned mode = 0644);

// The size of an existing regular file; -1 for a missing file, a folder, a FIFO or a device, or when it
// cannot be opened for reading. Never blocks and never raises.
std::int64_t GetFileSize64(const std::string& path);

}  // namespace qv
