#include "engine/core/sys_error.h"

#include <cstring>

namespace qv {
namespace {

// strerror_r comes in two forms: GNU returns the text (which may or may not be the buffer), XSI fills
// the buffer and returns 0.
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string SysErrorText(int error) {
  char buffer[256] = {};
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace qv
