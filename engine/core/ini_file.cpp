/*
 * Parses INI text into sections kept in file order, each holding its entries in file order.
 * Upper-cased name indexes give lookups that ignore letter case and keep only the first of any
 * duplicate. LoadIniFile reads the bytes and DecodeIniBytes picks the encoding, either from a
 * byte-order mark or from the file's own code-page field found by a first parse of the raw bytes.
 * DecodeIniBytes then decodes the bytes to UTF-8 and parses them again. Every lookup goes through
 * find, and the key reads through Value.
 */
#include "engine/core/ini_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "engine/core/codepage.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

// 16 shifted left by 20 is 16 × 1048576 bytes, that is 16 MiB.
constexpr std::uintmax_t kMaxIniFileBytes = 16u << 20;

// Names match without regard to ASCII letter case.
std::string NameKey(std::string_view name) { return Upper(name); }

// Cuts UTF-8 text after `maxChars` code points (continuation bytes never start a code point).
std::string_view CutChars(std::string_view s, std::size_t maxChars) {
  // Example: with maxChars 2, "aéb" (a, a two-byte é, b) stops at b's byte, index 3, and gives
  // "aé".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == maxChars) return s.substr(0, i);
    ++chars;
  }
  return s;
}

std::string_view Unquote(std::string_view v) {
  // Only a matching outer pair is removed, so 'x" stays as it is. A value of one quote character
  // is kept, since it needs at least two characters.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

TIniFile TIniFile::Parse(std::string_view text) {
  TIniFile ini;
  std::size_t current = SIZE_MAX;  // none: before the first section, or inside a repeated one
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos), kSpacesAndTabs);
    pos = end;
    // CR LF counts as one line break, and so does a lone CR or a lone LF.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      // A header without "]" takes the rest of the line as its name; text after "]" is ignored.
      if (const auto close = name.find(']'); close != std::string_view::npos) name = name.substr(0, close);
      name = Trim(name, kSpacesAndTabs);
      current = SIZE_MAX;
      // A repeated section name leaves current at none, so its keys are dropped until the next
      // header.
      if (ini.index_.emplace(NameKey(name), ini.sections_.size()).second) {
        current = ini.sections_.size();
        ini.sections_.push_back({std::string(name), {}, {}});
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || current == SIZE_MAX) continue;
    TSection& section = ini.sections_[current];
    const std::string_view key = Trim(line.substr(0, eq), kSpacesAndTabs);
    // A repeated key in the same section is skipped, so the first value stays.
    if (!section.index.emplace(NameKey(key), section.entries.size()).second) continue;
    // Blanks are trimmed before the quotes come off, so spaces inside the quotes are kept: = " a "
    // gives " a ".
    const std::string_view value = CutChars(Unquote(Trim(line.substr(eq + 1), kSpacesAndTabs)), kIniValueMaxChars);
    section.entries.push_back({std::string(key), std::string(value)});
  }
  return ini;
}

const TIniFile::TSection* TIniFile::find(std::string_view section) const {
  const auto it = index_.find(NameKey(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

bool TIniFile::HasSection(std::string_view section) const { return find(section) != nullptr; }

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* s = find(section))
    for (const auto& e : s->entries) keys.push_back(e.key);
  return keys;
}

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const {
  const TSection* s = find(section);
  if (!s) return std::nullopt;
  const auto it = s->index.find(NameKey(key));
  if (it == s->index.end()) return std::nullopt;
  return s->entries[it->second].value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = Value(section, key);
  return v ? std::move(*v) : std::string(fallback);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const auto v = Value(section, key);
  if (!v) return fallback;
  return ParseInteger<int>(*v, {.Blanks = kSpacesAndTabs, .PlusSign = true}).value_or(fallback);
}

TIniLoadResult DecodeIniBytes(std::string_view bytes, const TIniCodepageField& field) {
  TIniLoadResult result;
  TDecodedText decoded;
  // A byte-order mark wins over the code-page field, and its bytes are dropped before decoding.
  if (const auto bom = DetectByteOrderMark(bytes)) {
    decoded = DecodeText(bytes.substr(bom->length), bom->charset);
  } else {
    int codepage = field.fallbackCodepage;
    std::optional<std::string> badField;
    if (!field.section.empty()) {
      // The field is plain ASCII in every 8-bit code page, so the raw bytes show it.
      const auto raw = TIniFile::Parse(bytes).Value(field.section, field.key);
      if (raw) {
        // A field that is not a plain number, such as "cp1251", is kept to be named in the
        // warning, and the file is then read as UTF-8.
        if (const auto number = ParseCodepageNumber(*raw))
          codepage = *number;
        else
          badField = *raw;
      }
    }
    if (badField) {
      decoded = DecodeText(bytes, "UTF-8");
      // The field text quoted in the warning is cut to 40 characters.
      decoded.warning = "unknown code page \"" + std::string(CutChars(*badField, 40)) + "\", read as UTF-8";
    } else {
      // A missing field leaves fallbackCodepage, 0 by default, which DecodeCodepage reads as
      // UTF-8.
      decoded = DecodeCodepage(bytes, codepage);
    }
  }
  result.ini = TIniFile::Parse(decoded.text);
  result.charset = std::move(decoded.charset);
  result.warning = std::move(decoded.warning);
  return result;
}

TIniLoadResult LoadIniFile(const std::filesystem::path& path, const TIniCodepageField& field) {
  std::error_code ec;
  // A directory, a missing file, an unknown size or a file over the limit each return an empty
  // result, with no charset and no warning.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxIniFileBytes) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeIniBytes(bytes, field);
}

}  // namespace qv
