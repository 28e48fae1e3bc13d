#include "engine/upload/account_files.h"

#include "engine/core/text_ops.h"
#include "engine/service/pcre_pattern.h"

namespace qv {
namespace {

enum class TokenKind { End, String, Number, Name, Char };

struct Token {
  TokenKind Kind = TokenKind::End;
  std::string Text;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  Token Next() {
    Token t;
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) < '!') ++pos_;
    if (pos_ >= text_.size()) return t;
    const char c = text_[pos_];
    if (c == '"' || c == '\'') {
      ++pos_;
      t.Kind = TokenKind::String;
      for (;;) {
        if (pos_ >= text_.size()) {  // no closing quote: an empty token
          t.Kind = TokenKind::End;
          t.Text.clear();
          return t;
        }
        if (text_[pos_] == c) {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            t.Text += c;
            pos_ += 2;
            continue;
          }
          ++pos_;
          return t;
        }
        t.Text += text_[pos_++];
      }
    }
    if (IsDigit(c)) {
      t.Kind = TokenKind::Number;
      while (pos_ < text_.size() && IsDigit(text_[pos_])) t.Text += text_[pos_++];
      return t;
    }
    if (IsLetter(c)) {
      t.Kind = TokenKind::Name;
      while (pos_ < text_.size() && (IsLetter(text_[pos_]) || IsDigit(text_[pos_]))) t.Text += text_[pos_++];
      return t;
    }
    t.Kind = TokenKind::Char;
    t.Text = std::string(1, c);
    ++pos_;
    return t;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  std::string_view text_;
  std::size_t pos_ = 0;
};

void StoreField(TAcountFileInfo& info, const std::string& name, const std::string& value) {
  if (name == "id") {
    info.Key = ParseInteger<std::int64_t>(value).value_or(0);
  } else if (name == "id_str") {
    info.IdStr = value;
  } else if (name == "dt_added") {
    info.Added = ParseIsoDate(value);
  } else if (name == "filename_source") {
    info.FileName = value;
  } else if (name == "file_password") {
    info.Password = value;
  } else if (name == "size") {
    info.Size = ParseInteger<std::int64_t>(value).value_or(0);
  } else if (name == "dt_expires") {
    info.Expires = ParseIsoDate(value);
  } else if (name == "download_cnt") {
    info.DownloadCount = ParseInteger<std::int32_t>(value).value_or(0);
  }
}

}  // namespace

TDateTime ParseIsoDate(std::string_view text) {
  using namespace std::chrono;
  // Characters from..to (1-based) must be there and be digits; a part not reached by the text is 0.
  auto part = [&](std::size_t from, std::size_t to, int& value, bool optional) {
    value = 0;
    if (text.size() < from) return optional;
    std::string_view s = text.substr(from - 1, to - from + 1);
    for (char c : s)
      if (c < '0' || c > '9') return false;
    const auto number = ParseInteger<int>(s);
    value = number.value_or(0);
    return number.has_value();
  };
  int y, mo, d, h, mi, s;
  if (!part(1, 4, y, false) || !part(6, 7, mo, false) || !part(9, 10, d, false) || !part(12, 13, h, true) ||
      !part(15, 16, mi, true) || !part(18, 19, s, true))
    return TDateTime{};
  if (y < 1970 || y > 2050 || h > 23 || mi > 59 || s > 59) return TDateTime{};
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return TDateTime{};
  return time_point_cast<system_clock::duration>(sys_days{ymd} + hours{h} + minutes{mi} + seconds{s});
}

TAcountFileList ParseAcountFileList(std::string_view text) {
  TAcountFileList list;
  Tokenizer tokens(text);
  for (const char* expected : {"{", "Files", ":", "{"})
    if (tokens.Next().Text != expected) return list;

  for (;;) {
    // A record: key : { name : value , ... }
    if (tokens.Next().Kind != TokenKind::Number) return list;
    if (tokens.Next().Text != ":") return list;
    if (tokens.Next().Text != "{") return list;
    auto info = std::make_unique<TAcountFileInfo>();
    for (;;) {
      Token name = tokens.Next();
      if (name.Kind != TokenKind::Name && name.Kind != TokenKind::String) return list;
      if (tokens.Next().Text != ":") return list;
      Token value = tokens.Next();
      if (value.Kind != TokenKind::Number && value.Kind != TokenKind::String) return list;
      StoreField(*info, name.Text, value.Text);
      Token after = tokens.Next();
      if (after.Text == "}" && after.Kind == TokenKind::Char) break;
      if (after.Text != "," || after.Kind != TokenKind::Char) return list;
    }
    list.push_back(std::move(info));
    const Token next = tokens.Next();
    if (next.Text != "," || next.Kind != TokenKind::Char) return list;
  }
}

void ParseAcountFolderList(std::string_view text, std::vector<TAcountFolder>& list) {
  static const TPcrePattern pattern(R"re(<a href="\?s\[id_file_folder\]=([0-9]+)"> *\[(.*?)\] *</a>)re");
  list.clear();
  for (auto& match : pattern.MatchAll(text)) {
    const std::int64_t number = ParseInteger<std::int64_t>(match[1]).value_or(0);
    const std::string_view name = Trim(match[2]);
    if (number > 0) list.push_back({std::string(name), number});
  }
}

}  // namespace qv
