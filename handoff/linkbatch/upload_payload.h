// The upload payload (message "QV-KEL-UPLOAD-FILES"), little-endian: per file an int32 number of
// UTF-16 code units (0..260) and the full path in UTF-16LE without terminator, then int32 -1.
// Size = 4 + the sum over files of 4 + 2 * length. The paths stay UTF-16 on the wire so that the
// 260-unit limit means the same on both sides; both ends convert losslessly from and to UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::handoff {

// Why a path was not written.
enum TSkipReason { srNotUtf8, srTooLong, srHasNul };
struct TSkippedPath {
  std::string Path;
  TSkipReason Reason = srNotUtf8;
  bool operator==(const TSkippedPath&) const = default;
};
// The reason in words, for the message that names the file.
std::string SkipReasonText(TSkipReason reason);

struct UploadPayloadBuild {
  std::vector<std::uint8_t> payload;
  std::vector<std::string> sent;      // the paths written, in order
  std::vector<TSkippedPath> skipped;  // paths not sent: not UTF-8, longer than 260 UTF-16 units, or with a NUL
};
// Builds the payload from UTF-8 paths. A path that cannot be sent whole is skipped (never cut, which
// could name another file) and reported in `skipped`.
UploadPayloadBuild BuildUploadPayload(const std::vector<std::string>& paths);

// What the receiver takes from an upload payload.
struct UploadPayloadContent {
  std::vector<std::string> paths;  // the entries read, in the sender's order, as UTF-8
  // The list did not end with its -1: a length outside 0..260, an entry or length cut short, or text
  // that is not UTF-16 or holds a NUL ended it there. The entries before it were kept.
  bool truncated = false;
};

// Parses a payload that the receiver has copied out of the mapping. Entries are read until the end mark
// -1; an entry of length 0 gives an empty path. A bad or cut entry ends the list (logged, the reason in
// *error): the entries before it are kept, it and everything after it are not read.
UploadPayloadContent ParseUploadPayload(std::span<const std::uint8_t> payload, std::string* error = nullptr);

}  // namespace qv::handoff
