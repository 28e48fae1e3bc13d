#include "platform/text_decoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One iconv descriptor, closed when it goes.
class TIconv {
 public:
  TIconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (valid()) iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// The width of one code unit of a charset, as its converter writes them: one more "a" costs one more
// unit. An undecodable unit is then skipped whole, so UTF-16 and UTF-32 text, under whichever of iconv's
// names and in whichever case, never falls out of step after a bad unit.
std::size_t UnitWidth(const std::string& charset) {
  const auto written = [&](std::string_view text) -> std::size_t {
    TIconv cd(charset, std::string(kUtf8));
    if (!cd.valid()) return 0;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[32];
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    if (iconv(cd.get(), &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return 0;
    iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    return static_cast<std::size_t>(dst - buffer);
  };
  const std::size_t one = written("a");
  const std::size_t two = written("aa");
  if (one == 0 || two <= one) return 1;
  return std::min<std::size_t>(two - one, 4);
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or of its longest ill-formed
// start (at least 1) with `valid` false. The second byte's range keeps out overlong forms, surrogates
// and everything above U+10FFFF; leads C0, C1 and F5 to FF (the old 5- and 6-byte forms) never start one.
std::size_t Utf8SequenceAt(std::string_view bytes, bool& valid) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  valid = true;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool inRange = i < bytes.size() && (i == 1 ? at(i) >= low && at(i) <= high : at(i) >= 0x80 && at(i) <= 0xBF);
    if (!inRange) {
      valid = false;
      return i;
    }
  }
  return length;
}

// Decodes with iconv, one U+FFFD for each undecodable unit.
bool Convert(std::string_view bytes, const std::string& charset, std::string& out) {
  TIconv cd(std::string(kUtf8), charset);
  if (!cd.valid()) return false;
  const std::size_t unit = UnitWidth(charset);
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (a sequence this charset does not have) or EINVAL (cut off at the end): one replacement
    // character for the unit, then go on after it.
    out += kReplacement;
    const std::size_t skip = std::min(unit, inLeft);
    in += skip;
    inLeft -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  }
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);  // flush a stateful encoding
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  return true;
}

bool IsUtf8Name(std::string_view charset) {
  std::string name;
  for (char c : charset)
    if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name == "UTF8";
}

}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // the start of the well-formed bytes not copied yet
  for (std::size_t pos = 0; pos < bytes.size();) {
    bool valid = false;
    const std::size_t length = Utf8SequenceAt(bytes.substr(pos), valid);
    if (!valid) {
      out.append(bytes.substr(run, pos - run));
      out += kReplacement;
      run = pos + length;
    }
    pos += length;
  }
  out.append(bytes.substr(run));
  return out;
}

TDecodedText DecodeText(std::string_view bytes, std::string_view charset) {
  TDecodedText result;
  result.charset = std::string(charset);
  // UTF-8 is checked here, not by iconv, which passes some ill-formed sequences through unchanged.
  if (IsUtf8Name(charset)) {
    result.text = ToValidUtf8(bytes);
    return result;
  }
  if (Convert(bytes, result.charset, result.text)) {
    // Whatever a converter gives, the text handed on is well-formed.
    result.text = ToValidUtf8(result.text);
    return result;
  }
  result.warning = "unknown code page \"" + result.charset + "\", read as UTF-8";
  result.charset = std::string(kUtf8);
  result.text = ToValidUtf8(bytes);
  return result;
}

std::optional<TByteOrderMark> DetectByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return TByteOrderMark{std::string(kUtf8), 3};
  if (bytes.starts_with(std::string_view("\xFF\xFE\x00\x00", 4))) return TByteOrderMark{"UTF-32LE", 4};
  if (bytes.starts_with("\xFF\xFE")) return TByteOrderMark{"UTF-16LE", 2};
  if (bytes.starts_with("\xFE\xFF")) return TByteOrderMark{"UTF-16BE", 2};
  return std::nullopt;
}

}  // namespace platform
