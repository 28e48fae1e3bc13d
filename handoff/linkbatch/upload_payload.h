// The upload payload (message "QV-KEL-UPLOAD-FILES"), little-endian: per file an int32 number of
// UTF-16 code units (0..260) and the full path in UTF-16LE without terminator, then int32 -1.
// Size = 4 + the sum over files of 4 + 2 * length. The paths stay UTF-16 on the wire so that the
// 260-unit limit means the same on both sides; both ends convert losslessly from and to UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::handoff {

// Why a path was not written.
enum TSkipReason { srNotUtf8, srTooLong };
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
  std::vector<TSkippedPath> skipped;  // paths not sent: not UTF-8, or longer than 260 UTF-16 units
};
// Builds the payload from UTF-8 paths. A path that cannot be sent whole is skipped (never cut, which
// could name another file) and reported in `skipped`.
UploadPayloadBuild BuildUploadPayload(const std::vector<std::string>& paths);

// Parses a payload that the receiver has copied out of the mapping. The paths come back as UTF-8; an
// entry of length 0 gives an empty path. A payload that does not end properly with -1 (a length outside
// 0..260, a short read, text that is not UTF-16) is dropped as a whole: nullopt, a log line and the
// reason in *error.
std::optional<std::vector<std::string>> ParseUploadPayload(std::span<const std::uint8_t> payload,
                                                           std::string* error = nullptr);

}  // namespace qv::handoff
