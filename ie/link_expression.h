// The two expressions of the page scanner: the link expression that finds the service's file links in
// addresses and text (case-sensitive, unanchored), and the host of a page's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ie {

struct TLinkMatch {
  std::size_t offset = 0;  // in bytes of the UTF-8 text
  std::size_t length = 0;
  std::string text;
  bool hasScheme = false;  // the match begins with "http://"
};

// "(http:\/\/)?(www[.])?" + the service host with its dots as "[.]" + "\/(..\/)?files\/[a-z0-9]+".
std::string LinkExpressionPattern(const std::string& serviceHost);

// One compiled link expression; each scanner has its own.
class TLinkExpression {
 public:
  explicit TLinkExpression(const std::string& serviceHost);
  ~TLinkExpression();
  TLinkExpression(const TLinkExpression&) = delete;
  TLinkExpression& operator=(const TLinkExpression&) = delete;

  bool Matches(std::string_view text) const { return Find(text).has_value(); }
  std::optional<TLinkMatch> Find(std::string_view text) const;
  // The matches in `text` one after another, in one pass over it (at most `limit` of them).
  std::vector<TLinkMatch> FindAll(std::string_view text, std::size_t limit = SIZE_MAX) const;

 private:
  void* code_ = nullptr;  // pcre2_code
};

// The host of a page's address: any "scheme://" and a leading "www." dropped, up to the first "/".
// "" for an empty address or one without a host.
std::string ExtractHost(const std::string& url);

}  // namespace qv::ie
