// The links payload (message "QV-KEL-OPEN-URL"), little-endian:
//   int32 record count, int32 flag (1 = add at once, 0 = let the user confirm in the add dialog),
//   then per record three byte strings each ended by one NUL: link, referrer, a third text.
// Size = 8 + the sum over records of the three lengths + 3. Strings are UTF-8, copied as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::handoff {

// An empty payload: 8 zero bytes.
std::vector<std::uint8_t> NewLinksPayload();
// Appends one record and writes the new count into the first int32. False (payload unchanged) when a
// string holds a NUL byte or the payload would grow past kMaxPayloadBytes.
bool AppendLinkRecord(std::vector<std::uint8_t>& payload, std::string_view link, std::string_view referrer,
                      std::string_view third);
std::int32_t LinksPayloadCount(std::span<const std::uint8_t> payload);
void SetLinksPayloadFlag(std::span<std::uint8_t> payload, std::int32_t flag);

// What the receiver takes from a links payload.
struct LinksPayloadContent {
  std::int32_t count = 0;          // the count the sender wrote (0 or less: no record was read)
  std::int32_t flag = 0;           // as written
  std::vector<std::string> links;  // the links of the records read, in order, each well-formed UTF-8
  std::string referrer;            // the last non-empty referrer of the batch (applies to every link)
  bool truncated = false;          // a string ran past the end: its record and any later were not read
  std::size_t droppedRecords = 0;  // records whose link was not UTF-8 (logged, not added)

  bool Ask() const { return flag == 0; }
  // The links joined into one text, each followed by CR LF, as the add-link intake takes them.
  std::string JoinedLinks() const;
};

// Parses a payload that the receiver has copied out of the mapping. nullopt (with a log line and the
// reason in *error) when even the header is missing. Records are read until the count is reached or a
// string runs past the end; a record whose link is not UTF-8 is dropped whole, a referrer that is not UTF-8 is
// ignored; both are logged.
std::optional<LinksPayloadContent> ParseLinksPayload(std::span<const std::uint8_t> payload,
                                                     std::string* error = nullptr);

}  // namespace qv::handoff
