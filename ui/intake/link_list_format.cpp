#include "ui/intake/link_list_format.h"

#include <algorithm>

#include "engine/core/scrambler.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kCsvHeader = "ID,Referer,Comment\r\n";

// A record of the scrambled form that its plain form could not hold begins with this mark.
constexpr char kEscapedRecordMark = '%';

// The plain form separates fields by blanks and records by zero bytes; an identifier that begins with
// the mark would read as an escaped record.
bool NeedsEscapedRecord(const TLinkRecord& r) {
  const std::string_view blankOrZero(" \0", 2);
  return r.FileId.find_first_of(blankOrZero) != std::string::npos ||
         r.Referer.find_first_of(blankOrZero) != std::string::npos || r.Comment.find('\0') != std::string::npos ||
         (!r.FileId.empty() && r.FileId.front() == kEscapedRecordMark);
}

std::string EscapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    if (c == '%')
      out += "%25";
    else if (c == ' ')
      out += "%20";
    else if (c == '\0')
      out += "%00";
    else
      out += c;
  }
  return out;
}

// Only the three escapes the writer makes; any other "%" stays as it is.
std::string UnescapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::string_view code = field.substr(i, 3);
    if (code == "%25" || code == "%20" || code == "%00") {
      out += code == "%25" ? '%' : code == "%20" ? ' ' : '\0';
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

// A record split at its first two blanks; the comment keeps any further blanks.
TLinkRecord SplitRecord(std::string_view record) {
  TLinkRecord r;
  const auto blank1 = record.find(' ');
  r.FileId = std::string(record.substr(0, blank1));
  if (blank1 == std::string_view::npos) return r;
  const auto blank2 = record.find(' ', blank1 + 1);
  r.Referer = std::string(
      record.substr(blank1 + 1, blank2 == std::string_view::npos ? std::string_view::npos : blank2 - blank1 - 1));
  if (blank2 != std::string_view::npos) r.Comment = std::string(record.substr(blank2 + 1));
  return r;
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
    if (NeedsEscapedRecord(r)) {
      text += kEscapedRecordMark;
      text += EscapeField(r.FileId) + ' ' + EscapeField(r.Referer) + ' ' + EscapeField(r.Comment);
    } else {
      text += r.FileId + ' ' + r.Referer + ' ' + r.Comment;
    }
    text += '\0';
  }
  return std::string(kQvLinkSignature) + ScrambleText(text);
}

std::string CsvField(std::string_view field) {
  const bool quoted = std::any_of(field.begin(), field.end(), [](char c) {
    return c == ',' || c == ';' || c == '"' || c == '\r' || c == '\n' ||
           IsForbiddenCsvByte(static_cast<unsigned char>(c));
  });
  if (!quoted) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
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
    if (record.empty() || record.front() != kEscapedRecordMark) {
      records.push_back(SplitRecord(record));
      continue;
    }
    TLinkRecord r = SplitRecord(record.substr(1));
    r.FileId = UnescapeField(r.FileId);
    r.Referer = UnescapeField(r.Referer);
    r.Comment = UnescapeField(r.Comment);
    records.push_back(std::move(r));
  }
  return records;
}

int TCsvReader::ReadChar() {
  if (pos_ >= text_.size()) return kEnd;
  const auto c = static_cast<unsigned char>(text_[pos_++]);
  if (c == '\r') {
    if (pos_ >= text_.size() || text_[pos_] != '\n') throw EInvalidCSV();
    ++pos_;
    return '\n';
  }
  if (IsForbiddenCsvByte(c)) throw EInvalidCSV();
  return c;
}

void TCsvReader::ReadPlainField(int first, std::string& field, int& next) {
  int c = first;
  while (c != ',' && c != ';' && c != '\n' && c != kEnd) {
    field += static_cast<char>(c);
    c = ReadChar();
  }
  next = c;
}

void TCsvReader::ReadQuotedField(std::string& field, int& next) {
  // Inside quotes every byte stands for itself, line breaks and control bytes included: that is how
  // the writer keeps any field intact.
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c != '"') {
      field += c;
      continue;
    }
    // A quote before a separator, a line end or the end of the text closes the field.
    if (pos_ >= text_.size()) break;
    const char after = text_[pos_];
    if (after == ',' || after == ';' || after == '\n') {
      ++pos_;
      next = after;
      return;
    }
    if (after == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      pos_ += 2;
      next = '\n';
      return;
    }
    // A quote before any other character stands for that character ("" gives one quote).
    field += after;
    ++pos_;
  }
  next = kEnd;
}

bool TCsvReader::ReadRow(std::vector<std::string>& fields) {
  fields.clear();
  int c = ReadChar();
  if (c == kEnd) return false;
  if (c == '\n') return true;
  for (;;) {
    std::string field;
    int next = kEnd;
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
