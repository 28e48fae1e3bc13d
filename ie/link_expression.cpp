#include "ie/link_expression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>

namespace qv::ie {
namespace {

pcre2_code* Compile(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The engine's defaults: case-sensitive, greedy, not multi-line.
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_UTF, &error, &offset,
                       nullptr);
}

}  // namespace

std::string LinkExpressionPattern(const std::string& serviceHost) {
  std::string host;
  for (char c : serviceHost) {
    if (c == '.')
      host += "[.]";
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      host += c;
    else
      host += std::string("\\") + c;  // anything else (a port's ":") stands for itself
  }
  return "(http:\\/\\/)?(www[.])?" + host + "\\/(..\\/)?files\\/[a-z0-9]+";
}

TLinkExpression::TLinkExpression(const std::string& serviceHost) : code_(Compile(LinkExpressionPattern(serviceHost))) {}

TLinkExpression::~TLinkExpression() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<TLinkMatch> TLinkExpression::Find(std::string_view text) const {
  auto* code = static_cast<pcre2_code*>(code_);
  if (!code) return std::nullopt;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             md, nullptr);
  std::optional<TLinkMatch> found;
  if (rc > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    TLinkMatch m;
    m.offset = ov[0];
    m.length = ov[1] - ov[0];
    m.text = std::string(text.substr(m.offset, m.length));
    m.hasScheme = rc > 1 && ov[2] != PCRE2_UNSET;
    found = m;
  }
  pcre2_match_data_free(md);
  return found;
}

std::string ExtractHost(const std::string& url) {
  std::string rest = url;
  const auto scheme = rest.find("://");
  if (scheme != std::string::npos) {
    bool isScheme = scheme > 0;
    for (std::size_t i = 0; i < scheme; ++i) {
      const unsigned char c = static_cast<unsigned char>(rest[i]);
      isScheme = isScheme && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
    }
    if (isScheme) rest.erase(0, scheme + 3);
  }
  if (rest.size() >= 4 && (rest.compare(0, 4, "www.") == 0 || rest.compare(0, 4, "WWW.") == 0)) rest.erase(0, 4);
  const auto slash = rest.find('/');
  return slash == std::string::npos ? rest : rest.substr(0, slash);
}

}  // namespace qv::ie
