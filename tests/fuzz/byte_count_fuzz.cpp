// Size texts typed by the user or stored in files.
#include <cstdint>
#include <string>

#include "engine/core/byte_count.h"
#include "engine/core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    qv::FormatByteCount("", qv::ParseByteCount(text));
  } catch (const qv::EVyqError&) {
    // refused with the reason
  }
  return 0;
}
