// One checked formatter for the %s, %d, %x and %.Nf forms (with optional width, "-" flag and %%) that
// the program's texts use. Texts from language files are untrusted: a directive whose argument is
// missing or of another kind is written as it stands instead of crashing. Numbers ignore the locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qv {

using FormatArg = std::variant<std::int64_t, double, std::string>;

class FormatArgs {
 public:
  FormatArgs() = default;
  template <typename... T>
  FormatArgs(const T&... values) { (add(values), ...); }
  const std::vector<FormatArg>& items() const { return items_; }

 private:
  void add(const std::string& v) { items_.emplace_back(v); }
  void add(std::string_view v) { items_.emplace_back(std::string(v)); }
  void add(const char* v) { items_.emplace_back(std::string(v ? v : "")); }
  void add(double v) { items_.emplace_back(v); }
  void add(float v) { items_.emplace_back(static_cast<double>(v)); }
  void add(char v) { items_.emplace_back(std::string(1, v)); }  // a character is text, as %s expects
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, char>)
  void add(I v) { items_.emplace_back(static_cast<std::int64_t>(v)); }
  std::vector<FormatArg> items_;
};

// %% gives "%". A directive whose argument is missing, of an unsuitable kind or of absurd width is
// copied as it stands; surplus arguments are ignored. %s takes any argument; %d and %x take integers
// (%x prints upper-case digits, 32-bit two's complement for negative 32-bit values); %f takes numbers
// (two decimals unless a precision is given). Type letters are accepted in either case.
std::string Format(std::string_view format, const FormatArgs& args);

}  // namespace qv
