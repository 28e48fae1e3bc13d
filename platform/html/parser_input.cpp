// The text is read the way a browser reads it: which bytes form a start tag and its attributes, an end
// tag, a comment, a script's text. Where libxml2 would read a stretch otherwise, the stretch is handed on
// in a spelling libxml2 can read only one way, the browser's: a comment libxml2 would run on past is
// closed where the browser closes it, what a browser takes for a comment (a processing instruction,
// "<!x>", "<![CDATA[", "</3") becomes one, a tag libxml2 would split differently is written out plainly,
// a script's text holds no "</script" before the one a browser ends it at, and the text of a text area,
// a title, an iframe and the like holds no markup libxml2 would read. So every bound below applies
// to what libxml2 parses, whatever the page makes of a stretch. Text libxml2 reads as a browser does is
// passed on as it stands.
//
// The stack of open elements is followed by libxml2's own rules for closing them: which start tag closes
// which open element (libxml2's table, through its public function), which end tag may close the
// elements above its own.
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
constexpr std::string_view kEmptyComment = "<!---->";
// libxml2 reads at most this many characters of a name; the rest it reads as another name.
constexpr std::size_t kNameLength = 100;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The characters of a name as libxml2 reads one.
bool IsNameChar(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}
bool StartsName(char c) { return IsLetter(c) || c == '_' || c == ':' || c == '.'; }
// libxml2's blanks; a browser's also hold the form feed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\f'; }

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

// Whether libxml2 reads all of `name` as one name, as a browser reads it.
bool IsWholeName(std::string_view name) {
  return !name.empty() && name.size() <= kNameLength && StartsName(name.front()) &&
         std::all_of(name.begin(), name.end(), IsNameChar);
}

// A browser's tag name as libxml2 is given it: what libxml2 would not read as part of a name becomes '-'
// (no element libxml2 knows has one), and the name keeps only as much as libxml2 reads of one.
std::string TagNameFor(std::string_view name) {
  std::string out(name.substr(0, kNameLength));
  for (auto& c : out)
    if (!IsNameChar(c)) c = '-';
  return out;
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
  const std::string lower = AsciiLower(name);
  const auto* found = std::find(std::begin(kScannedAttributes), std::end(kScannedAttributes), lower);
  return found == std::end(kScannedAttributes) ? -1 : static_cast<int>(found - std::begin(kScannedAttributes));
}

// Elements libxml2 never leaves open (<br>, <img>...).
bool IsEmptyElement(const std::string& name) {
  const htmlElemDesc* description = htmlTagLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
  return description && description->empty;
}

// Whether `text` at `pos` is `name` (in any case) followed by what ends a tag's name.
bool IsTagNameAt(std::string_view text, std::size_t pos, std::string_view name) {
  const std::size_t after = pos + name.size();
  return after < text.size() && StartsNoCase(text.substr(pos), name) &&
         (IsSpace(text[after]) || text[after] == '/' || text[after] == '>');
}

// How a browser reads the text of an element: as markup, or as text up to the element's own end tag.
enum class TTextKind {
  Markup,
  Script,      // a script's text, which libxml2 also reads as text
  Style,       // a style sheet's, likewise
  Escapable,   // textarea, title: text with character references
  Raw,         // xmp, iframe, noembed, noframes: text as it stands
  ToTheEnd,    // plaintext: the rest of the page, as it stands
};

