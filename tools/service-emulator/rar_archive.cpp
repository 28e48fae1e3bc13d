/*
 * Builds a stored RAR archive of an exact byte size, in memory. BuildRarArchive first sums the
 * sizes of every head, leaving the rest of the size for member data. It then writes the marker,
 * the archive head, one file head plus data for each member, and the end head, in that order.
 * Put16 and Put32 write little-endian fields, and PutHead puts the low 16 bits of the body's
 * CRC-32 in front of each head body.
 */
#include "rar_archive.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "state.h"

namespace emu {
namespace {

constexpr unsigned char kMarker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char kArchiveHead = 0x73;
constexpr unsigned char kFileHead = 0x74;
constexpr unsigned char kEndHead = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;  // a packed-data size follows the head
constexpr std::uint16_t kEndFlags = 0x4000;
constexpr std::size_t kArchiveHeadSize = 13;
constexpr std::size_t kFileHeadFixedSize = 32;  // without the name
constexpr std::size_t kEndHeadSize = 7;
constexpr unsigned char kHostUnix = 3;
constexpr unsigned char kVersion20 = 20;
constexpr unsigned char kMethodStore = 0x30;
constexpr std::uint32_t kUnixFileMode = 0100644;
constexpr std::int64_t kMemberSize = 500000;  // about one photo each
constexpr std::int64_t kMaxMembers = 20;
// 17 May 2010 10:00:00 in the DOS date and time format of the members' heads.
constexpr std::uint32_t kDosTime = ((2010u - 1980u) << 25) | (5u << 21) | (17u << 16) | (10u << 11);

// Only the low 16 bits of v are written, low byte first.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::uint32_t Crc(const std::string& bytes, std::size_t from = 0) {
  // crc32 starting from 0 is zlib's standard CRC-32.
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + from), static_cast<uInt>(bytes.size() - from)));
}

// A head: its CRC (the low half of the CRC-32 of everything after the CRC field), then `body`, which
// starts with the head type.
void PutHead(std::string& out, const std::string& body) {
  Put16(out, Crc(body) & 0xFFFF);
  out += body;
}

}  // namespace

std::string BuildRarArchive(std::uint64_t seed, std::int64_t size, const std::string& stem) {
  const auto nameOf = [&](std::int64_t i) {
    std::string number = std::to_string(i + 1);
    // The number is padded to two digits: i = 0 gives "<stem>-01.jpg". With at most 20 members it
    // never needs more.
    return stem + "-" + std::string(number.size() < 2 ? 2 - number.size() : 0, '0') + number + ".jpg";
  };
  // This is one member per 500000 bytes, at least 1 and at most 20: size 1200000 gives 2 members.
  const std::int64_t members = std::clamp<std::int64_t>(size / kMemberSize, 1, kMaxMembers);
  // The heads are counted first so that data takes exactly what is left. With stem "photos" and 2
  // members, heads = 7 + 13 + 7 + 2 × (32 + 13) = 117.
  std::int64_t heads = sizeof kMarker + kArchiveHeadSize + kEndHeadSize;
  for (std::int64_t i = 0; i < members; ++i)
    heads += static_cast<std::int64_t>(kFileHeadFixedSize + nameOf(i).size());
  // Each member's size field holds 32 bits, so the data per member may not exceed 0xFFFFFFFF.
  if (size < heads || size - heads > 0xFFFFFFFFll * members)
    throw std::runtime_error("a RAR archive of " + std::to_string(size) + " bytes cannot be made");

  std::string out(reinterpret_cast<const char*>(kMarker), sizeof kMarker);
  std::string head;
  head += static_cast<char>(kArchiveHead);
  Put16(head, 0);
  // Here 2 (CRC) + 1 + 2 + 2 + 2 + 4 = 13 equals kArchiveHeadSize. The file and end heads add up
  // the same way.
  Put16(head, kArchiveHeadSize);
  Put16(head, 0);  // reserved
  Put32(head, 0);  // reserved
  PutHead(out, head);

  const std::int64_t data = size - heads;
  std::int64_t generated = 0;
  for (std::int64_t i = 0; i < members; ++i) {
    // The last member takes the remainder. Data 1199883 over 2 members gives 599941 and 599942.
    const std::int64_t length = data / members + (i == members - 1 ? data % members : 0);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    for (std::int64_t k = 0; k < length; ++k)
      bytes.push_back(static_cast<char>(EmulatorState::GeneratedByte(seed, generated + k)));
    generated += length;
    const std::string name = nameOf(i);
    head.clear();
    head += static_cast<char>(kFileHead);
    Put16(head, kLongBlock);
    Put16(head, static_cast<std::uint32_t>(kFileHeadFixedSize + name.size()));
    // The head's length field is 32 bits, which is the bound checked before.
    Put32(head, static_cast<std::uint32_t>(length));  // packed size: stored, so the same
    Put32(head, static_cast<std::uint32_t>(length));  // unpacked size
    head += static_cast<char>(kHostUnix);
    Put32(head, Crc(bytes));
    Put32(head, kDosTime);
    head += static_cast<char>(kVersion20);
    head += static_cast<char>(kMethodStore);
    Put16(head, static_cast<std::uint32_t>(name.size()));
    Put32(head, kUnixFileMode);
    head += name;
    PutHead(out, head);
    out += bytes;
  }

  head.clear();
  head += static_cast<char>(kEndHead);
  Put16(head, kEndFlags);
  Put16(head, kEndHeadSize);
  PutHead(out, head);
  return out;
}

}  // namespace emu
