/*
 * Encodes an object's published properties as a list of names with tagged values, and decodes such
 * a list back into an object. TMyWriter walks PublishedProperties in table order, skips empty or
 * zero values by kind and picks the smallest tag that fits each value. TMyReader reads name/tag
 * pairs until an empty name and passes each value to SetProperty. Input turns every short read
 * into EReadError. The UTF-8/UTF-16 helpers serve both string directions.
 */
#include "engine/core/property_stream.h"

#include <array>
#include <cmath>
#include <limits>

#include "engine/core/errors.h"
#include "engine/core/extended_float.h"

namespace qv {
namespace {

enum Tag : std::uint8_t {
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaSet = 11,
  vaLString = 12,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};

[[noreturn]] void ReadFail(const std::string& what) { throw EReadError("Error reading stream: " + what); }

// Folds only ASCII a-z, so property and set member names match regardless of ASCII case while all
// other bytes must be equal.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Decodes one UTF-8 sequence at i; U+FFFD and one byte for anything invalid.
char32_t DecodeUtf8(const std::string& s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte's high bits give the sequence length; a stray continuation byte, or a lead byte
  // of 0xF8 and up, takes the else branch.
  int len = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // On failure only the lead byte is consumed, so the bytes after it are decoded afresh: a cut-off
  // 0xE2 0x82 yields two U+FFFD.
  for (int k = 1; k < len; ++k) {
    if (!cont(i + static_cast<std::size_t>(k))) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  }
  // Rejects overlong forms (0xC0 0x80 decodes to 0, which is below the 0x80 minimum), values past
  // U+10FFFF and surrogate code points.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::int32_t Length32(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw EVyqError("Property value too long");
  return static_cast<std::int32_t>(n);
}

// On the reading side each helper either returns a complete value or throws EReadError, so
// ReadObjectProperties needs no checks of its own.
class Input {
 public:
  explicit Input(ByteReader& in) : in_(in) {}
  std::uint8_t U8() {
    std::uint8_t v;
    if (!in_.readU8(v)) ReadFail("unexpected end");
    return v;
  }
  std::string Bytes(std::size_t n) {
    std::string s;
    if (!in_.readBytes(n, s)) ReadFail("unexpected end");
    return s;
  }
  std::int32_t I32() {
    std::int32_t v;
    if (!in_.readI32(v)) ReadFail("unexpected end");
    return v;
  }
  // Length prefixes are signed 32-bit on the wire; a negative one is rejected rather than cast to
  // a huge size_t.
  std::size_t Count32() {
    const std::int32_t n = I32();
    if (n < 0) ReadFail("negative length");
    return static_cast<std::size_t>(n);
  }
  std::string ShortString() { return Bytes(U8()); }

  // Accepts any of the four integer tags whatever the property's width; a non-integer tag ends in
  // the throw below.
  std::int64_t Integer(std::uint8_t tag) {
    switch (tag) {
      case vaInt8: {
        std::int8_t v;
        if (!in_.readI8(v)) ReadFail("unexpected end");
        return v;
      }
      case vaInt16: {
        std::int16_t v;
        if (!in_.readI16(v)) ReadFail("unexpected end");
        return v;
      }
      case vaInt32:
        return I32();
      case vaInt64: {
        std::int64_t v;
        if (!in_.readI64(v)) ReadFail("unexpected end");
        return v;
      }
    }
    ReadFail("invalid property value");
  }

