// Link-list files: any text read as the records of a ".qvlink" file or as CSV gives records or a
// refusal, never a crash; whatever records the two writers write reads back exactly, field for field
// (a "%", a blank, a quote, a line break or a control byte included); a file of plain records
// ("id referer comment\0", nothing escaped, as every writer of the format makes them) reads as written;
// the CSV reader, which skips unwanted fields and runs of ordinary bytes at once, reads what a plain
// reading of the rules one character at a time reads; and reading with a pause every few bytes reads
// the same as reading at once, each pause coming within its bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scrambler.h"
#include "fuzz/fuzz_input.h"
#include "engine/core/text_ops.h"
#include "ui/intake/link_list_format.h"

namespace {

using namespace std::string_view_literals;

// The records the plain form can hold: no blank in the identifier or the referrer, no zero byte, and
// an identifier that does not begin with "%".
bool PlainFormHolds(const qv::TLinkRecord& r) {
  return r.FileId.find_first_of(" \0"sv) == std::string::npos &&
         r.Referer.find_first_of(" \0"sv) == std::string::npos &&
         r.Comment.find('\0') == std::string::npos && (r.FileId.empty() || r.FileId.front() != '%');
}

void PlainFileReadsAsWritten(const std::vector<qv::TLinkRecord>& records) {
  std::string text;
  std::vector<qv::TLinkRecord> plain;
  for (const auto& r : records) {
    if (!PlainFormHolds(r)) continue;
    text += r.FileId + ' ' + r.Referer + ' ' + r.Comment + '\0';
    plain.push_back(r);
  }
  if (qv::ParseQvLinks(std::string(qv::kQvLinkSignature) + qv::ScrambleText(text)) != plain) std::abort();
}

// The CSV rules read one character at a time, every field of every row kept, the header looked up
// afterwards: slow and plain, to hold the reader to.
class TPlainCsv {
 public:
  explicit TPlainCsv(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }
  qv::TCsvLinks Read() {
    qv::TCsvLinks result;
    std::vector<std::vector<std::string>> rows;
    try {
      for (std::vector<std::string> row; ReadRow(row);) rows.push_back(row);
    } catch (const qv::EInvalidCSV&) {
      result.Corrupted = true;
      // A bad header row leaves nothing to read.
      if (rows.empty()) return result;
    }
    if (rows.empty()) return result;
    std::size_t id = kNone, referer = kNone, comment = kNone, first = 0;
    for (std::size_t i = rows[0].size(); i-- > 0;) {
      if (qv::EqualsNoCase(rows[0][i], "ID")) id = i;
      if (qv::EqualsNoCase(rows[0][i], "Referer")) referer = i;
      if (qv::EqualsNoCase(rows[0][i], "Comment")) comment = i;
    }
    if (id == kNone) {
      id = 0, referer = 1, comment = 2;
    } else {
      first = 1;
    }
    auto at = [](const std::vector<std::string>& row, std::size_t i) { return i < row.size() ? row[i] : ""; };
    for (std::size_t r = first; r < rows.size(); ++r)
      result.Records.push_back({at(rows[r], id), at(rows[r], referer), at(rows[r], comment)});
    return result;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr int kEnd = -1;
  int Char() {
    if (pos_ >= text_.size()) return kEnd;
    const auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\r') {
      if (pos_ >= text_.size() || text_[pos_] != '\n') throw qv::EInvalidCSV();
      ++pos_;
      return '\n';
    }
    if (c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31)) throw qv::EInvalidCSV();
    return c;
  }
  bool ReadRow(std::vector<std::string>& fields) {
    fields.clear();
    int c = Char();
    if (c == kEnd) return false;
    if (c == '\n') return true;
    for (;;) {
      std::string field;
      int next = kEnd;
      if (c == '"') {
        // Inside quotes every byte is itself; a quote before a separator, a line end or the end closes.
        for (;;) {
          if (pos_ >= text_.size()) break;
          const char b = text_[pos_++];
          if (b != '"') {
            field += b;
            continue;
          }
          if (pos_ >= text_.size()) break;
          const char after = text_[pos_];
          if (after == ',' || after == ';' || after == '\n') {
            ++pos_;
            next = after;
            break;
          }
          if (after == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            pos_ += 2;
            next = '\n';
            break;
          }
          field += after;
          ++pos_;
        }
      } else {
        while (c != ',' && c != ';' && c != '\n' && c != kEnd) {
          field += static_cast<char>(c);
          c = Char();
        }
        next = c;
      }
      fields.push_back(field);
      if (next != ',' && next != ';') return true;
      c = Char();
    }
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The records of a whole file read with a pause after every `slice` bytes, as an import reads a long
// file; aborts when a slice reads more than its bytes.
qv::TCsvLinks ReadPaused(std::string bytes, qv::TLinkListFormat format, std::size_t slice) {
  qv::TCsvLinks read;
  qv::TLinkListReader reader(std::move(bytes), format);
  qv::TLinkRecord record;
  for (qv::TReadStep step = qv::TReadStep::Paused; step != qv::TReadStep::End;) {
    const std::size_t from = reader.Position();
    reader.PauseAfter(slice);
    while ((step = reader.Next(record)) == qv::TReadStep::Done) read.Records.push_back(record);
    if (reader.Position() - from > std::max(slice, qv::kLongestListCharacter)) std::abort();
    // Every slice gets on, or reading is over.
    if (step == qv::TReadStep::Paused && reader.Position() == from) std::abort();
  }
  read.Corrupted = reader.Corrupted();
  return read;
}

void ReadsBackExactly(const std::vector<qv::TLinkRecord>& records) {
  if (qv::ParseQvLinks(qv::FormatQvLinks(records)) != records) std::abort();
  const qv::TCsvLinks csv = qv::ParseCsvLinks(qv::FormatCsvLinks(records));
  if (csv.Corrupted || csv.Records != records) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The input as a whole: the unscrambled text of a ".qvlink" file, and a CSV file.
  const auto qvRecords = qv::ParseQvLinks(std::string(qv::kQvLinkSignature) + qv::ScrambleText(text));
  const auto csv = qv::ParseCsvLinks(text);
  const qv::TCsvLinks plain = TPlainCsv(text).Read();
  if (csv.Corrupted != plain.Corrupted || csv.Records != plain.Records) std::abort();
  // Pauses anywhere (inside a quoted field, a CR LF, an escape) change nothing.
  const std::size_t slice = size == 0 ? 1 : 1 + data[0] % 8;
  const qv::TCsvLinks pausedCsv = ReadPaused(text, qv::TLinkListFormat::Csv, slice);
  if (pausedCsv.Corrupted != csv.Corrupted || pausedCsv.Records != csv.Records) std::abort();
  const qv::TCsvLinks pausedQv =
      ReadPaused(std::string(qv::kQvLinkSignature) + qv::ScrambleText(text), qv::TLinkListFormat::Scrambled, slice);
  if (pausedQv.Records != qvRecords) std::abort();
  // What was read is written again as it was read.
  ReadsBackExactly(qvRecords);
  ReadsBackExactly(csv.Records);

  // The input as records with any bytes in their fields.
  qvfuzz::TFuzzInput in(data, size);
  std::vector<qv::TLinkRecord> records;
  while (!in.Empty() && records.size() < 64) records.push_back({in.Text(), in.Text(), in.Text()});
  ReadsBackExactly(records);
  PlainFileReadsAsWritten(records);
  return 0;
}
