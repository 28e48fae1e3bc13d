#pragma once
// File-system steps of finishing a download: positioned writes, moves that never replace a file,
// folder flushes, and removing a reported partial file nobody adopts. POSIX calls only, no state.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/service/loader.h"

namespace qv {

// Renames without ever replacing an existing file: RENAME_NOREPLACE, or link and unlink where the file
// system does not offer it. 0 or the error code.
int RenameNoReplace(const std::string& from, const std::string& to);

// Writes all `size` bytes at `offset`, retrying short writes and interruptions. False with `error`
// set (ENOSPC when the system writes nothing).
bool WriteAllAt(int fd, const char* data, std::size_t size, std::int64_t offset, int& error);

// Flushes the folder that holds `path`, so a rename in it survives a crash.
void SyncFolder(const std::string& path);

// Moves a finished file to `target` without replacing anything there; when the name is taken, the
// next free CopyName() of it is used. Returns the name used, or an empty text with `error`
// (the system's error code) when the move failed.
std::string MoveWithoutReplacing(const std::string& source, const std::string& target, int& error);

// Removes a partial file a report brought when nobody adopts it (the item is gone or the report is
// stale): the record's own handle proves which file it is.
void DiscardReportedFile(TInitDownloadInfo& info);

}  // namespace qv
