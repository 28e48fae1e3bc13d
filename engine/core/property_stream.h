// The published-property stream through which objects such as upload items are stored: per property
// its name as a short string and a tagged value, then one zero byte. Little-endian throughout; the
// value forms are those of the classic component streaming so stored lists stay readable:
//   2/3/4/19 integers of 8/16/32/64 bits (the smallest that fits), 5 a 10-byte extended float,
//   6 short and 12 long ASCII strings, 20 UTF-8, 18 UTF-16, 11 a set (member names, then "").
// An object publishes its properties through a table (C++ has no run-time property information).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/byte_stream.h"

namespace qv {

enum class TPropKind { Integer, Int64, Float, String, Set };

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::vector<std::string> SetMembers;  // set properties: member names by ordinal (bit i = member i)
};

struct TSetValue {
  std::uint32_t Bits = 0;
  bool operator==(const TSetValue&) const = default;
};

using TPropValue = std::variant<std::int64_t, double, std::string, TSetValue>;

class IPublishedObject {
 public:
  virtual ~IPublishedObject() = default;
  // In declaration order; this order is the stream order.
  virtual const std::vector<TPropInfo>& PublishedProperties() const = 0;
  virtual TPropValue GetProperty(std::size_t index) const = 0;
  virtual void SetProperty(std::size_t index, const TPropValue& value) = 0;
};

// Writes the properties of one object: every property in order except an empty string, a zero 64-bit
// integer and a zero float; sets always.
class TMyWriter {
 public:
  explicit TMyWriter(ByteWriter& out) : out_(out) {}
  void WriteObjectProperties(const IPublishedObject& object);
  void WriteProperty(const TPropInfo& info, const TPropValue& value);
  void WriteListEnd() { out_.writeU8(0); }
  void WriteInteger(std::int64_t value);
  void WriteFloat(double value);
  void WriteString(const std::string& utf8);
  void WriteShortString(const std::string& s);  // at most 255 bytes

 private:
  ByteWriter& out_;
};

// Reads name/value pairs into an object until the end marker (consumed). Raises EReadError for a
// truncated stream, a name the object does not publish, or a value form unsuitable for its property.
class TMyReader {
 public:
  explicit TMyReader(ByteReader& in) : in_(in) {}
  void ReadObjectProperties(IPublishedObject& object);

 private:
  ByteReader& in_;
};

void WriteObjectToStream(ByteWriter& out, const IPublishedObject& object);
void ReadObjectFromStream(ByteReader& in, IPublishedObject& object);
// The upload list's name for the same reader.
inline void ReadUploadFileFromStream(ByteReader& in, IPublishedObject& uploadFile) { ReadObjectFromStream(in, uploadFile); }

// UTF-8 <-> UTF-16 as the string forms need them; invalid UTF-8 bytes and unpaired surrogates become
// U+FFFD.
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);

}  // namespace qv
