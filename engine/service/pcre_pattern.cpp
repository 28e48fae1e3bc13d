/*
 * Compiles one expression once, case-insensitive and multi-line, and turns every match of a text
 * into the list of its group texts. The constructor throws logic_error when compiling fails, so a
 * pattern object always holds compiled code. MatchAll makes its own match data on each call and
 * only reads the compiled code, which lets threads share one pattern.
 */
#include "engine/service/pcre_pattern.h"

#include <memory>
#include <stdexcept>

namespace qv {

TPcrePattern::TPcrePattern(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS | PCRE2_MULTILINE,
                        &error, &offset, nullptr);
  if (!code_) throw std::logic_error(std::string("bad expression: ") + pattern);
}

TPcrePattern::~TPcrePattern() { pcre2_code_free(code_); }

std::vector<std::vector<std::string>> TPcrePattern::MatchAll(std::string_view text, bool firstOnly) const {
  std::vector<std::vector<std::string>> matches;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
  if (!data) return matches;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  PCRE2_SIZE start = 0;
  // start may equal the text's size, so an empty match at the very end is still tried.
  while (start <= text.size()) {
    const int rc = pcre2_match(code_, subject, text.size(), start, 0, data.get(), nullptr);
    // A negative code means no further match (or an error), and zero cannot come from match data
    // sized for this pattern; either one ends the search.
    if (rc <= 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    std::vector<std::string> groups;
    for (int i = 0; i < rc; ++i) {
      if (ov[2 * i] == PCRE2_UNSET) {
        groups.emplace_back();
      } else {
        groups.emplace_back(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
      }
    }
    uint32_t groupCount = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    // rc only reaches the highest group that took part, so groups that did not take part after it
    // are added as empty: with three groups and only group 1 set, rc is 2 and the list grows to 4
    // entries.
    groups.resize(groupCount + 1);
    matches.push_back(std::move(groups));
    if (firstOnly) break;
    // Without the step past an empty match, the next search would start at the same place and find
    // it again for ever.
    start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;  // an empty match moves on by one
  }
  return matches;
}

}  // namespace qv
