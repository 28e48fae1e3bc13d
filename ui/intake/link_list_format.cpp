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

// Only the three escapes the writer makes; any other "%" stays as it is. A part of a field decodes as
// the whole field does when no "%" lies in its last two bytes, unless they end the field.
void AppendUnescaped(std::string_view field, std::string& out) {
  for (std::size_t i = 0; i < field.size();) {
    const auto percent = field.find('%', i);
    const std::size_t run = percent == std::string_view::npos ? field.size() : percent;
    out.append(field.data() + i, run - i);
    i = run;
    if (i >= field.size()) break;
    const std::string_view code = field.substr(i, 3);
    if (code == "%25" || code == "%20" || code == "%00") {
      out += code == "%25" ? '%' : code == "%20" ? ' ' : '\0';
      i += 3;
    } else {
      out += '%';
      ++i;
    }
  }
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

// Appends `bytes` to a field being read, as far as it keeps no more than `keep` bytes.
void Keep(std::string* field, std::size_t keep, std::string_view bytes) {
  if (field && field->size() < keep) field->append(bytes.substr(0, keep - field->size()));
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
  TLinkListReader reader{std::string(bytes), TLinkListFormat::Scrambled};
  for (TLinkRecord r; reader.Next(r) == TReadStep::Done;) records.push_back(r);
  return records;
}

TCsvLinks ParseCsvLinks(std::string_view text) {
  TCsvLinks result;
  TLinkListReader reader{std::string(text), TLinkListFormat::Csv};
  for (TLinkRecord r; reader.Next(r) == TReadStep::Done;) result.Records.push_back(r);
  result.Corrupted = reader.Corrupted();
  return result;
}

void TCsvReader::PauseAfter(std::size_t bytes) {
  const std::size_t most = std::max(bytes, kLongestListCharacter);
  stop_ = most > text_.size() - pos_ ? text_.size() : pos_ + most;
}

TReadStep TCsvReader::NextRow() {
  if (SkipRestOfRow() == TReadStep::Paused) return TReadStep::Paused;
  if (pos_ >= text_.size()) return TReadStep::End;
  if (!Fits(1)) return TReadStep::Paused;
  // An empty line is read here; any other first byte is judged as its field is read.
  if (text_[pos_] == '\n') {
    ++pos_;
    return TReadStep::Done;
  }
  if (text_.substr(pos_, 2) == "\r\n") {
    if (!Fits(2)) return TReadStep::Paused;
    pos_ += 2;
    return TReadStep::Done;
  }
  inRow_ = true;
  return TReadStep::Done;
}

TReadStep TCsvReader::NextField(std::string* field, std::size_t keep) {
  if (field_ == TField::None) {
    if (!inRow_) return TReadStep::End;
    if (field) field->clear();
    if (pos_ < text_.size() && text_[pos_] == '"') {
      if (!Fits(1)) return TReadStep::Paused;
      ++pos_;
      field_ = TField::Quoted;
    } else {
      field_ = TField::Plain;
    }
  }
  const bool ended = field_ == TField::Quoted ? ReadQuoted(field, keep) : ReadPlain(field, keep);
  return ended ? TReadStep::Done : TReadStep::Paused;
}

TReadStep TCsvReader::SkipRestOfRow() {
  while (inRow_) {
    // Empty fields one after another are passed over at once: a row of millions of separators costs a
    // pass over its bytes, not a call per field.
    if (field_ == TField::None) {
      const std::size_t limit = std::min(text_.size(), stop_);
      while (pos_ < limit && (text_[pos_] == ',' || text_[pos_] == ';')) ++pos_;
    }
    if (NextField(nullptr) == TReadStep::Paused) return TReadStep::Paused;
  }
  return TReadStep::Done;
}

bool TCsvReader::EndField(bool anotherFollows) {
  field_ = TField::None;
  // After a separator another field follows, even at a line end or the end of the text (an empty one).
  inRow_ = anotherFollows;
  return true;
}

bool TCsvReader::ReadPlain(std::string* field, std::size_t keep) {
  // A plain field is one run of ordinary bytes up to a separator, a line end or a byte that is refused.
  const std::size_t limit = std::min(text_.size(), stop_);
  std::size_t end = pos_;
  while (end < limit && !kPlainRunEnd[static_cast<unsigned char>(text_[end])]) ++end;
  Keep(field, keep, text_.substr(pos_, end - pos_));
  pos_ = end;
  if (pos_ >= text_.size()) return EndField(false);
  if (pos_ >= stop_) return false;
  const char c = text_[pos_];
  if (c == ',' || c == ';' || c == '\n') {
    ++pos_;
    return EndField(c != '\n');
  }
  // Outside quotes CR LF is a line end; a CR alone or a control byte other than TAB and LF is refused.
  if (c == '\r' && text_.substr(pos_, 2) == "\r\n") {
    if (!Fits(2)) return false;
    pos_ += 2;
    return EndField(false);
  }
  throw EInvalidCSV();
}

bool TCsvReader::ReadQuoted(std::string* field, std::size_t keep) {
  // Inside quotes every byte stands for itself, line breaks and control bytes included: that is how
  // the writer keeps any field intact.
  for (;;) {
    if (pos_ >= text_.size()) return EndField(false);
    const std::size_t limit = std::min(text_.size(), stop_);
    if (pos_ >= limit) return false;
    const auto quote = text_.substr(pos_, limit - pos_).find('"');
    const std::size_t end = quote == std::string_view::npos ? limit : pos_ + quote;
    Keep(field, keep, text_.substr(pos_, end - pos_));
    pos_ = end;
    if (pos_ >= limit) continue;
    // A quote before a separator, a line end or the end of the text closes the field.
    if (pos_ + 1 >= text_.size()) {
      ++pos_;
      return EndField(false);
    }
    const char after = text_[pos_ + 1];
    if (after == ',' || after == ';' || after == '\n') {
      if (!Fits(2)) return false;
      pos_ += 2;
      return EndField(after != '\n');
    }
    if (after == '\r' && text_.substr(pos_ + 1, 2) == "\r\n") {
      if (!Fits(3)) return false;
      pos_ += 3;
      return EndField(false);
    }
    // A quote before any other character stands for that character ("" gives one quote).
    if (!Fits(2)) return false;
    Keep(field, keep, text_.substr(pos_ + 1, 1));
    pos_ += 2;
  }
}

TLinkListFormat TLinkListReader::FormatOf(std::string_view bytes) {
  return HasQvLinkSignature(bytes) ? TLinkListFormat::Scrambled : TLinkListFormat::Csv;
}

TLinkListReader::TLinkListReader(std::string bytes, TLinkListFormat format) : format_(format), text_(std::move(bytes)) {
  // The signature or the byte-order mark stays in the text: moving 60 MB would hold the window by itself.
  body_ = text_;
  if (format_ == TLinkListFormat::Scrambled) {
    body_.remove_prefix(std::min(body_.size(), kQvLinkSignature.size()));
    return;
  }
  if (body_.substr(0, kUtf8Bom.size()) == kUtf8Bom) body_.remove_prefix(kUtf8Bom.size());
  csv_ = TCsvReader(body_);
}

void TLinkListReader::PauseAfter(std::size_t bytes) {
  if (format_ == TLinkListFormat::Csv) {
    csv_.PauseAfter(bytes);
    return;
  }
  const std::size_t most = std::max(bytes, kLongestListCharacter);
  stop_ = most > body_.size() - pos_ ? body_.size() : pos_ + most;
}

std::size_t TLinkListReader::Position() const { return format_ == TLinkListFormat::Csv ? csv_.Position() : pos_; }

TReadStep TLinkListReader::Next(TLinkRecord& record) {
  if (format_ == TLinkListFormat::Scrambled) return NextQvRecord(record);
  if (corrupted_) return TReadStep::End;
  try {
    return NextCsvRecord(record);
  } catch (const EInvalidCSV&) {
    // The record being read is given up with the rest of the file.
    corrupted_ = true;
    return TReadStep::End;
  }
}

void TLinkListReader::StartRecord(TLinkRecord& r) {
  r.FileId.clear();
  r.Referer.clear();
  r.Comment.clear();
  column_ = 0;
}

TReadStep TLinkListReader::NextQvRecord(TLinkRecord& r) {
  // A rest after the last zero byte is no record.
  if (pos_ >= body_.size()) return TReadStep::End;
  if (pos_ >= stop_) return TReadStep::Paused;
  const std::size_t limit = std::min(body_.size(), stop_);
  if (unscrambled_ < limit) {
    // The body is the end of the text, which is ours to change.
    char* const body = text_.data() + (text_.size() - body_.size());
    UnscramblePartInPlace(body + unscrambled_, limit - unscrambled_, unscrambled_);
    unscrambled_ = limit;
  }
  if (!inRecord_) {
    inRecord_ = true;
    StartRecord(r);
    // Only a record that begins with the mark is unescaped.
    escaped_ = body_[pos_] == kEscapedRecordMark;
    if (escaped_) ++pos_;
  }
  const auto zero = body_.substr(pos_, limit - pos_).find('\0');
  if (zero != std::string_view::npos) {
    AddQvBytes(body_.substr(pos_, zero), r);
    pos_ += zero + 1;
    inRecord_ = false;
    return TReadStep::Done;
  }
  if (limit >= body_.size()) {
    pos_ = body_.size();
    return TReadStep::End;
  }
  std::size_t end = limit;
  // An escape the pause would cut in two is read in the next slice, whole.
  if (escaped_) {
    if (end - pos_ >= 2 && body_[end - 2] == '%')
      end -= 2;
    else if (end - pos_ >= 1 && body_[end - 1] == '%')
      end -= 1;
  }
  AddQvBytes(body_.substr(pos_, end - pos_), r);
  pos_ = end;
  return TReadStep::Paused;
}

void TLinkListReader::AddQvBytes(std::string_view bytes, TLinkRecord& r) {
  // The first two blanks end the identifier and the referrer; the comment keeps any further blanks.
  while (column_ < 2) {
    const auto blank = bytes.find(' ');
    if (blank == std::string_view::npos) break;
    AddQvFieldBytes(bytes.substr(0, blank), r);
    bytes.remove_prefix(blank + 1);
    ++column_;
  }
  AddQvFieldBytes(bytes, r);
}

void TLinkListReader::AddQvFieldBytes(std::string_view bytes, TLinkRecord& r) {
  std::string& field = column_ == 0 ? r.FileId : column_ == 1 ? r.Referer : r.Comment;
  if (escaped_)
    AppendUnescaped(bytes, field);
  else
    field.append(bytes);
}

std::string* TLinkListReader::CsvField(std::size_t column, TLinkRecord& r) const {
  return column == idColumn_        ? &r.FileId
         : column == refererColumn_ ? &r.Referer
         : column == commentColumn_ ? &r.Comment
                                    : nullptr;
}

TReadStep TLinkListReader::ReadFirstRow(TLinkRecord& r) {
  // The row may be a header or the first record: every field is looked at, the first three kept.
  std::string* const firstFields[] = {&r.FileId, &r.Referer, &r.Comment};
  static constexpr std::size_t kLongestName = 7;  // "Referer"
  for (;; ++column_) {
    const bool kept = column_ < std::size(firstFields);
    std::string* field = kept ? firstFields[column_] : &headerField_;
    // A longer field is no name, whatever it begins with.
    const TReadStep step = csv_.NextField(field, kept ? std::string::npos : kLongestName + 1);
    if (step != TReadStep::Done) return step;
    if (headerId_ == kNoColumn && EqualsNoCase(*field, "ID")) headerId_ = column_;
    if (headerReferer_ == kNoColumn && EqualsNoCase(*field, "Referer")) headerReferer_ = column_;
    if (headerComment_ == kNoColumn && EqualsNoCase(*field, "Comment")) headerComment_ = column_;
  }
}

TReadStep TLinkListReader::NextCsvRecord(TLinkRecord& r) {
  for (;;) {
    switch (rowPart_) {
      case TRowPart::Start: {
        const TReadStep step = csv_.NextRow();
        if (step != TReadStep::Done) return step;
        StartRecord(r);
        rowPart_ = TRowPart::Fields;
        break;
      }
      case TRowPart::Fields:
        if (firstRow_) {
          if (ReadFirstRow(r) == TReadStep::Paused) return TReadStep::Paused;
          firstRow_ = false;
          rowPart_ = TRowPart::Start;
          // Not a header: the row is the first record, with the columns identifier, referrer, comment.
          if (headerId_ == kNoColumn) return TReadStep::Done;
          idColumn_ = headerId_;
          refererColumn_ = headerReferer_;
          commentColumn_ = headerComment_;
          lastColumn_ = std::max(idColumn_, std::max(refererColumn_ == kNoColumn ? 0 : refererColumn_,
                                                     commentColumn_ == kNoColumn ? 0 : commentColumn_));
          break;
        }
        for (; column_ <= lastColumn_; ++column_) {
          const TReadStep step = csv_.NextField(CsvField(column_, r));
          if (step == TReadStep::Paused) return step;
          if (step == TReadStep::End) break;
        }
        rowPart_ = TRowPart::Rest;
        break;
      case TRowPart::Rest:
        // The rest of the row is read all the same: a forbidden character there spoils the record too.
        if (csv_.SkipRestOfRow() == TReadStep::Paused) return TReadStep::Paused;
        rowPart_ = TRowPart::Start;
        return TReadStep::Done;
    }
  }
}

}  // namespace qv
