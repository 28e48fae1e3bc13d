#include "engine/core/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

namespace qv {

const char* ExceptionClassName(const std::exception& e) noexcept {
  if (auto* own = dynamic_cast<const EQvError*>(&e)) return own->className();
  // Standard and library exceptions: the demangled type name, kept per type so the pointer stays valid.
  const char* mangled = typeid(e).name();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "std::bad_alloc";
  thread_local std::string last;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  try {
    last = (status == 0 && demangled) ? demangled.get() : mangled;
  } catch (...) {
    return mangled;
  }
  return last.c_str();
}

}  // namespace qv