TTextKind TextKindOf(std::string_view name) {
  if (name == "script") return TTextKind::Script;
  if (name == "style") return TTextKind::Style;
  if (name == "textarea" || name == "title") return TTextKind::Escapable;
  if (name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes") return TTextKind::Raw;
  if (name == "plaintext") return TTextKind::ToTheEnd;
  return TTextKind::Markup;
}

// Whether `text` at `pos` is an end tag of `name`, as a browser ends a script's or a style sheet's text.
bool IsEndTagOf(std::string_view text, std::size_t pos, std::string_view name) {
  return text.compare(pos, 2, "</") == 0 && IsTagNameAt(text, pos + 2, name);
}

// Where a browser ends a script's text that begins at `from`: at the first </script that is not inside
// the script's own "<!--<script>...</script>" (the text a browser calls double-escaped), or at the end.
std::size_t ScriptTextEnd(std::string_view text, std::size_t from) {
  enum class TState { Data, Escaped, DoubleEscaped } state = TState::Data;
  std::size_t dashes = 0;  // the '-' just before, in the escaped states
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (state == TState::Data) {
      if (c != '<') continue;
      if (IsEndTagOf(text, i, "script")) return i;
      if (text.compare(i, 4, "<!--") == 0) {
        state = TState::Escaped;
        dashes = 2;
        i += 3;
      }
      continue;
    }
    if (c == '-') {
      ++dashes;
      continue;
    }
    const std::size_t before = dashes;
    dashes = 0;
    if (c == '>' && before >= 2) {
      state = TState::Data;
    } else if (c == '<' && state == TState::Escaped) {
      if (IsEndTagOf(text, i, "script")) return i;
      if (IsTagNameAt(text, i + 1, "script")) state = TState::DoubleEscaped;
    } else if (c == '<' && IsEndTagOf(text, i, "script")) {
      state = TState::Escaped;
    }
  }
  return text.size();
}

class TParserInput {
 public:
  explicit TParserInput(std::string_view text) : in_(text) {}

  // True when the text had to change; Take() then gives the new one.
  bool Run() {
    std::size_t pos = 0;
    for (std::size_t lt = 0; (lt = in_.find('<', pos)) != std::string_view::npos; pos = AtMarkup(lt)) {
      if (prolog_ && !std::all_of(in_.begin() + pos, in_.begin() + lt, IsBlank)) prolog_ = false;
    }
    return changed_;
  }
  std::string Take() {
    out_.append(in_.substr(copied_));
    return std::move(out_);
  }

 private:
  struct TAttribute {
    std::size_t nameBegin, nameEnd;
    std::size_t valueBegin = 0, valueEnd = 0;
    bool hasValue = false;
    bool readable = false;  // libxml2 reads its name whole, as the browser does
    int scanned = -1;       // its index in kScannedAttributes, or -1
  };
  enum class TTagEnd { Open, SelfClosed, Cut };  // ">", "/>", or the text ends first

  // Text `from` to `to` becomes `with`.
  void Replace(std::size_t from, std::size_t to, std::string_view with) {
    out_.append(in_.substr(copied_, from - copied_));
    out_.append(with);
    copied_ = to;
    changed_ = true;
  }

  // Text `from` to `to` goes. Where a '<' of the page's text stood just before it, what follows must not
  // join that '<' into a tag: an empty comment stands between them.
  void Drop(std::size_t from, std::size_t to) {
    const bool afterLt = from > copied_ ? in_[from - 1] == '<' : !out_.empty() && out_.back() == '<';
    Replace(from, to, afterLt ? kEmptyComment : std::string_view());
  }

  std::size_t AtMarkup(std::size_t lt) {
    if (lt + 1 >= in_.size()) return lt + 1;
    const char next = in_[lt + 1];
    if (next == '!') {
      if (in_.compare(lt, 4, "<!--") == 0) return Comment(lt);
      if (StartsNoCase(in_.substr(lt + 2), "doctype")) return Doctype(lt);
      return BogusComment(lt, lt + 2);  // "<!x>", "<![CDATA[...": a comment to a browser, text to libxml2
    }
    // A processing instruction is a comment to a browser; libxml2 would drop the "<?" of one without a
    // name and read on, or end one at a '>' a browser reads past.
    if (next == '?') return BogusComment(lt, lt + 1);
    prolog_ = false;
    if (next == '/') return EndTag(lt);
    if (IsLetter(next)) return StartTag(lt);
    return lt + 1;
  }

