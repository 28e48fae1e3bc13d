// The two link-list file formats: the program's scrambled ".qvlink" ("VYQLINK", then the scrambled text
// of records "id referer comment\0") and CSV (a header "ID,Referer,Comment", then one line per item).
// Only what the files hold: reading never adds anything, writing never touches a file.
//
// Whatever a writer writes, its reader gives back exactly, field for field:
//  - ".qvlink": a record is written as it is whenever its form can hold it (no blank in the identifier
//    or the referrer, no zero byte anywhere), which is every record an identifier and a web address
//    make. Such a record is read as it is, so a "%" in any field stays what it was. A record the plain
//    form cannot hold is written escaped: "%", then the three fields with "%", blank and zero byte
//    written "%25", "%20" and "%00". An identifier never begins with "%", so the mark tells the two
//    forms apart, and only a record with the mark is unescaped.
//  - CSV: a field with a separator (",", ";"), a quote, a line break or a control byte is written in
//    quotes, its quotes doubled; inside quotes every byte is read as it stands (line breaks included),
//    so a field needs no other escape.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"

namespace qv {

struct TLinkRecord {
  std::string FileId;
  std::string Referer;
  std::string Comment;
  bool operator==(const TLinkRecord&) const = default;
};

// A CSV file holds a character it must not (a control byte or a CR without LF outside quotes).
class EInvalidCSV : public EQvError {
 public:
  EInvalidCSV() : EQvError("invalid CSV") {}
  const char* className() const noexcept override { return "EInvalidCSV"; }
};

inline constexpr std::string_view kQvLinkSignature = "VYQLINK";

// True when the chosen export file is CSV (its extension, without regard to case, is ".csv").
bool IsCsvLinkFileName(const std::string& path);

std::string FormatQvLinks(const std::vector<TLinkRecord>& records);
std::string FormatCsvLinks(const std::vector<TLinkRecord>& records);
// One CSV field as the writer puts it.
std::string CsvField(std::string_view field);

bool HasQvLinkSignature(std::string_view bytes);
// The records of a whole ".qvlink" file (signature included). A rest after the last zero byte is no
// record; a record with fewer than two blanks keeps the missing fields empty.
std::vector<TLinkRecord> ParseQvLinks(std::string_view bytes);

struct TCsvLinks {
  std::vector<TLinkRecord> Records;  // the rows read before a forbidden character, if any
  bool Corrupted = false;
};
// A whole CSV file; a UTF-8 byte-order mark at its start is skipped. A header row (one whose fields
// include "ID") gives the columns; without one the columns are identifier, referrer, comment.
TCsvLinks ParseCsvLinks(std::string_view text);

// The CSV fields of a text, a row at a time and a field at a time: a field nobody keeps is read and
// dropped, so a row of any length costs only the fields kept from it. Raises EInvalidCSV at a forbidden
// character.
class TCsvReader {
 public:
  explicit TCsvReader(std::string_view text) : text_(text) {}
  // Starts the next row (what is left of the current one is read and dropped); false when no further
  // row exists. An empty line is a row without fields.
  bool NextRow();
  // Reads the row's next field into `field` (null: reads and drops it); false when the row has no
  // further field.
  bool NextField(std::string* field);
  // Reads and drops the rest of the row in one pass: a row of millions of separators costs a pass
  // over its bytes, not a call per field.
  void SkipRestOfRow();
  // Reads the rest of the row for a caller that only looks at its fields: each is given as it reads
  // (a plain one as the text's own bytes, without a copy).
  void LookAtFields(const std::function<void(std::string_view field)>& look);
  std::size_t Position() const { return pos_; }
  void Seek(std::size_t pos) {
    pos_ = pos;
    inRow_ = false;
  }

 private:
  static constexpr int kEnd = -1;  // the end of the text
  // Outside quotes: CR LF reads as one LF; a CR alone or a control byte other than TAB and LF raises.
  int ReadChar();
  void ReadPlainField(int first, std::string* field, int& next);
  void ReadQuotedField(std::string* field, int& next);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool inRow_ = false;  // the row has a further field, which starts with first_
  int first_ = kEnd;
};

enum class TLinkListFormat { Scrambled, Csv };

// The records of a whole link-list file, one at a time. It keeps the file's text and the columns,
// nothing per record: a file of millions of rows costs its own size, and each record is read only when
// it is wanted.
class TLinkListReader {
 public:
  // The format by the file's first bytes: the scrambled signature, else CSV.
  static TLinkListFormat FormatOf(std::string_view bytes);

  // `bytes`: the whole file. A scrambled text is unscrambled where it lies; a CSV header row is read here.
  TLinkListReader(std::string bytes, TLinkListFormat format);
  TLinkListReader(const TLinkListReader&) = delete;
  TLinkListReader& operator=(const TLinkListReader&) = delete;

  // Sets all three fields of `record` to the next record's; false when there is none (or no further one
  // before a forbidden CSV character).
  bool Next(TLinkRecord& record);
  // A CSV text held a forbidden character; the records before it were given.
  bool Corrupted() const { return corrupted_; }
  // How far into the text reading has come, in bytes.
  std::size_t Position() const;

 private:
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
  void ReadCsvHeader();
  bool NextQvRecord(TLinkRecord& record);
  bool NextCsvRecord(TLinkRecord& record);

  const TLinkListFormat format_;
  std::string text_;
  std::size_t pos_ = 0;  // scrambled: where the next record starts
  TCsvReader csv_{{}};   // CSV: over text_, which never moves while the reader lives
  bool corrupted_ = false;
  std::size_t idColumn_ = 0, refererColumn_ = 1, commentColumn_ = 2;
  std::size_t lastColumn_ = 2;  // fields after it are dropped unread
  // A first row that was no header is the first record, kept from reading it as a header.
  bool firstRowPending_ = false;
  TLinkRecord firstRow_;
};

}  // namespace qv
