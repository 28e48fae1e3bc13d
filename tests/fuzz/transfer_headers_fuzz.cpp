// The download stream's readers of answer headers: status, named values, the content length.
#include <cstdint>
#include <string>

#include "engine/core/errors.h"
#include "engine/service/download_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string headers(reinterpret_cast<const char*>(data), size);
  qv::HeaderStatus(headers);
  qv::HeaderValue("Guest-Limit:", headers);
  std::string error;
  bool is400 = false;
  try {
    qv::ExtractContentLength(headers, error, is400);
  } catch (const qv::EVyqError&) {
    // a length that is not a number is reported as such
  }
  return 0;
}