  std::size_t Comment(std::size_t lt) {
    const std::size_t text = lt + 4;
    // A browser ends "<!-->" and "<!--->" at once; libxml2 would read on to the next "-->".
    for (const std::string_view abrupt : {">", "->"}) {
      if (in_.compare(text, abrupt.size(), abrupt) == 0) {
        Replace(lt, text + abrupt.size(), kEmptyComment);
        return text + abrupt.size();
      }
    }
    // Both end it at the first "-->" or "--!>" after the "<!--", and a comment never closed runs to the end.
    for (std::size_t dashes = in_.find("--", text); dashes != std::string_view::npos;
         dashes = in_.find("--", dashes + 1)) {
      if (in_.compare(dashes + 2, 1, ">") == 0) return dashes + 3;
      if (in_.compare(dashes + 2, 2, "!>") == 0) return dashes + 4;
    }
    return in_.size();
  }

  // A browser ends a document type declaration at its first '>'; libxml2 reads the quoted identifiers in
  // one across a '>', so a quote left open there loses its quotes. Only the first declaration before
  // anything but blanks and comments counts: a browser ignores any other, and libxml2 would read what
  // follows one of those as text where it begins with "</" or "<!".
  std::size_t Doctype(std::size_t lt) {
    const std::size_t close = in_.find('>', lt);
    if (close == std::string_view::npos) return in_.size();  // both take the rest for the declaration
    const bool counts = prolog_ && !doctypeSeen_;
    doctypeSeen_ = true;
    if (!counts) {
      Drop(lt, close + 1);
      return close + 1;
    }
    char quote = 0;
    for (std::size_t i = lt; i < close; ++i) {
      const char c = in_[i];
      if (quote != 0 && c == quote)
        quote = 0;
      else if (quote == 0 && (c == '"' || c == '\''))
        quote = c;
    }
    if (quote != 0) {
      std::string declaration;
      for (std::size_t i = lt; i <= close; ++i)
        if (in_[i] != '"' && in_[i] != '\'') declaration += in_[i];
      Replace(lt, close + 1, declaration);
    }
    return close + 1;
  }

  // What a browser reads as a comment from `text` to the first '>' (or the end) is given to libxml2 as one.
  // It holds no '>', so nothing in it can end the comment early.
  std::size_t BogusComment(std::size_t lt, std::size_t text) {
    const std::size_t close = std::min(in_.find('>', text), in_.size());
    std::string comment = "<!--";
    comment += in_.substr(text, close - text);
    comment += "-->";
    const std::size_t end = std::min(close + 1, in_.size());
    Replace(lt, end, comment);
    return end;
  }

  // Past the attributes of a tag from `p` on, as a browser reads them into attributes_ (when `keep`): a
  // quoted value runs to its quote, '>' in it too. Gives where the tag's "/>" or ">" begins, or the end;
  // `alike` turns false where libxml2 would read a name or what lies between two attributes otherwise
  // (a form feed anywhere in a tag is left to the caller).
  std::size_t ReadAttributes(std::size_t p, bool keep, bool& alike) {
    const std::size_t n = in_.size();
    attributes_.clear();
    while (true) {
      while (p < n && (IsSpace(in_[p]) || (in_[p] == '/' && !(p + 1 < n && in_[p + 1] == '>')))) {
        if (!IsBlank(in_[p])) alike = false;  // libxml2 passes over "/name=value" and a form feed whole
        ++p;
      }
      if (p >= n || in_[p] == '>' || in_[p] == '/') return p;
      TAttribute attribute{p, p + 1};  // a name may begin with '='
      while (attribute.nameEnd < n && !IsSpace(in_[attribute.nameEnd]) && in_[attribute.nameEnd] != '/' &&
             in_[attribute.nameEnd] != '>' && in_[attribute.nameEnd] != '=')
        ++attribute.nameEnd;
      const std::string_view name = in_.substr(attribute.nameBegin, attribute.nameEnd - attribute.nameBegin);
      attribute.readable = IsWholeName(name);
      if (!attribute.readable) alike = false;
      p = attribute.nameEnd;
      std::size_t q = p;
      while (q < n && IsSpace(in_[q])) ++q;
      if (q < n && in_[q] == '=') {
        ++q;
        while (q < n && IsSpace(in_[q])) ++q;
        attribute.hasValue = true;
        if (q < n && (in_[q] == '"' || in_[q] == '\'')) {
          const std::size_t quote = std::min(in_.find(in_[q], q + 1), n);
          attribute.valueBegin = q + 1;
          attribute.valueEnd = quote;
          p = std::min(quote + 1, n);
        } else {
          attribute.valueBegin = q;
          while (q < n && !IsSpace(in_[q]) && in_[q] != '>') ++q;
          attribute.valueEnd = q;
          p = q;
        }
      }
      if (keep) {
        if (attribute.readable) attribute.scanned = ScannedIndex(name);
        attributes_.push_back(attribute);
      }
    }
  }

