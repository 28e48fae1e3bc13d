#include "ui/intake/link_list_format.h"

#include <algorithm>
#include <array>
#include <iterator>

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

// A record split at its first two blanks; the comment keeps any further blanks. Every field is set, so
// a short record never keeps the fields of the one before it.
void SplitRecord(std::string_view record, TLinkRecord& r) {
  const auto blank1 = record.find(' ');
  r.FileId.assign(record.substr(0, blank1));
  r.Referer.clear();
  r.Comment.clear();
  if (blank1 == std::string_view::npos) return;
  const auto blank2 = record.find(' ', blank1 + 1);
  r.Referer.assign(
      record.substr(blank1 + 1, blank2 == std::string_view::npos ? std::string_view::npos : blank2 - blank1 - 1));
  if (blank2 != std::string_view::npos) r.Comment.assign(record.substr(blank2 + 1));
}

constexpr bool IsForbiddenCsvByte(unsigned char c) { return c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31); }

// The bytes that end a run of ordinary characters of a plain field: the separators, the line end, CR
// and the forbidden bytes.
constexpr std::array<bool, 256> kPlainRunEnd = [] {
  std::array<bool, 256> ends{};
  for (int c = 0; c < 256; ++c)
    ends[static_cast<std::size_t>(c)] =
        c == ',' || c == ';' || c == '\n' || c == '\r' || IsForbiddenCsvByte(static_cast<unsigned char>(c));
  return ends;
}();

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
  TLinkListReader reader{std::string(bytes), TLinkListFormat::Scrambled};
  for (TLinkRecord r; reader.Next(r);) records.push_back(r);
  return records;
}

