/*
 * Builds and parses the upload payload. BuildUploadPayload converts each UTF-8 path to UTF-16,
 * writes each path that passes the checks as a length-prefixed entry, and ends the payload with
 * -1. ParseUploadPayload walks the same layout back into UTF-8 paths and stops at the first bad
 * entry. SkipReasonText turns a skip reason into words for the message that names the file.
 */
#include "handoff/linkbatch/upload_payload.h"

#include "handoff/linkbatch/byte_order.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/utf.h"

namespace qv::handoff {

std::string SkipReasonText(TSkipReason reason) {
  switch (reason) {
    case srNotUtf8:
      return "its name is not UTF-8 text, which the hand-off cannot carry";
    case srTooLong:
      return "its path is longer than 260 characters";
    case srHasNul:
      return "its name holds a zero byte, which names no file";
  }
  return {};
}

UploadPayloadBuild BuildUploadPayload(const std::vector<std::string>& paths) {
  UploadPayloadBuild build;
  for (const auto& path : paths) {
    const auto units = Utf8ToUtf16(path);
    if (!units) {
      build.skipped.push_back({path, srNotUtf8});
      continue;
    }
    // The limit counts UTF-16 units, so a character above U+FFFF counts twice.
    if (units->size() > static_cast<std::size_t>(kMaxUploadPathUnits)) {
      build.skipped.push_back({path, srTooLong});
      continue;
    }
    // A NUL names no file, and the receiver ends the list at a path that holds one: such a path is not sent.
    if (path.find('\0') != std::string::npos) {
      build.skipped.push_back({path, srHasNul});
      continue;
    }
    // Example: the path "a/b" gives the int32 3 and then 6 bytes, 10 bytes in all; with the end
    // mark the payload is 14 bytes.
    AppendInt32LE(build.payload, static_cast<std::int32_t>(units->size()));
    for (char16_t unit : *units) {
      build.payload.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      build.payload.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    build.sent.push_back(path);
  }
  AppendInt32LE(build.payload, -1);
  return build;
}

UploadPayloadContent ParseUploadPayload(std::span<const std::uint8_t> payload, std::string* error) {
  UploadPayloadContent content;
  std::size_t pos = 0;
  const auto stop = [&](const std::string& why) {
    const std::string reason = "upload payload of " + std::to_string(payload.size()) + " bytes, entry " +
                               std::to_string(content.paths.size() + 1) + ": " + why + "; the list ends there";
    HandoffLog(reason);
    if (error) *error = reason;
    content.truncated = true;
    return content;
  };
  for (;;) {
    // pos never passes the size, so the subtraction cannot wrap; fewer than 4 bytes left means the
    // -1 is missing.
    if (payload.size() - pos < 4) return stop("no end mark");
    const std::int32_t length = ReadInt32LE(payload, pos);
    pos += 4;
    // -1 is the only regular exit; every other way out goes through stop, which sets truncated and
    // keeps the paths read so far.
    if (length == -1) return content;
    if (length < 0 || length > kMaxUploadPathUnits) return stop("length " + std::to_string(length) + " out of range");
    const auto bytes = static_cast<std::size_t>(length) * 2;
    if (payload.size() - pos < bytes) return stop("path cut short");
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Rebuilds each unit low byte first, the order BuildUploadPayload writes it in.
      units[i] = static_cast<char16_t>(payload[pos + 2 * i] | payload[pos + 2 * i + 1] << 8);
    }
    pos += bytes;
    auto path = Utf16ToUtf8(units);
    if (!path) return stop("path is not UTF-16");
    // A NUL would cut the path short when it reaches the file system and name another file.
    if (path->find('\0') != std::string::npos) return stop("path holds a NUL");
    content.paths.push_back(std::move(*path));
  }
}

}  // namespace qv::handoff