  // A browser's end tag: its name, then attributes as in a start tag, to its '>'. libxml2 takes the name's
  // characters and ends the tag at the first '>'.
  std::size_t EndTag(std::size_t lt) {
    const std::size_t n = in_.size();
    const std::size_t nameBegin = lt + 2;
    if (nameBegin >= n) return n;  // "</" at the very end is text to both
    if (in_[nameBegin] == '>') {   // "</>" is nothing to a browser, ">" to libxml2
      Drop(lt, nameBegin + 1);
      return nameBegin + 1;
    }
    if (!IsLetter(in_[nameBegin])) return BogusComment(lt, nameBegin);
    std::size_t nameEnd = nameBegin;
    while (nameEnd < n && !IsSpace(in_[nameEnd]) && in_[nameEnd] != '/' && in_[nameEnd] != '>') ++nameEnd;
    const std::string_view written = in_.substr(nameBegin, nameEnd - nameBegin);
    bool alike = IsWholeName(written);  // libxml2 reads the tag as written as the browser does
    const std::size_t close = ReadAttributes(nameEnd, false, alike);
    const std::size_t end = std::min(close + (close < n && in_[close] == '/' ? 2 : 1), n);
    const std::size_t gt = in_.find('>', nameEnd);
    alike = alike && std::min(gt, n - 1) + 1 == end && in_.substr(lt, end - lt).find('\f') == std::string_view::npos;
    const std::string tagName = TagNameFor(written);
    const std::string name = AsciiLower(tagName);
    if (name == "body" || name == "html") {
      // What follows stays in the body, as a browser keeps it; the end of the text closes both.
      Drop(lt, end);
      return end;
    }
    Close(name);
    // A tag the text ends in is nothing to a browser; libxml2 would end it at a '>' in a quoted value.
    if (!alike && close < n)
      Replace(lt, end, "</" + tagName + ">");
    else if (!alike)
      Drop(lt, end);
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
    std::size_t nameEnd = lt + 1;
    while (nameEnd < n && !IsSpace(in_[nameEnd]) && in_[nameEnd] != '/' && in_[nameEnd] != '>') ++nameEnd;
    const std::string_view written = in_.substr(lt + 1, nameEnd - lt - 1);
    bool alike = IsWholeName(written);  // libxml2 reads the tag as written as the browser does
    const std::size_t close = ReadAttributes(nameEnd, true, alike);
    const TTagEnd how = close >= n ? TTagEnd::Cut : in_[close] == '>' ? TTagEnd::Open : TTagEnd::SelfClosed;
    const std::size_t end = how == TTagEnd::Cut ? n : close + (how == TTagEnd::Open ? 1 : 2);
    alike = alike && in_.substr(lt, end - lt).find('\f') == std::string_view::npos;
    const std::string tagName = TagNameFor(written);
    const std::string name = AsciiLower(tagName);

    // A browser opens a script, a style sheet, a text area (any element whose content it reads as text),
    // html, head or body that says it closes itself; libxml2 would close it and read the script's text
    // as the page's, or put what follows outside the body.
    const TTextKind textKind = TextKindOf(name);
    const bool rawText = textKind != TTextKind::Markup;
    const bool frame = name == "html" || name == "head" || name == "body";  // libxml2 keeps one of each
    const bool opens = how == TTagEnd::Open || (how == TTagEnd::SelfClosed && (rawText || frame));
    while (!open_.empty() && StartCloses(name, open_.back())) Pop();
    bool flatten = false;
    if (!frame && opens && !IsEmptyElement(name)) {
      const bool keepsContent = name == "a" || rawText;
      if (open_.size() >= kMaxOpenElements && !keepsContent)
        flatten = true;
      else
        Push(name);
    }

    std::size_t readable = 0;
    for (const auto& a : attributes_) readable += a.readable ? 1 : 0;
    if (!alike || readable > kMaxElementAttributes) {
      Replace(lt, end, PlainStartTag(tagName, how, flatten, opens));
    } else if (flatten) {
      Replace(close, close, " /");
    } else if (how == TTagEnd::SelfClosed && opens) {
      Replace(close, end, ">");
    }
    if (rawText && opens && how != TTagEnd::Cut) return RawText(end, name, textKind);
    return end;
  }

