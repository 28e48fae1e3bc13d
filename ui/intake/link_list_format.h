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

// The CSV rows of a text, fields as read (raises EInvalidCSV at a forbidden character).
class TCsvReader {
 public:
  explicit TCsvReader(std::string_view text) : text_(text) {}
  // False when no further row exists. An empty line is a row without fields.
  bool ReadRow(std::vector<std::string>& fields);
  std::size_t Position() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos; }

 private:
  static constexpr int kEnd = -1;  // the end of the text
  // Outside quotes: CR LF reads as one LF; a CR alone or a control byte other than TAB and LF raises.
  int ReadChar();
  void ReadPlainField(int first, std::string& field, int& next);
  void ReadQuotedField(std::string& field, int& next);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace qv
