// INI files read with the rules of the Windows profile-string functions, which the program's language
// files are written for:
//  - section and key names match without regard to ASCII letter case;
//  - a key's value is the text after the first "=", blanks (space, tab) around it removed, and loses one
//    pair of enclosing quotation marks ('x' or "x", not 'x");
//  - a value is cut to 2047 characters (code points, never inside one);
//  - lines end in CR LF, LF or CR; a line whose first non-blank character is ";" is a comment; a line
//    without "=" outside a section header, and lines before the first section, carry nothing;
//  - the first of two equal keys in a section holds (later ones are ignored), and so does the first
//    of two sections with the same name;
//  - a file that is missing or cannot be read reads as empty.
// Files are decoded to UTF-8 first (codepage.h): a byte-order mark decides when there is one, else the
// file's own code-page field ([Info] Codepage for the program's language files).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

inline constexpr std::size_t kIniValueMaxChars = 2047;

class TIniFile {
 public:
  TIniFile() = default;

  // Parses text that is already UTF-8.
  static TIniFile Parse(std::string_view text);

  // Section names in file order (first spelling).
  std::vector<std::string> Sections() const;
  bool HasSection(std::string_view section) const;
  // The key names of a section in file order (first spelling); empty for a missing section.
  std::vector<std::string> Keys(std::string_view section) const;
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
  // The value as a decimal integer (an optional sign, blanks around it); `fallback` when the key is
  // missing or its value is no integer of int's range.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

 private:
  struct TEntry {
    std::string key;
    std::string value;
  };
  struct TSection {
    std::string name;
    std::vector<TEntry> entries;
    std::unordered_map<std::string, std::size_t> index;  // upper-cased key -> entry
  };
  const TSection* find(std::string_view section) const;
  std::vector<TSection> sections_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-cased section name -> section
};

// Where a file names its own code page (the language files: [Info] Codepage). An empty section means
// the file has no such field and is read in `fallbackCodepage`.
struct TIniCodepageField {
  std::string section = "Info";
  std::string key = "Codepage";
  int fallbackCodepage = 0;  // the system's: UTF-8
};

struct TIniLoadResult {
  TIniFile ini;
  std::string charset;              // the iconv name the file was decoded with
  std::optional<std::string> warning;  // a code page that could not be used (the file was read as UTF-8)
};

// Reads and decodes a file; a missing or unreadable file (or one beyond 16 MiB) gives an empty result.
// The caller logs a warning.
TIniLoadResult LoadIniFile(const std::filesystem::path& path, const TIniCodepageField& field = {});
// The same for bytes already read.
TIniLoadResult DecodeIniBytes(std::string_view bytes, const TIniCodepageField& field = {});

}  // namespace qv
