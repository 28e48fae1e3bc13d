// Link-list files: any text read as the records of a ".qvlink" file or as CSV gives records or a
// refusal, never a crash; whatever records the two writers write reads back exactly, field for field
// (a "%", a blank, a quote, a line break or a control byte included); and a file of plain records
// ("id referer comment\0", nothing escaped, as every writer of the format makes them) reads as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scrambler.h"
#include "fuzz/fuzz_input.h"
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
