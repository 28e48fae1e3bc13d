/*
 * Builds the links payload on the sender side and parses it on the receiver side. The builder
 * keeps the record count in the first int32 and rewrites it only after a record is fully appended;
 * the flag in the second int32 is set just before sending. The parser reads the header, then reads
 * NUL-ended strings three at a time. It skips bad records but stops at the first string that runs
 * past the end.
 */
#include "handoff/linkbatch/links_payload.h"

#include <algorithm>
#include <cstring>

#include "handoff/linkbatch/byte_order.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/utf.h"

namespace qv::handoff {

std::vector<std::uint8_t> NewLinksPayload() { return std::vector<std::uint8_t>(kLinksPayloadHeaderBytes, 0); }

bool AppendLinkRecord(std::vector<std::uint8_t>& payload, std::string_view link, std::string_view referrer,
                      std::string_view third) {
  if (payload.size() < kLinksPayloadHeaderBytes) return false;
  // A NUL inside a string would shift every later field for the receiver.
  for (auto text : {link, referrer, third}) {
    if (text.find('\0') != std::string_view::npos) return false;
  }
  // For link "ab" with empty referrer and third, grow = 2 + 0 + 0 + 3 = 5, so an empty 8-byte
  // payload becomes 13 bytes: a, b, then three NULs.
  const std::size_t grow = link.size() + referrer.size() + third.size() + 3;
  // Testing grow against the limit first keeps the subtraction from wrapping; once both tests
  // pass, size + grow stays within the limit.
  if (grow > kMaxPayloadBytes || payload.size() > kMaxPayloadBytes - grow) return false;
  const std::int32_t count = LinksPayloadCount(payload);
  // A negative count was not written by this builder, and INT32_MAX would overflow when one is
  // added.
  if (count < 0 || count == INT32_MAX) return false;

  const std::size_t oldSize = payload.size();
  payload.resize(oldSize + grow);  // may throw std::bad_alloc: the payload is then unchanged
  std::size_t at = oldSize;
  for (auto text : {link, referrer, third}) {
    // An empty view may carry a null data pointer, and memcpy with a null pointer is undefined
    // even for zero bytes.
    if (!text.empty()) std::memcpy(payload.data() + at, text.data(), text.size());
    at += text.size();
    payload[at++] = 0;
  }
  WriteInt32LE(payload, 0, count + 1);
  return true;
}

std::int32_t LinksPayloadCount(std::span<const std::uint8_t> payload) {
  return payload.size() < 4 ? 0 : ReadInt32LE(payload, 0);
}

void SetLinksPayloadFlag(std::span<std::uint8_t> payload, std::int32_t flag) {
  if (payload.size() >= kLinksPayloadHeaderBytes) WriteInt32LE(payload, 4, flag);
}

// The links are joined in order: {"a", "b"} gives "a\r\nb\r\n", and no links give an empty text.
std::string LinksPayloadContent::JoinedLinks() const {
  std::string text;
  for (const auto& link : links) {
    text += link;
    text += "\r\n";
  }
  return text;
}

std::optional<LinksPayloadContent> ParseLinksPayload(std::span<const std::uint8_t> payload, std::string* error) {
  if (payload.size() < kLinksPayloadHeaderBytes) {
    const std::string reason =
        "links payload of " + std::to_string(payload.size()) + " bytes has no header; dropped";
    HandoffLog(reason);
    if (error) *error = reason;
    return std::nullopt;
  }
  LinksPayloadContent content;
  content.count = ReadInt32LE(payload, 0);
  content.flag = ReadInt32LE(payload, 4);

  std::size_t pos = kLinksPayloadHeaderBytes;
  // Reads one NUL-ended string; nullopt when the payload ends first.
  const auto readString = [&]() -> std::optional<std::string> {
    const auto begin = payload.begin() + static_cast<std::ptrdiff_t>(pos);
    const auto nul = std::find(begin, payload.end(), std::uint8_t{0});
    if (nul == payload.end()) return std::nullopt;
    std::string text(begin, nul);
    pos = static_cast<std::size_t>(nul - payload.begin()) + 1;
    return text;
  };

  // A count of 0 or less reads no record; a count larger than the records present ends in the
  // truncation branch.
  for (std::int32_t i = 0; i < content.count; ++i) {
    auto link = readString();
    auto referrer = link ? readString() : std::nullopt;
    auto third = referrer ? readString() : std::nullopt;
    if (!third) {
      content.truncated = true;
      HandoffLog("links payload cut short in record " + std::to_string(i + 1) + " of " +
                 std::to_string(content.count) + "; the rest is dropped");
      break;
    }
    if (!IsValidUtf8(*link)) {
      ++content.droppedRecords;
      HandoffLog("links payload record " + std::to_string(i + 1) + ": the link is not UTF-8; dropped");
      // Skipping here also ignores the dropped record's referrer.
      continue;
    }
    if (!referrer->empty()) {
      if (IsValidUtf8(*referrer)) {
        content.referrer = std::move(*referrer);
      } else {
        HandoffLog("links payload record " + std::to_string(i + 1) + ": the referrer is not UTF-8; ignored");
      }
    }
    content.links.push_back(std::move(*link));
  }
  return content;
}

}  // namespace qv::handoff