  // The start tag as libxml2 reads it only one way: each attribute whose name it reads whole, its value
  // in double quotes. Of many attributes an element keeps its first ones and, past the bound, a scanned
  // one not seen yet (libxml2 keeps the first of repeated attributes).
  std::string PlainStartTag(const std::string& tagName, TTagEnd how, bool flatten, bool opens) const {
    std::string tag = "<" + tagName;
    bool seen[std::size(kScannedAttributes)] = {};
    std::size_t kept = 0;
    for (const auto& a : attributes_) {
      if (!a.readable) continue;
      ++kept;
      if (kept > kMaxElementAttributes && (a.scanned < 0 || seen[a.scanned])) continue;
      if (a.scanned >= 0) seen[a.scanned] = true;
      tag += ' ';
      tag += in_.substr(a.nameBegin, a.nameEnd - a.nameBegin);
      if (!a.hasValue) continue;
      tag += "=\"";
      for (const char c : in_.substr(a.valueBegin, a.valueEnd - a.valueBegin)) {
        if (c == '"')
          tag += "&quot;";
        else
          tag += c;
      }
      tag += '"';
    }
    if (flatten || (how == TTagEnd::SelfClosed && !opens))
      tag += " />";
    else if (how != TTagEnd::Cut)
      tag += '>';
    return tag;
  }

  // The text of a script, a style sheet or another element a browser reads as text, from `from` on, to
  // where a browser ends it. Gives where the end tag begins, or the end of the text.
  std::size_t RawText(std::size_t from, const std::string& name, TTextKind kind) {
    std::size_t end = in_.size();
    if (kind == TTextKind::Script) {
      end = ScriptTextEnd(in_, from);
    } else if (kind != TTextKind::ToTheEnd) {
      for (std::size_t at = in_.find("</", from); at != std::string_view::npos; at = in_.find("</", at + 2)) {
        if (IsEndTagOf(in_, at, name)) {
          end = at;
          break;
        }
      }
    }
    if (kind != TTextKind::Script && kind != TTextKind::Style) {
      // libxml2 reads these elements' content as markup: each '<' becomes a reference to it, and where the
      // browser keeps references as they stand, each '&' too.
      const std::string_view special = kind == TTextKind::Escapable ? "<" : "<&";
      for (std::size_t at = in_.find_first_of(special, from); at < end; at = in_.find_first_of(special, at + 1))
        Replace(at, at + 1, in_[at] == '<' ? "&lt;" : "&amp;");
      return end;
    }
    // libxml2 ends a script's or a style sheet's text at the first "</" and the element's name (in any
    // case), so each of those before is kept from ending it, and it reads a '<' right at its start as a
    // tag (a start tag that closes a style sheet, an end tag), so a blank goes first.
    if (from < end && in_[from] == '<') Replace(from, from, " ");
    for (std::size_t at = in_.find("</", from); at < end; at = in_.find("</", at + 2))
      if (StartsNoCase(in_.substr(at + 2), name)) Replace(at, at + 2, "<\\/");
    return end;
  }

  std::string_view in_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
  std::vector<std::string> open_;  // the open elements libxml2 keeps, innermost last (html, head, body left out)
  std::unordered_map<std::string, std::size_t> openCount_;
  std::vector<TAttribute> attributes_;  // of the start tag being read
  bool prolog_ = true;                  // nothing but blanks, comments and a declaration read yet
  bool doctypeSeen_ = false;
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
