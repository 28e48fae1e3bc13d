// What other programs hand to the main program: the links payload, the upload payload (both read from
// shared memory) and the links file of the browser scripts' helper. Any bytes give records or a
// refusal, never a crash, and only well-formed UTF-8 reaches the program; and what the senders write
// reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/links_payload.h"
#include "handoff/linkbatch/upload_payload.h"
#include "handoff/linkbatch/utf.h"
#include "handoff/linkhelper/links_file.h"

namespace {

using namespace qv::handoff;

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void ReadAnyBytes(std::span<const std::uint8_t> bytes) {
  if (const auto links = ParseLinksPayload(bytes)) {
    // No more links than the count the sender wrote (none for a count of 0 or less).
    if (static_cast<std::int64_t>(links->links.size()) > std::max<std::int64_t>(links->count, 0)) std::abort();
    for (const auto& link : links->links)
      if (!IsValidUtf8(link)) std::abort();
    if (!IsValidUtf8(links->referrer)) std::abort();
  }
  for (const auto& path : ParseUploadPayload(bytes).paths) {
    const auto units = Utf8ToUtf16(path);
    if (!units || units->size() > static_cast<std::size_t>(kMaxUploadPathUnits) || path.find('\0') != std::string::npos)
      std::abort();
  }
  ParseLinksFile(bytes);
}

void LinksPayloadReadsBack(qvfuzz::TFuzzInput& in) {
  auto payload = NewLinksPayload();
  const std::int32_t flag = in.Number<std::int32_t>();
  SetLinksPayloadFlag(payload, flag);
  std::vector<std::string> links;
  std::string referrer;
  std::int32_t count = 0;
  for (int i = in.Byte() % 16; i > 0; --i) {
    const std::string link = in.Text(), ref = in.Text(), third = in.Text();
    if (!AppendLinkRecord(payload, link, ref, third)) continue;
    ++count;
    if (!IsValidUtf8(link)) continue;  // a record whose link is not UTF-8 is dropped whole
    links.push_back(link);
    if (!ref.empty() && IsValidUtf8(ref)) referrer = ref;
  }
  const auto read = ParseLinksPayload(payload);
  if (!read || read->count != count || read->flag != flag || read->truncated || read->links != links ||
      read->referrer != referrer)
    std::abort();
}

void UploadPayloadReadsBack(qvfuzz::TFuzzInput& in) {
  std::vector<std::string> paths;
  for (int i = in.Byte() % 8; i > 0; --i) paths.push_back(in.Text());
  const UploadPayloadBuild build = BuildUploadPayload(paths);
  if (build.sent.size() + build.skipped.size() != paths.size()) std::abort();
  const auto read = ParseUploadPayload(build.payload);
  if (read.truncated || read.paths != build.sent) std::abort();
}

void LinksFileReadsBack(qvfuzz::TFuzzInput& in) {
  const std::string common = in.Text();
  std::string file = common + '\0';
  std::vector<TLinksFilePair> pairs;
  for (int i = in.Byte() % 8; i > 0; --i) {
    TLinksFilePair pair{in.Text(), in.Text()};
    if (pair.Link.find('\0') != std::string::npos || pair.Third.find('\0') != std::string::npos) continue;
    file += pair.Link + '\0' + pair.Third + '\0';
    pairs.push_back(std::move(pair));
  }
  if (common.find('\0') != std::string::npos) return;
  const TLinksFile read = ParseLinksFile(Bytes(file));
  if (read.Common != common || read.IncompleteTail || read.Pairs.size() != pairs.size()) std::abort();
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (read.Pairs[i].Link != pairs[i].Link || read.Pairs[i].Third != pairs[i].Third) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (SetHandoffLogSink([](const std::string&) {}), true);
  (void)quiet;
  ReadAnyBytes({data, size});
  qvfuzz::TFuzzInput in(data, size);
  LinksPayloadReadsBack(in);
  UploadPayloadReadsBack(in);
  LinksFileReadsBack(in);
  return 0;
}
