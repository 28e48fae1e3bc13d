#include "engine/log/error_log.h"

#include <mutex>
#include <vector>

namespace qv {
namespace {

struct Types {
  std::mutex lock;
  std::vector<std::string> names{"No error",     "Exception",    "cURL error",  "HTTP error",
                                 "File I/O err", "Hi level err", "Download err"};
};

Types& TheTypes() {
  static auto* t = new Types;  // never destroyed: callable until the process ends
  return *t;
}

}  // namespace

ErrorCategory RegisterErrorType(const std::string& name) {
  auto& t = TheTypes();
  std::lock_guard g(t.lock);
  t.names.push_back(name);
  return static_cast<ErrorCategory>(t.names.size() - 1);
}

std::string ErrorTypeName(ErrorCategory category) {
  auto& t = TheTypes();
  std::lock_guard g(t.lock);
  if (category < 0 || static_cast<std::size_t>(category) >= t.names.size()) return {};
  return t.names[static_cast<std::size_t>(category)];
}

// Deliberately empty: the error-log window is fed by nothing.
void AddError(ErrorCategory, std::string_view) noexcept {}
void AddErrorFmt(ErrorCategory, std::string_view, const FormatArgs&) noexcept {}
void AddException(const std::exception&, std::string_view) noexcept {}
void AddExceptionFmt(const std::exception&, std::string_view, const FormatArgs&) noexcept {}

}  // namespace qv
