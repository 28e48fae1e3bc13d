// The options block of the browser user script: any script gives its values or a refusal, never a
// crash; and the values written into a script (a list of storable hosts, any visibility, an alignment)
// read back as written, with every byte outside the block kept.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "handoff/operaoptions/options_block.h"

namespace {

using namespace qv::opera;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  if (const auto read = ParseOptions(script)) {
    if (read->Alignment < 0 || read->Alignment > 3) std::abort();
    for (const auto& host : ListHosts(read->List)) ListHasHost(read->List, host);
  }

  qvfuzz::TFuzzInput in(data, size);
  const int visibility = in.Number<std::int32_t>();
  const int alignment = in.Byte() % 4;
  std::string list;  // as the dialog writes it: each host followed by a blank
  while (!in.Empty()) {
    const std::string host = in.Text();
    if (IsStorableHost(host)) list += host + ' ';
  }
  // The input as the script around the block, which it may hold itself.
  const std::string framed = script + "\r\n" + std::string(kEndOfTemplateMarker) + "\r\n" +
                             std::string(kBeginOfTemplateMarker) + "\r\n";
  const auto written = ReplaceOptionsBlock(framed, list, visibility, alignment);
  if (!written) return 0;  // a list that cannot be written is refused whole
  const auto read = ParseOptions(*written);
  if (!read || read->List != " " + list + " " || read->Visibility != visibility || read->Alignment != alignment)
    std::abort();
  const auto blockBegin = framed.find(kEndOfTemplateMarker) + kEndOfTemplateMarker.size();
  const auto blockEnd = framed.find(kBeginOfTemplateMarker, blockBegin);
  if (written->compare(0, blockBegin, framed, 0, blockBegin) != 0) std::abort();
  const std::string after = framed.substr(blockEnd);
  if (written->size() < after.size() || written->compare(written->size() - after.size(), after.size(), after) != 0)
    std::abort();
  return 0;
}