TCsvLinks ParseCsvLinks(std::string_view text) {
  TCsvLinks result;
  TLinkListReader reader{std::string(text), TLinkListFormat::Csv};
  for (TLinkRecord r; reader.Next(r);) result.Records.push_back(r);
  result.Corrupted = reader.Corrupted();
  return result;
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

void TCsvReader::ReadPlainField(int first, std::string* field, int& next) {
  int c = first;
  while (c != ',' && c != ';' && c != '\n' && c != kEnd) {
    // The character, then the run of ordinary ones after it at once.
    std::size_t end = pos_;
    while (end < text_.size() && !kPlainRunEnd[static_cast<unsigned char>(text_[end])]) ++end;
    if (field) {
      *field += static_cast<char>(c);
      field->append(text_.data() + pos_, end - pos_);
    }
    pos_ = end;
    c = ReadChar();
  }
  next = c;
}

void TCsvReader::ReadQuotedField(std::string* field, int& next) {
  // Inside quotes every byte stands for itself, line breaks and control bytes included: that is how
  // the writer keeps any field intact.
  while (pos_ < text_.size()) {
    const auto quote = text_.find('"', pos_);
    const std::size_t end = quote == std::string_view::npos ? text_.size() : quote;
    if (field) field->append(text_.data() + pos_, end - pos_);
    pos_ = end;
    if (pos_ >= text_.size()) break;
    ++pos_;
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
    if (field) *field += after;
    ++pos_;
  }
  next = kEnd;
}

bool TCsvReader::NextRow() {
  SkipRestOfRow();
  const int c = ReadChar();
  if (c == kEnd) return false;
  inRow_ = c != '\n';
  first_ = c;
  return true;
}

void TCsvReader::SkipRestOfRow() {
  while (inRow_) {
    if (first_ == '"') {
      NextField(nullptr);
      continue;
    }
    // A plain field: its bytes up to a separator, the line end or a byte that ReadChar must judge.
    int c = first_;
    while (c != ',' && c != ';' && c != '\n' && c != kEnd) {
      while (pos_ < text_.size() && !kPlainRunEnd[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      c = ReadChar();
    }
    if (c == ',' || c == ';')
      first_ = ReadChar();
    else
      inRow_ = false;
  }
}

void TCsvReader::LookAtFields(const std::function<void(std::string_view field)>& look) {
  std::string quoted;
  while (inRow_) {
    if (first_ == '"') {
      NextField(&quoted);
      look(quoted);
      continue;
    }
    // A plain field is one run of ordinary bytes, its first one (first_) just before pos_.
    int c = first_;
    std::size_t start = pos_;
    if (c != ',' && c != ';' && c != '\n' && c != kEnd) {
      start = pos_ - 1;
      while (pos_ < text_.size() && !kPlainRunEnd[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      look(text_.substr(start, pos_ - start));
      c = ReadChar();
    } else {
      look({});
    }
    if (c == ',' || c == ';')
      first_ = ReadChar();
    else
      inRow_ = false;
  }
}

bool TCsvReader::NextField(std::string* field) {
  if (!inRow_) return false;
  if (field) field->clear();
  int next = kEnd;
  if (first_ == '"')
    ReadQuotedField(field, next);
  else
    ReadPlainField(first_, field, next);
  // After a separator another field follows, even at a line end or the end of the text (an empty one).
  if (next == ',' || next == ';')
    first_ = ReadChar();
  else
    inRow_ = false;
  return true;
}

TLinkListFormat TLinkListReader::FormatOf(std::string_view bytes) {
  return HasQvLinkSignature(bytes) ? TLinkListFormat::Scrambled : TLinkListFormat::Csv;
}

TLinkListReader::TLinkListReader(std::string bytes, TLinkListFormat format) : format_(format), text_(std::move(bytes)) {
  if (format_ == TLinkListFormat::Scrambled) {
    text_.erase(0, std::min(text_.size(), kQvLinkSignature.size()));
    UnscrambleTextInPlace(text_);
    return;
  }
  if (std::string_view(text_).substr(0, kUtf8Bom.size()) == kUtf8Bom) text_.erase(0, kUtf8Bom.size());
  csv_ = TCsvReader(text_);
  try {
    ReadCsvHeader();
  } catch (const EInvalidCSV&) {
    corrupted_ = true;
  }
}

void TLinkListReader::ReadCsvHeader() {
  if (!csv_.NextRow()) return;
  std::size_t id = kNoColumn, referer = kNoColumn, comment = kNoColumn;
  std::string* const firstFields[] = {&firstRow_.FileId, &firstRow_.Referer, &firstRow_.Comment};
  std::size_t i = 0;
  // The row may be a header or the first record: every field is looked at, the first three kept.
  csv_.LookAtFields([&](std::string_view field) {
    if (id == kNoColumn && EqualsNoCase(field, "ID")) id = i;
    if (referer == kNoColumn && EqualsNoCase(field, "Referer")) referer = i;
    if (comment == kNoColumn && EqualsNoCase(field, "Comment")) comment = i;
    if (i < std::size(firstFields)) firstFields[i]->assign(field);
    ++i;
  });
  if (id == kNoColumn) {
    // Not a header: the row is the first record, with the columns identifier, referrer, comment.
    firstRowPending_ = true;
    return;
  }
  idColumn_ = id;
  refererColumn_ = referer;
  commentColumn_ = comment;
  lastColumn_ = std::max(id, std::max(referer == kNoColumn ? 0 : referer, comment == kNoColumn ? 0 : comment));
}

std::size_t TLinkListReader::Position() const { return format_ == TLinkListFormat::Csv ? csv_.Position() : pos_; }

bool TLinkListReader::Next(TLinkRecord& record) {
  return format_ == TLinkListFormat::Csv ? NextCsvRecord(record) : NextQvRecord(record);
}

bool TLinkListReader::NextQvRecord(TLinkRecord& r) {
  if (pos_ >= text_.size()) return false;
  const auto end = text_.find('\0', pos_);
  if (end == std::string::npos) {
    // A rest after the last zero byte is no record.
    pos_ = text_.size();
    return false;
  }
  const std::string_view record = std::string_view(text_).substr(pos_, end - pos_);
  pos_ = end + 1;
  if (record.empty() || record.front() != kEscapedRecordMark) {
    SplitRecord(record, r);
    return true;
  }
  SplitRecord(record.substr(1), r);
  r.FileId = UnescapeField(r.FileId);
  r.Referer = UnescapeField(r.Referer);
  r.Comment = UnescapeField(r.Comment);
  return true;
}

bool TLinkListReader::NextCsvRecord(TLinkRecord& r) {
  if (firstRowPending_) {
    firstRowPending_ = false;
    r = std::move(firstRow_);
    return true;
  }
  if (corrupted_) return false;
  try {
    if (!csv_.NextRow()) return false;
    r.FileId.clear();
    r.Referer.clear();
    r.Comment.clear();
    for (std::size_t i = 0; i <= lastColumn_; ++i) {
      std::string* into = i == idColumn_        ? &r.FileId
                          : i == refererColumn_ ? &r.Referer
                          : i == commentColumn_ ? &r.Comment
                                                : nullptr;
      if (!csv_.NextField(into)) break;
    }
    // The rest of the row is read all the same: a forbidden character there spoils the record too.
    csv_.SkipRestOfRow();
    return true;
  } catch (const EInvalidCSV&) {
    corrupted_ = true;
    return false;
  }
}

}  // namespace qv
