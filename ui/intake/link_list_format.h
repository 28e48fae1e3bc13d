// The two link-list file formats: the program's scrambled ".qvlink" ("VYQLINK", then the scrambled text
// of records "id referer comment\0") and CSV (a header "ID,Referer,Comment", then one line per item).
// Only what the files hold: reading never adds anything, writing never touches a file.
//
// Both writers keep every field intact on the way back in: a blank or "%" in an identifier or a
// referrer is percent-encoded in the scrambled form (its fields are separated by blanks), and a CSV field
// holding a double quote is quoted (otherwise a leading quote would read back as a quoted field). Line
// breaks inside a CSV field come back as CR LF, the form the reader gives every line break in a field.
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

// A CSV file holds a character it must not (a control byte, a CR without LF).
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
  char ReadChar();  // '\0' at the end of the text
  void ReadPlainField(char first, std::string& field, char& next);
  void ReadQuotedField(std::string& field, char& next);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace qv
