// One compiled PCRE2 expression, made once and shared by every thread (each match uses its own match
// data). Case-insensitive and multi-line; "." does not match a line break.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TPcrePattern {
 public:
  explicit TPcrePattern(const char* pattern);
  ~TPcrePattern();
  TPcrePattern(const TPcrePattern&) = delete;
  TPcrePattern& operator=(const TPcrePattern&) = delete;

  // Every match from `text`, each as its groups 0..groupCount ("" for a group that did not take part).
  std::vector<std::vector<std::string>> MatchAll(std::string_view text, bool firstOnly = false) const;

 private:
  pcre2_code* code_ = nullptr;
};

}  // namespace qv
