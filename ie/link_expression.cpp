#include "ie/link_expression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <memory>

namespace qv::ie {
namespace {

pcre2_code* Compile(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The engine's defaults: case-sensitive, greedy, not multi-line. The line feed is the newline, which
  // "." does not match (MaskInvalidUtf8 relies on it).
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) return nullptr;
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_UTF, &error, &offset,
                       context.get());
}

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when the byte there starts none.
std::size_t SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (pos + length > text.size() || byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  return length;
}

// `text` with every byte that is not part of well-formed UTF-8 replaced by a line feed, which nothing in
// the expression matches ("." included), so a match never takes in such a byte and the offsets stay
// those of `text`. Nothing when the text is well-formed already.
std::optional<std::string> MaskInvalidUtf8(std::string_view text) {
  std::optional<std::string> masked;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = SequenceLength(text, pos);
    if (length > 0) {
      pos += length;
      continue;
    }
    if (!masked) masked.emplace(text);
    (*masked)[pos++] = '\n';
  }
  return masked;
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

std::vector<TLinkMatch> TLinkExpression::FindAll(std::string_view text, std::size_t limit) const {
  std::vector<TLinkMatch> found;
  auto* code = static_cast<pcre2_code*>(code_);
  if (!code || limit == 0) return found;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  if (!md) return found;
  // A byte that is not UTF-8 must not hide the links around it; checked here once, so the engine need
  // not check the rest of the text again at every match (which would cost the square of their number).
  const auto masked = MaskInvalidUtf8(text);
  const std::string_view subject = masked ? std::string_view(*masked) : text;
  // Each search starts where the last match ended; the expression looks at nothing before its start.
  std::size_t from = 0;
  while (found.size() < limit && from <= subject.size()) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                               PCRE2_NO_UTF_CHECK, md.get(), nullptr);
    if (rc <= 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    TLinkMatch m;
    m.offset = ov[0];
    m.length = ov[1] - ov[0];
    m.text = std::string(text.substr(m.offset, m.length));
    m.hasScheme = rc > 1 && ov[2] != PCRE2_UNSET;
    from = ov[1] > ov[0] ? ov[1] : ov[1] + 1;  // a match is never empty; a step on all the same
    found.push_back(std::move(m));
  }
  return found;
}

std::optional<TLinkMatch> TLinkExpression::Find(std::string_view text) const {
  auto found = FindAll(text, 1);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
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
