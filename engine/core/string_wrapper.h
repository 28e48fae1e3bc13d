// One text carried as an object pointer in a window message (the failed login's error text); the
// receiving handler adopts and frees it.
#pragma once

#include <string>
#include <utility>

namespace qv {

class TStringWrapper {
 public:
  explicit TStringWrapper(std::string text) : Text(std::move(text)) {}
  std::string Text;
};

}  // namespace qv