  std::string String(std::uint8_t tag) {
    switch (tag) {
      case vaString:
        return ShortString();
      case vaLString:
      case vaUTF8String: {
        const std::size_t n = Count32();
        // The count is compared with the bytes left before Bytes is called, so a count far beyond
        // the stream fails at once.
        if (n > in_.remaining()) ReadFail("unexpected end");
        return Bytes(n);
      }
      case vaWString: {
        const std::size_t units = Count32();
        // Divides instead of multiplying units by 2, so the check itself cannot overflow.
        if (units > in_.remaining() / 2) ReadFail("unexpected end");
        const std::string raw = Bytes(units * 2);
        std::u16string wide(units, u'\0');
        for (std::size_t i = 0; i < units; ++i)
          wide[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                          (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
        return Utf16ToUtf8(wide);
      }
    }
    ReadFail("invalid property value");
  }

  // A 10-byte extended value is narrowed by ExtendedToDouble; an integer tag is accepted too and
  // converted, so vaInt8 3 reads as 3.0.
  double Float(std::uint8_t tag) {
    if (tag == vaExtended) {
      std::array<std::uint8_t, 10> b{};
      if (!in_.read(b.data(), b.size())) ReadFail("unexpected end");
      return ExtendedToDouble(b);
    }
    return static_cast<double>(Integer(tag));
  }

 private:
  ByteReader& in_;
};

}  // namespace

// Above U+FFFF a surrogate pair is built: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D and
// 0xDC00+0x200.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = DecodeUtf8(s, i);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Chooses the narrowest tag that holds the value: 100 is vaInt8 plus one byte, 200 needs vaInt16
// plus two bytes, and 70000 needs vaInt32.
void TMyWriter::WriteInteger(std::int64_t v) {
  if (v >= -128 && v <= 127) {
    out_.writeU8(vaInt8);
    out_.writeI8(static_cast<std::int8_t>(v));
  } else if (v >= -32768 && v <= 32767) {
    out_.writeU8(vaInt16);
    out_.writeI16(static_cast<std::int16_t>(v));
  } else if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
    out_.writeU8(vaInt32);
    out_.writeI32(static_cast<std::int32_t>(v));
  } else {
    out_.writeU8(vaInt64);
    out_.writeI64(v);
  }
}

void TMyWriter::WriteFloat(double v) {
  out_.writeU8(vaExtended);
  const auto b = DoubleToExtended(v);
  out_.write(b.data(), b.size());
}

void TMyWriter::WriteShortString(const std::string& s) {
  // Longer text keeps only its first 255 bytes, as the single length byte allows.
  const std::size_t n = s.size() > 255 ? 255 : s.size();
  out_.writeU8(static_cast<std::uint8_t>(n));
  out_.write(s.data(), n);
}

// ASCII takes tag 6 up to 255 bytes and tag 12 beyond that; other text is cleaned through UTF-16
// first.
void TMyWriter::WriteString(const std::string& utf8) {
  if (IsAscii(utf8)) {
    if (utf8.size() <= 255) {
      out_.writeU8(vaString);
      WriteShortString(utf8);
    } else {
      out_.writeU8(vaLString);
      out_.writeI32(Length32(utf8.size()));
      out_.writeBytes(utf8);
    }
    return;
  }
  const std::u16string wide = Utf8ToUtf16(utf8);
  const std::string clean = Utf16ToUtf8(wide);  // invalid input bytes are U+FFFD from here on
  // The form with fewer bytes wins, and ties go to UTF-16: "aé" is 3 bytes against 4 and goes as
  // UTF-8, while "中" is 3 against 2 and goes as UTF-16.
  if (clean.size() < 2 * wide.size()) {
    out_.writeU8(vaUTF8String);
    out_.writeI32(Length32(clean.size()));
    out_.writeBytes(clean);
  } else {
    out_.writeU8(vaWString);
    out_.writeI32(Length32(wide.size()));
    for (char16_t c : wide) out_.writeU16(static_cast<std::uint16_t>(c));
  }
}

// A value that holds a different alternative from the one the kind expects counts as zero or
// empty.
void TMyWriter::WriteProperty(const TPropInfo& info, const TPropValue& value) {
  switch (info.Kind) {
    case TPropKind::Integer:
    case TPropKind::Int64: {
      const auto* v = std::get_if<std::int64_t>(&value);
      const std::int64_t n = v ? *v : 0;
      // Integer is written even when zero, but Int64 only when non-zero; a missing one keeps
      // whatever value the object already had.
      if (info.Kind == TPropKind::Int64 && n == 0) return;
      WriteShortString(info.Name);
      WriteInteger(n);
      return;
    }
    case TPropKind::Float: {
      const auto* v = std::get_if<double>(&value);
      const double d = v ? *v : 0.0;
      if (d == 0.0) return;
      WriteShortString(info.Name);
      WriteFloat(d);
      return;
    }
    case TPropKind::String: {
      const auto* v = std::get_if<std::string>(&value);
      if (!v || v->empty()) return;
      WriteShortString(info.Name);
      WriteString(*v);
      return;
    }
    case TPropKind::Set: {
      const auto* v = std::get_if<TSetValue>(&value);
      // Always written: tag 11, the names of the set bits in ordinal order, then an empty name;
      // bits past the member list or past 31 are dropped.
      const std::uint32_t bits = v ? v->Bits : 0;
      WriteShortString(info.Name);
      out_.writeU8(vaSet);
      for (std::size_t i = 0; i < info.SetMembers.size() && i < 32; ++i)
        if (bits & (std::uint32_t{1} << i)) WriteShortString(info.SetMembers[i]);
      out_.writeU8(0);
      return;
    }
  }
}

// Properties are written in table order and closed by the zero byte that ReadObjectProperties
// takes as the end.
void TMyWriter::WriteObjectProperties(const IPublishedObject& object) {
  const auto& props = object.PublishedProperties();
  for (std::size_t i = 0; i < props.size(); ++i) WriteProperty(props[i], object.GetProperty(i));
  WriteListEnd();
}

// Properties absent from the stream keep their values; a repeated name is set again, and the later
// value wins.
void TMyReader::ReadObjectProperties(IPublishedObject& object) {
  Input in(in_);
  const auto& props = object.PublishedProperties();
  for (;;) {
    const std::string name = in.ShortString();
    if (name.empty()) return;
    std::size_t index = props.size();
    for (std::size_t i = 0; i < props.size(); ++i)
      if (EqualNoCase(props[i].Name, name)) {
        index = i;
        break;
      }
    if (index == props.size()) ReadFail("property " + name + " does not exist");
    const TPropInfo& info = props[index];
    const std::uint8_t tag = in.U8();
    switch (info.Kind) {
      case TPropKind::Integer: {
        const std::int64_t v = in.Integer(tag);
        // Any integer tag is accepted, but the value must fit 32 bits, so a vaInt64 holding 2^31
        // fails.
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
          ReadFail("property " + name + " out of range");
        object.SetProperty(index, v);
        break;
      }
      case TPropKind::Int64:
        object.SetProperty(index, in.Integer(tag));
        break;
      case TPropKind::Float:
        object.SetProperty(index, in.Float(tag));
        break;
      case TPropKind::String:
        // Tags 12 and 20 are both returned as raw bytes; only tag 18 is converted from UTF-16.
        object.SetProperty(index, in.String(tag));
        break;
      case TPropKind::Set: {
        if (tag != vaSet) ReadFail("invalid property value");
        TSetValue set;
        for (;;) {
          const std::string member = in.ShortString();
          if (member.empty()) break;
          std::size_t m = 0;
          while (m < info.SetMembers.size() && !EqualNoCase(info.SetMembers[m], member)) ++m;
          // An unknown member, or one at ordinal 32 or higher, throws; a repeated member just sets
          // its bit again.
          if (m == info.SetMembers.size() || m >= 32) ReadFail("invalid property value");
          set.Bits |= std::uint32_t{1} << m;
        }
        object.SetProperty(index, set);
        break;
      }
    }
  }
}

// Each call builds a writer or reader for one object.
void WriteObjectToStream(ByteWriter& out, const IPublishedObject& object) { TMyWriter(out).WriteObjectProperties(object); }

void ReadObjectFromStream(ByteReader& in, IPublishedObject& object) { TMyReader(in).ReadObjectProperties(object); }

}  // namespace qv
