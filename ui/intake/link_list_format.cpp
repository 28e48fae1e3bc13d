#include "ui/intake/link_list_format.h"

#include <algorithm>

#include "engine/core/scrambler.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kCsvHeader = "ID,Referer,Comment\r\n";

// The scrambled form separates its fields by blanks, so a field that may not hold one hides it.
std::string EncodeBlanks(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    if (c == '%')
      out += "%25";
    else if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

// Only the two escapes the writer makes: other "%XX" in a referrer stay as they are.
std::string DecodeBlanks(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field.substr(i, 3) == "%20") {
      out += ' ';
      i += 2;
    } else if (field.substr(i, 3) == "%25") {
      out += '%';
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsForbiddenCsvByte(unsigned char c) { return c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31); }

int ColumnOf(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (EqualsNoCase(header[i], name)) return static_cast<int>(i);
  return -1;
}

std::string FieldAt(const std::vector<std::string>& row, int column) {
  return column >= 0 && static_cast<std::size_t>(column) < row.size() ? row[column] : std::string();
}

}  // namespace

bool IsCsvLinkFileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return EqualsNoCase(std::string_view(path).substr(dot), ".csv");
}

std::string FormatQvLinks(const std::vector<TLinkRecord>& records) {
  std::string text;
  for (const auto& r : records) {
    text += EncodeBlanks(r.FileId);
    text += ' ';
    text += EncodeBlanks(r.Referer);
    text += ' ';
    text += r.Comment;
    text += '\0';
  }
  return std::string(kQvLinkSignature) + ScrambleText(text);
}

std::string CsvField(std::string_view field) {
  if (field.find_first_of(",;\r\n\"") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\r' || c == '\n') {
      // The reader takes only CR LF; every line break is written that way.
      out += "\r\n";
      if (c == '\r' && i + 1 < field.size() && field[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string FormatCsvLinks(const std::vector<TLinkRecord>& records) {
  std::string text(kCsvHeader);
  for (const auto& r : records) {
    text += CsvField(r.FileId);
    text += ',';
    text += CsvField(r.Referer);
    text += ',';
    text += CsvField(r.Comment);
    text += "\r\n";
  }
  return text;
}

bool HasQvLinkSignature(std::string_view bytes) { return bytes.substr(0, kQvLinkSignature.size()) == kQvLinkSignature; }

std::vector<TLinkRecord> ParseQvLinks(std::string_view bytes) {
  std::vector<TLinkRecord> records;
  if (!HasQvLinkSignature(bytes)) return records;
  const std::string text = UnscrambleText(bytes.substr(kQvLinkSignature.size()));
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    const std::string_view record = std::string_view(text).substr(start, end - start);
    // Every record starts empty: a short one must not keep the fields of the one before it.
    TLinkRecord r;
    const auto blank1 = record.find(' ');
    r.FileId = DecodeBlanks(record.substr(0, blank1));
    if (blank1 != std::string_view::npos) {
      const auto blank2 = record.find(' ', blank1 + 1);
      r.Referer = DecodeBlanks(record.substr(blank1 + 1, blank2 == std::string_view::npos ? std::string_view::npos
                                                                                           : blank2 - blank1 - 1));
      if (blank2 != std::string_view::npos) r.Comment = std::string(record.substr(blank2 + 1));
    }
    records.push_back(std::move(r));
  }
  return records;
}

char TCsvReader::ReadChar() {
  if (pos_ >= text_.size()) return '\0';
  const auto c = static_cast<unsigned char>(text_[pos_++]);
  if (c == '\r') {
    if (pos_ >= text_.size() || text_[pos_] != '\n') throw EInvalidCSV();
    ++pos_;
    return '\n';
  }
  if (IsForbiddenCsvByte(c)) throw EInvalidCSV();
  return static_cast<char>(c);
}

void TCsvReader::ReadPlainField(char first, std::string& field, char& next) {
  char c = first;
  while (c != ',' && c != ';' && c != '\n' && c != '\0') {
    field += c;
    c = ReadChar();
  }
  next = c;
}

void TCsvReader::ReadQuotedField(std::string& field, char& next) {
  for (;;) {
    char c = ReadChar();
    if (c == '\0') {
      next = '\0';
      return;
    }
    if (c == '"') {
      c = ReadChar();
      if (c == ',' || c == ';' || c == '\n' || c == '\0') {
        next = c;
        return;
      }
      // A quote before any other character stands for that character ("" gives one quote).
    }
    if (c == '\n')
      field += "\r\n";
    else
      field += c;
  }
}

bool TCsvReader::ReadRow(std::vector<std::string>& fields) {
  fields.clear();
  char c = ReadChar();
  if (c == '\0') return false;
  if (c == '\n') return true;
  for (;;) {
    std::string field;
    char next = '\0';
    if (c == '"')
      ReadQuotedField(field, next);
    else
      ReadPlainField(c, field, next);
    fields.push_back(std::move(field));
    if (next != ',' && next != ';') return true;
    c = ReadChar();
  }
}

TCsvLinks ParseCsvLinks(std::string_view text) {
  TCsvLinks result;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  TCsvReader reader(text);
  try {
    int idColumn = 0, refererColumn = 1, commentColumn = 2;
    std::vector<std::string> row;
    if (!reader.ReadRow(row)) return result;
    if (ColumnOf(row, "ID") >= 0) {
      idColumn = ColumnOf(row, "ID");
      refererColumn = ColumnOf(row, "Referer");
      commentColumn = ColumnOf(row, "Comment");
    } else {
      reader.Seek(0);
    }
    while (reader.ReadRow(row))
      result.Records.push_back({FieldAt(row, idColumn), FieldAt(row, refererColumn), FieldAt(row, commentColumn)});
  } catch (const EInvalidCSV&) {
    result.Corrupted = true;
  }
  return result;
}

}  // namespace qv
