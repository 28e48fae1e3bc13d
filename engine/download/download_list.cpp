#include "engine/download/download_list.h"

#include <istream>
#include <ostream>

#include "engine/core/stream_string.h"
#include "engine/core/scrambler.h"
#include "platform/secrets.h"

namespace qv {
namespace {

const std::string kRecordEnd(1, '\0');
// The file password travels protected for the user in a field after Scheduled; the scrambled field of
// older versions stays empty. Older readers skip the new field and find no password.
const std::string kProtectedTag = "QvProtected:";

void WriteI64(std::ostream& out, std::int64_t v) {
  char b[8];
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(u >> (8 * i));
  out.write(b, 8);
}

bool ReadI64(std::istream& in, std::int64_t& v) {
  unsigned char b[8];
  if (!in.read(reinterpret_cast<char*>(b), 8)) return false;
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  v = static_cast<std::int64_t>(u);
  return true;
}

bool ReadString(std::istream& in, std::string& s) { return ReadStreamString(in, s); }

}  // namespace

void WriteDownloadRecord(std::ostream& out, const TDownloadListRecord& r) {
  WriteStreamString(out, r.FileId);
  WriteI64(out, r.FileSize);
  out.put(static_cast<char>(r.State));
  for (const std::string* s : {&r.Comment, &r.Url, &r.Reserved, &r.FileName, &r.SizeText, &r.TempFileName,
                               &r.Referer, &r.Folder})
    WriteStreamString(out, *s);
  WriteStreamString(out, ScrambleText(std::string()));
  WriteStreamString(out, r.Scheduled ? "1" : "0");
  if (!r.LinkPassword.empty()) WriteStreamString(out, kProtectedTag + platform::ProtectData(r.LinkPassword));
  WriteStreamString(out, kRecordEnd);
}

void WriteDownloadListEnd(std::ostream& out) { WriteStreamString(out, std::string()); }

TRecordRead ReadDownloadRecord(std::istream& in, TDownloadListRecord& r) {
  r = TDownloadListRecord{};
  if (!ReadString(in, r.FileId)) return TRecordRead::Damaged;
  if (r.FileId.empty()) return TRecordRead::End;
  if (!ReadI64(in, r.FileSize)) return TRecordRead::Damaged;
  int state = in.get();
  if (state == std::char_traits<char>::eof()) return TRecordRead::Damaged;
  r.State = static_cast<std::uint8_t>(state);
  for (std::string* s : {&r.Comment, &r.Url, &r.Reserved, &r.FileName, &r.SizeText, &r.TempFileName, &r.Referer,
                         &r.Folder})
    if (!ReadString(in, *s)) return TRecordRead::Damaged;
  if (r.Folder == kRecordEnd) {  // written before the folder field existed
    r.Folder.clear();
    return TRecordRead::Record;
  }
  std::string field;
  if (!ReadString(in, field)) return TRecordRead::Damaged;
  if (field == kRecordEnd) return TRecordRead::Record;
  r.LinkPassword = UnscrambleText(field);
  if (!ReadString(in, field)) return TRecordRead::Damaged;
  if (field == kRecordEnd) return TRecordRead::Record;
  r.Scheduled = field == "1";
  for (;;) {  // the protected password, and fields of later versions
    if (!ReadString(in, field)) return TRecordRead::Damaged;
    if (field == kRecordEnd) break;
    if (field.rfind(kProtectedTag, 0) == 0) {
      // A password protected with another user's key is lost, not guessed.
      if (auto plain = platform::UnprotectData(field.substr(kProtectedTag.size()))) r.LinkPassword = *plain;
    }
  }
  return TRecordRead::Record;
}

}  // namespace qv
