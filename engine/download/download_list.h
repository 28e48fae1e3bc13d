// The download-list records inside the profile file. Each record: FileId, FileSize (i64), State (u8),
// Comment, Url, Reserved, FileName, SizeText, TempFileName, Referer, Folder, the scrambled
// LinkPassword, Scheduled ("1"/"0"), tagged fields of this version (each a string that begins with its
// tag; readers skip what they do not know), then the record end (a one-byte string holding 0). Strings
// are stream strings (i32 length + bytes). An empty FileId ends the list. The only tagged field written
// is the protected password; the error text and password mark that one earlier version wrote are
// skipped like any unknown field.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace qv {

struct TDownloadListRecord {
  std::string FileId;
  std::int64_t FileSize = -1;
  std::uint8_t State = 0;
  std::string Comment;
  std::string Url;
  std::string Reserved;
  std::string FileName;
  std::string SizeText;
  std::string TempFileName;
  std::string Referer;
  std::string Folder;
  std::string LinkPassword;  // in clear here; protected for the user on disk (older files: scrambled)
  bool Scheduled = false;
};

enum class TRecordRead { Record, End, Damaged };

void WriteDownloadRecord(std::ostream& out, const TDownloadListRecord& record);
void WriteDownloadListEnd(std::ostream& out);
// Reads one record. Older records may end after Folder or after the password; fields a later version
// added after Scheduled are skipped up to the record end. Damaged: the stream is cut or a length is
// impossible (the record is then unusable and reading must stop).
TRecordRead ReadDownloadRecord(std::istream& in, TDownloadListRecord& record);

}  // namespace qv
