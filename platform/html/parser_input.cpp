// The text is read the way libxml2's HTML parser reads it (which bytes form a start tag, an end tag, a
// comment, a script's text), and its stack of open elements is followed by libxml2's own rules for
// closing them: which start tag closes which open element (libxml2's table, through its public
// function), which end tag may close the elements above its own. Where the text is changed, libxml2
// sees nothing it would not see in a page written that way.
#include "parser_input.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ascii_case.h"

namespace platform::html {
namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD
// libxml2 reads at most this many characters of a name; the rest it reads as another name.
constexpr std::size_t kNameLength = 100;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}
bool StartsName(char c) { return IsLetter(c) || c == '_' || c == ':' || c == '.'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

// libxml2's rank of an element for end tags that close others: an end tag closes the elements above
// its own only when none of them ranks higher (a stray </b> does not end a <div> or a table cell).
int EndRank(std::string_view name) {
  if (name == "div") return 150;
  if (name == "td" || name == "th") return 160;
  if (name == "tr") return 170;
  if (name == "thead" || name == "tbody" || name == "tfoot") return 180;
  if (name == "table") return 190;
  if (name == "head" || name == "body") return 200;
  if (name == "html") return 220;
  return 100;
}

// The elements libxml2 closes when the same element starts again while it is the innermost one (its
// table's pairs of one name, which its public function does not answer for).
bool ClosesItself(std::string_view name) {
  static constexpr std::string_view kNames[] = {"a", "col",   "colgroup", "form", "li", "option",
                                                "p", "tbody", "td",       "th",   "tr"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Whether libxml2 closes the innermost open element `open` when `starting` starts.
bool StartCloses(const std::string& starting, const std::string& open) {
  if (starting == open) return ClosesItself(starting);
  xmlNode probe{};
  probe.type = XML_ELEMENT_NODE;
  probe.name = reinterpret_cast<const xmlChar*>(starting.c_str());
  return htmlAutoCloseTag(nullptr, reinterpret_cast<const xmlChar*>(open.c_str()), &probe) == 1;
}

// The index in kScannedAttributes of an attribute of this name (in any case, as libxml2 lowers it), or -1.
int ScannedIndex(std::string_view name) {
  if (name.size() > kNameLength) return -1;
  const std::string lower = AsciiLower(name);
  const auto* found = std::find(std::begin(kScannedAttributes), std::end(kScannedAttributes), lower);
  return found == std::end(kScannedAttributes) ? -1 : static_cast<int>(found - std::begin(kScannedAttributes));
}

// Elements libxml2 never leaves open (<br>, <img>...).
bool IsEmptyElement(const std::string& name) {
  const htmlElemDesc* description = htmlTagLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
  return description && description->empty;
}

class TParserInput {
 public:
  explicit TParserInput(std::string_view text) : in_(text) {}

  // True when the text had to change; Take() then gives the new one.
  bool Run() {
    std::size_t pos = 0;
    while ((pos = in_.find('<', pos)) != std::string_view::npos) pos = !raw_.empty() ? InRawText(pos) : AtMarkup(pos);
    return changed_;
  }
  std::string Take() {
    out_.append(in_.substr(copied_));
    return std::move(out_);
  }

 private:
  struct TAttribute {
    std::size_t begin, end;  // its name to the end of its value
    int scanned;             // its index in kScannedAttributes, or -1
  };
  enum class TTagEnd { Open, SelfClosed, Cut };  // ">", "/>", or the text ends first

  // Text `from` to `to` becomes `with`.
  void Replace(std::size_t from, std::size_t to, std::string_view with) {
    out_.append(in_.substr(copied_, from - copied_));
    out_.append(with);
    copied_ = to;
    changed_ = true;
  }

  // Inside a script or a style sheet, only an end tag that begins with its name (in any case, as libxml2
  // compares it) ends the text.
  std::size_t InRawText(std::size_t pos) {
    if (in_.compare(pos, 2, "</") == 0 && StartsNoCase(in_.substr(pos + 2), raw_)) return EndTag(pos);
    return pos + 1;
  }

  std::size_t AtMarkup(std::size_t pos) {
    const std::string_view rest = in_.substr(pos);
    if (rest.starts_with("<!--")) return After(in_.find("-->", pos + 4), 3);
    if (rest.size() >= 9 && rest[1] == '!' && StartsNoCase(rest.substr(2), "doctype"))
      return After(in_.find('>', pos), 1);
    if (rest.size() >= 2 && rest[1] == '?') {
      // A processing instruction runs to its '>'; without a target libxml2 drops the "<?" alone.
      if (rest.size() >= 3 && (IsLetter(rest[2]) || rest[2] == '_' || rest[2] == ':'))
        return After(in_.find('>', pos), 1);
      return pos + 2;
    }
    if (rest.size() >= 2 && rest[1] == '/') return EndTag(pos);
    if (rest.size() >= 2 && IsLetter(rest[1])) return StartTag(pos);
    return pos + 1;
  }

  std::size_t After(std::size_t found, std::size_t length) const {
    return found == std::string_view::npos ? in_.size() : found + length;
  }

  std::string NameAt(std::size_t begin, std::size_t end) const {
    return AsciiLower(in_.substr(begin, std::min(end - begin, kNameLength)));
  }

  std::size_t EndTag(std::size_t lt) {
    std::size_t p = lt + 2;
    if (p >= in_.size() || !StartsName(in_[p])) return p;  // libxml2 drops the "</" and reads on
    const std::size_t nameBegin = p;
    while (p < in_.size() && IsNameChar(in_[p])) ++p;
    const std::string name = NameAt(nameBegin, p);
    const std::size_t end = After(in_.find('>', p), 1);
    if (name == "body" || name == "html") {
      // What follows stays in the body, as a browser keeps it; the end of the text closes both.
      Replace(lt, end, {});
      return end;
    }
    Close(name);
    if (!raw_.empty() && (open_.empty() || open_.back() != raw_)) raw_.clear();
    return end;
  }

  // An end tag: libxml2 closes the innermost element of that name and every one above it, unless one of
  // those ranks higher; an end tag of nothing open is passed over.
  void Close(const std::string& name) {
    const auto count = openCount_.find(name);
    if (count == openCount_.end() || count->second == 0) return;
    const int rank = EndRank(name);
    std::size_t at = open_.size();
    while (at > 0) {
      --at;
      if (open_[at] == name) break;
      if (EndRank(open_[at]) > rank) return;
    }
    while (open_.size() > at) Pop();
  }

  void Push(const std::string& name) {
    open_.push_back(name);
    ++openCount_[name];
  }
  void Pop() {
    --openCount_[open_.back()];
    open_.pop_back();
  }

  std::size_t StartTag(std::size_t lt) {
    const std::size_t n = in_.size();
    std::size_t p = lt + 1;
    while (p < n && IsNameChar(in_[p])) ++p;
    const std::size_t nameEnd = p;
    const std::string name = NameAt(lt + 1, nameEnd);
    attributes_.clear();
    TTagEnd how = TTagEnd::Cut;
    std::size_t close = n;  // where its "/>" or ">" begins
    std::size_t end = n;    // just after the tag
    const auto closesHere = [&](std::size_t i) {
      return in_[i] == '>' || (in_[i] == '/' && i + 1 < n && in_[i + 1] == '>');
    };
    while (true) {
      while (p < n && IsBlank(in_[p])) ++p;
      if (p >= n) break;
      if (closesHere(p)) {
        how = in_[p] == '>' ? TTagEnd::Open : TTagEnd::SelfClosed;
        close = p;
        end = p + (how == TTagEnd::Open ? 1 : 2);
        break;
      }
      if (!StartsName(in_[p])) {  // no attribute: libxml2 passes over it up to a blank or the tag's end
        while (p < n && !IsBlank(in_[p]) && !closesHere(p)) ++p;
        continue;
      }
      TAttribute attribute{p, p, -1};
      while (p < n && IsNameChar(in_[p])) ++p;
      attribute.scanned = ScannedIndex(in_.substr(attribute.begin, p - attribute.begin));
      std::size_t q = p;
      while (q < n && IsBlank(in_[q])) ++q;
      if (q < n && in_[q] == '=') {
        ++q;
        while (q < n && IsBlank(in_[q])) ++q;
        if (q < n && (in_[q] == '"' || in_[q] == '\'')) {
          p = After(in_.find(in_[q], q + 1), 1);
        } else {
          while (q < n && !IsBlank(in_[q]) && in_[q] != '>') ++q;
          p = q;
        }
      }
      attribute.end = p;
      attributes_.push_back(attribute);
    }

    while (!open_.empty() && StartCloses(name, open_.back())) Pop();
    const bool frame = name == "html" || name == "head" || name == "body";  // libxml2 keeps one of each
    bool flatten = false;
    if (!frame && how == TTagEnd::Open && !IsEmptyElement(name)) {
      const bool keepsContent = name == "a" || name == "script" || name == "style";
      if (open_.size() >= kMaxOpenElements && !keepsContent) {
        flatten = true;
      } else {
        Push(name);
        if (name == "script" || name == "style") raw_ = name;
      }
    }

    if (attributes_.size() > kMaxElementAttributes) {
      std::string tag = "<" + std::string(in_.substr(lt + 1, nameEnd - lt - 1));
      // libxml2 keeps the first of repeated attributes, so past the bound only a scanned one not seen yet
      // is kept.
      bool seen[std::size(kScannedAttributes)] = {};
      for (std::size_t i = 0; i < attributes_.size(); ++i) {
        const auto& a = attributes_[i];
        if (i >= kMaxElementAttributes && (a.scanned < 0 || seen[a.scanned])) continue;
        if (a.scanned >= 0) seen[a.scanned] = true;
        tag += ' ';
        tag += in_.substr(a.begin, a.end - a.begin);
      }
      if (flatten)
        tag += " />";
      else if (how != TTagEnd::Cut)
        tag += in_.substr(close, end - close);
      Replace(lt, end, tag);
    } else if (flatten) {
      Replace(close, close, " /");
    }
    return end;
  }

  std::string_view in_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
  std::vector<std::string> open_;  // the open elements libxml2 keeps, innermost last (html, head, body left out)
  std::unordered_map<std::string, std::size_t> openCount_;
  std::string raw_;                     // the open script or style element, whose text only its end tag ends
  std::vector<TAttribute> attributes_;  // of the start tag being read
};

}  // namespace

std::string PrepareParserInput(std::string text) {
  if (text.find('\0') != std::string::npos) {
    // libxml2 ends the document at a NUL; a browser reads on past it.
    std::string replaced;
    replaced.reserve(text.size() + 16);
    for (const char c : text) {
      if (c == '\0')
        replaced += kReplacementChar;
      else
        replaced += c;
    }
    text = std::move(replaced);
  }
  TParserInput input(text);
  if (!input.Run()) return text;
  return input.Take();
}

}  // namespace platform::html
