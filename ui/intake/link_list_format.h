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

#include <cstddef>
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

// How far a call of a reader that may pause got.
enum class TReadStep {
  Done,    // it read what was asked for (a row's start, a field, a record)
  Paused,  // it came to the mark of PauseAfter first; the same call goes on from there
  End,     // nothing is left of what was asked for (no further row, field or record)
};

// The most a reader takes at once: a character it never splits (a quote and the CR LF after it, or an
// escape "%25"). Reading after PauseAfter(bytes) takes at least this much, so that it always gets on.
inline constexpr std::size_t kLongestListCharacter = 3;

// The CSV fields of a text, a row at a time and a field at a time: a field nobody keeps is read and
// dropped, so a row of any length costs only the fields kept from it. Raises EInvalidCSV at a forbidden
// character.
//
// Reading may pause: after PauseAfter(bytes) the calls read no more than that many bytes (at least
// kLongestListCharacter) and give Paused there, never inside a character (a byte, a CR LF, or inside
// quotes a quote and the byte or CR LF after it); called again they go on where they stopped, a
// half-read field included, and read exactly what reading without a pause reads.
class TCsvReader {
 public:
  explicit TCsvReader(std::string_view text) : text_(text) {}
  void PauseAfter(std::size_t bytes);
  // Starts the next row (what is left of the current one is read and dropped); End when no further row
  // exists. An empty line is a row without fields.
  TReadStep NextRow();
  // Reads the row's next field into `field` (null: reads and drops it), keeping no more than its first
  // `keep` bytes; End when the row has no further field. Paused leaves the part read so far in `field`:
  // the next call must get the same one.
  TReadStep NextField(std::string* field, std::size_t keep = std::string::npos);
  // Reads and drops the rest of the row.
  TReadStep SkipRestOfRow();
  std::size_t Position() const { return pos_; }

 private:
  enum class TField { None, Plain, Quoted };
  // Read on in the current field; true when it ended.
  bool ReadPlain(std::string* field, std::size_t keep);
  bool ReadQuoted(std::string* field, std::size_t keep);
  bool EndField(bool anotherFollows);
  // The character of `bytes` bytes at the reading position may be read before the pause.
  bool Fits(std::size_t bytes) const { return pos_ + bytes <= stop_; }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t stop_ = std::string_view::npos;
  bool inRow_ = false;           // the row has a further field, which starts at pos_ or is half read
  TField field_ = TField::None;  // the kind of a field half read
};

enum class TLinkListFormat { Scrambled, Csv };

// The records of a whole link-list file, one at a time. It keeps the file's text and the columns,
// nothing per record: a file of millions of rows costs its own size, and each record is read only when
// it is wanted. It may pause as TCsvReader does, in the middle of a record too, so that a long
// file goes in a slice of its bytes at a time whatever its shape; paused or not, it reads the same
// records.
class TLinkListReader {
 public:
  // The format by the file's first bytes: the scrambled signature, else CSV.
  static TLinkListFormat FormatOf(std::string_view bytes);

  // `bytes`: the whole file. A scrambled text is unscrambled where it lies, as it is read.
  TLinkListReader(std::string bytes, TLinkListFormat format);
  TLinkListReader(const TLinkListReader&) = delete;
  TLinkListReader& operator=(const TLinkListReader&) = delete;

  // The calls that follow read no more than max(bytes, kLongestListCharacter) bytes of the text.
  void PauseAfter(std::size_t bytes);
  // Done: all three fields of `record` are the next record's. End when there is none (or no further
  // one before a forbidden CSV character). Paused leaves the part read so far in `record`: the next
  // call must get the same one.
  TReadStep Next(TLinkRecord& record);
  // A CSV text held a forbidden character; the records before it were given.
  bool Corrupted() const { return corrupted_; }
  // How far into the text reading has come, in bytes.
  std::size_t Position() const;

 private:
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
  enum class TRowPart { Start, Fields, Rest };
  void StartRecord(TLinkRecord& record);
  TReadStep NextCsvRecord(TLinkRecord& record);
  // The fields of the first row, which may be a header or the first record.
  TReadStep ReadFirstRow(TLinkRecord& record);
  std::string* CsvField(std::size_t column, TLinkRecord& record) const;
  TReadStep NextQvRecord(TLinkRecord& record);
  // A part of a scrambled record (no zero byte in it, no escape cut off at its end).
  void AddQvBytes(std::string_view bytes, TLinkRecord& record);
  void AddQvFieldBytes(std::string_view bytes, TLinkRecord& record);

  const TLinkListFormat format_;
  std::string text_;
  std::string_view body_;   // text_ after the signature or the byte-order mark; text_ never moves
  std::size_t column_ = 0;  // the field of the record being read
  bool corrupted_ = false;

  // Scrambled: the record starts with the mark, then its fields up to the zero byte.
  std::size_t pos_ = 0;  // the bytes before are read
  std::size_t stop_ = std::string_view::npos;
  std::size_t unscrambled_ = 0;
  bool inRecord_ = false;
  bool escaped_ = false;

  // CSV.
  TCsvReader csv_{{}};  // over body_
  TRowPart rowPart_ = TRowPart::Start;
  bool firstRow_ = true;  // the first row is still to be told from a header
  std::size_t idColumn_ = 0, refererColumn_ = 1, commentColumn_ = 2;
  std::size_t lastColumn_ = 2;  // fields after it are dropped unread
  std::size_t headerId_ = kNoColumn, headerReferer_ = kNoColumn, headerComment_ = kNoColumn;
  std::string headerField_;  // the start of a first-row field after the third
};

}  // namespace qv
