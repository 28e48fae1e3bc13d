// The download-list records of the profile file: any bytes read as records, the end, or damage.
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/download/download_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
  for (int i = 0; i < 1000; ++i) {
    qv::TDownloadListRecord record;
    if (qv::ReadDownloadRecord(in, record) != qv::TRecordRead::Record) break;
  }
  return 0;
}
