// The property stream that stores upload items: any bytes read into an object give its properties or
// a read error, never a crash; and the values an object holds, written and read again, come back the
// same (texts that are not UTF-8 as the writer cleans them, U+FFFD for each bad byte).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/errors.h"
#include "engine/core/property_stream.h"
#include "engine/upload/upload_file.h"
#include "fuzz/fuzz_input.h"

namespace {

// An object with a property of every kind the stream knows.
class TEveryKind : public qv::IPublishedObject {
 public:
  TEveryKind() : values_(Properties().size()) {
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = Zero(Properties()[i].Kind);
  }
  const std::vector<qv::TPropInfo>& PublishedProperties() const override { return Properties(); }
  qv::TPropValue GetProperty(std::size_t index) const override { return values_.at(index); }
  void SetProperty(std::size_t index, const qv::TPropValue& value) override { values_.at(index) = value; }

  static const std::vector<qv::TPropInfo>& Properties() {
    static const std::vector<qv::TPropInfo> properties = {
        {"Count", qv::TPropKind::Integer, {}},
        {"Size", qv::TPropKind::Int64, {}},
        {"Time", qv::TPropKind::Float, {}},
        {"Name", qv::TPropKind::String, {}},
        {"Flags", qv::TPropKind::Set, {"fA", "fB", "fC", "fD", "fE"}},
        {"Note", qv::TPropKind::String, {}},
    };
    return properties;
  }
  static qv::TPropValue Zero(qv::TPropKind kind) {
    switch (kind) {
      case qv::TPropKind::Float: return 0.0;
      case qv::TPropKind::String: return std::string();
      case qv::TPropKind::Set: return qv::TSetValue{};
      default: return std::int64_t{0};
    }
  }

 private:
  std::vector<qv::TPropValue> values_;
};

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// What a value reads back as after a write.
qv::TPropValue AsWritten(const qv::TPropInfo& info, const qv::TPropValue& value) {
  if (const auto* s = std::get_if<std::string>(&value))
    return IsAscii(*s) ? *s : qv::Utf16ToUtf8(qv::Utf8ToUtf16(*s));
  if (const auto* set = std::get_if<qv::TSetValue>(&value))
    return qv::TSetValue{set->Bits & ((1u << info.SetMembers.size()) - 1)};
  return value;
}

bool Same(const qv::TPropValue& a, const qv::TPropValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x && y) return *x == *y || (std::isnan(*x) && std::isnan(*y));
  return a == b;
}

template <typename T>
void ReadInto(const std::string& bytes) {
  T object;
  qv::ByteReader in(bytes);
  try {
    qv::ReadObjectFromStream(in, object);
  } catch (const qv::EReadError&) {
    // refused with the reason
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadInto<TEveryKind>(bytes);
  ReadInto<qv::TUploadFile>(bytes);

  qvfuzz::TFuzzInput in(data, size);
  TEveryKind object;
  const auto& properties = TEveryKind::Properties();
  for (std::size_t i = 0; i < properties.size(); ++i) {
    switch (properties[i].Kind) {
      case qv::TPropKind::Integer: object.SetProperty(i, std::int64_t{in.Number<std::int32_t>()}); break;
      case qv::TPropKind::Int64: object.SetProperty(i, in.Number<std::int64_t>()); break;
      case qv::TPropKind::Float: object.SetProperty(i, in.Number<double>()); break;
      case qv::TPropKind::String: object.SetProperty(i, in.Text()); break;
      case qv::TPropKind::Set: object.SetProperty(i, qv::TSetValue{in.Number<std::uint32_t>()}); break;
    }
  }
  qv::ByteWriter out;
  qv::WriteObjectToStream(out, object);
  TEveryKind back;
  qv::ByteReader reader(out.data());
  qv::ReadObjectFromStream(reader, back);  // a read error here is a fault: the writer made the bytes
  if (!reader.atEnd()) std::abort();
  for (std::size_t i = 0; i < properties.size(); ++i)
    if (!Same(back.GetProperty(i), AsWritten(properties[i], object.GetProperty(i)))) std::abort();
  return 0;
}
