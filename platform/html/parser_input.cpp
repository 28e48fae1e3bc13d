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
// The stack of open elements is followed as libxml2 keeps it, by its own rules: which start tag closes
// which open element (libxml2's table, through its public function), which end tag may close the
// elements above its own, where it implies an html, a head, a body or a paragraph. So an end tag that
// libxml2 would pass over is known here and left out, and an element given another name is closed by
// end tags that close exactly what the page's end tag closed.
//
// A tag that the page's end cuts (its '>' never comes, or a quote in it is never closed) is nothing to
// a browser; libxml2 would make an element of it, so it goes.
#include "parser_input.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

const xmlChar* Xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// libxml2's rank of an element for end tags that close others, in its order: an end tag closes the
// elements above its own only when none of them ranks higher (a stray </b> does not end a <div> or a
// table cell).
constexpr int kRanks = 8;
int EndRank(std::string_view name) {
  if (name == "div") return 1;
  if (name == "td" || name == "th") return 2;
  if (name == "tr") return 3;
  if (name == "thead" || name == "tbody" || name == "tfoot") return 4;
  if (name == "table") return 5;
  if (name == "head" || name == "body") return 6;
  if (name == "html") return 7;
  return 0;
}

bool IsFrame(std::string_view name) { return name == "html" || name == "head" || name == "body"; }

// Whether libxml2 or this pass gives elements of this name (in lower case) a meaning of their own: its
// element table, its closing rules (which also name listing and xmp), a text a browser reads otherwise.
bool IsKnownElement(const std::string& name) {
  return htmlTagLookup(Xml(name)) != nullptr || name == "listing" || name == "xmp" || name == "plaintext" ||
         name == "noembed";
}

// The part of a start tag's name that libxml2 reads first, to close what the new element closes: it
// stops at a '.'.
std::string_view LookAheadName(std::string_view name) { return name.substr(0, name.find('.')); }

// What an element of a name past the page's own names is given: the stand-in, after the look-ahead part
// of its name where that part closes elements.
std::string StandInFor(const std::string& name) {
  const std::string lookAhead(LookAheadName(name));
  if (lookAhead.size() < name.size() && IsKnownElement(lookAhead))
    return lookAhead + "." + std::string(kStandInElement);
  return std::string(kStandInElement);
}

// Whether `name` is one more of a page's own names of a kind: one seen before, or a new one while the
// page has not used up its share.
bool TakeOwnName(std::unordered_set<std::string>& names, std::string name) {
  if (names.count(name) != 0) return true;
  if (names.size() >= kMaxPageNames) return false;
  names.insert(std::move(name));
  return true;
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
  probe.name = Xml(starting);
  return htmlAutoCloseTag(nullptr, Xml(open), &probe) == 1;
}

// The index in kScannedAttributes of an attribute of this name (in any case, as libxml2 lowers it), or -1.
int ScannedIndex(std::string_view name) {
  const std::string lower = AsciiLower(name);
  const auto* found = std::find(std::begin(kScannedAttributes), std::end(kScannedAttributes), lower);
  return found == std::end(kScannedAttributes) ? -1 : static_cast<int>(found - std::begin(kScannedAttributes));
}

// Elements libxml2 never leaves open (<br>, <img>...).
bool IsEmptyElement(const std::string& name) {
  const htmlElemDesc* description = htmlTagLookup(Xml(name));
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
    while (pos < in_.size()) {
      const std::size_t lt = std::min(in_.find('<', pos), in_.size());
      Text(pos, lt);
      if (lt == in_.size()) break;
      pos = AtMarkup(lt);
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
    bool quoted = false;
    bool readable = false;  // libxml2 reads its name whole, as the browser does
    bool kept = false;      // libxml2 is given it
    int scanned = -1;       // its index in kScannedAttributes, or -1
  };
  enum class TTagEnd { Open, SelfClosed };  // ">" or "/>"
  enum class TRun { None, Blanks, Text };

  // An element libxml2 holds open.
  struct TOpenElement {
    std::string name;   // the page's, as libxml2 reads it (lower case)
    std::string given;  // the name libxml2 was given: the page's, or a stand-in
    int rank;
  };

  // libxml2 reads a run of blanks in pieces of this many bytes, and a full piece is not blank to it.
  static constexpr std::size_t kTextPiece = 1000;

  // Where `c` first stands from `from` on, before `to`; `to` when it does not.
  std::size_t Find(char c, std::size_t from, std::size_t to) const {
    const void* at = std::memchr(in_.data() + from, c, to - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - in_.data()) : to;
  }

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
    dropped_ = !afterLt;
  }

  // The page's text from `from` to `to`, where markup begins or the page ends.
  void Text(std::size_t from, std::size_t to) {
    if (from >= to) return;
    const bool blank = std::all_of(in_.begin() + from, in_.begin() + to, IsBlank);
    // libxml2 passes over the blanks before the document's first element or text.
    if (!contentStarted_ && blank) return;
    prolog_ = prolog_ && blank;
    contentStarted_ = true;
    run_ = blank && run_ != TRun::Text ? TRun::Blanks : TRun::Text;
    if (!blank || to - from >= kTextPiece) TextAppears();
    for (std::size_t at = Find('&', from, to); at < to; at = Find('&', at + 1, to))
      if (ReferenceAsText(at, to)) Replace(at, at + 1, "&amp;");
  }

  // Where text appears with no element open but html and head, libxml2 opens a paragraph for it (and
  // the body around it).
  void TextAppears() {
    if (!open_.empty() && open_.back().name != "html" && open_.back().name != "head") return;
    CloseFor("p");
    Imply("p");
    Push("p", "p");
  }

  // Whether the '&' at `at` (in text, or in an attribute's value that ends at `to`) is to reach libxml2
  // as "&amp;": it begins a reference of a name libxml2 does not know, past the page's share of such
  // names. libxml2 would look the name up, only to give the reference back as its text, which "&amp;"
  // and the name read as too.
  bool ReferenceAsText(std::size_t at, std::size_t to) {
    std::size_t end = at + 1;
    const auto nameChar = [&](std::size_t i) {
      return IsNameChar(in_[i]) || static_cast<unsigned char>(in_[i]) >= 0x80;
    };
    // A character reference ("&#") or a '&' before no name's first character looks up nothing.
    if (end >= to) return false;
    const char first = in_[end];
    if (!IsLetter(first) && first != '_' && first != ':' && static_cast<unsigned char>(first) < 0x80) return false;
    while (end < to && nameChar(end)) ++end;
    std::string name(in_.substr(at + 1, end - at - 1));
    if (end < to && in_[end] == ';' && htmlEntityLookup(Xml(name)) != nullptr) return false;
    return !TakeOwnName(referenceNames_, std::move(name));
  }

  std::size_t AtMarkup(std::size_t lt) {
    runBefore_ = run_;
    run_ = TRun::None;
    dropped_ = false;
    const std::size_t next = ReadMarkup(lt);
    if (dropped_) run_ = runBefore_;
    return next;
  }

  std::size_t ReadMarkup(std::size_t lt) {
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
    contentStarted_ = true;
    if (IsLetter(next)) return StartTag(lt);
    // Text to both; libxml2 first looks up the name that follows, as one more name it keeps.
    if (next == '_' || next == ':') Replace(lt, lt + 1, "&lt;");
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
          attribute.quoted = true;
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
    // A tag the text ends in is nothing to a browser; libxml2 would end it at a '>' in a quoted value.
    if (close >= n) {
      Drop(lt, end);
      return end;
    }
    const std::size_t gt = in_.find('>', nameEnd);
    alike = alike && gt + 1 == end && in_.substr(lt, end - lt).find('\f') == std::string_view::npos;
    const std::string tagName = TagNameFor(written);
    const std::string name = AsciiLower(tagName);
    if (name == "body" || name == "html") {
      // What follows stays in the body, as a browser keeps it; the end of the text closes both.
      Drop(lt, end);
      return end;
    }
    if (name == "head" && ignoredFrames_ > 0) {
      // libxml2 takes it for the end of a head, body or html start tag it ignored, and closes nothing.
      --ignoredFrames_;
      contentStarted_ = true;
      if (!alike) Replace(lt, end, "</head>");
      return end;
    }
    const auto target = EndTarget(name);
    if (!target && contentStarted_) {
      // libxml2 would look for its element through every open one, to close nothing. Where blanks stand
      // before it and text after, it also parts them, and libxml2 keeps or leaves out blanks on their own
      // by where they stand: an end tag of an element never open (br) parts them instead.
      if (runBefore_ == TRun::Blanks && end < n && in_[end] != '<')
        Replace(lt, end, "</br>");
      else
        Drop(lt, end);
      return end;
    }
    contentStarted_ = true;
    if (!target) {
      // The first of the document's content (which ends the blanks libxml2 passes over), with nothing open.
      if (!alike) Replace(lt, end, "</" + tagName + ">");
      return end;
    }
    // What libxml2 closes for the page's end tag is closed by the name it was given: where another
    // element of that name stands above it, by an end tag for each element above it, innermost first.
    const std::string given = open_[*target].given;
    std::string with;
    if (given != name && standIns_.at(given).back() != *target) {
      for (std::size_t i = open_.size(); i-- > *target;) with += "</" + open_[i].given + ">";
    } else if (given != name) {
      with = "</" + given + ">";
    } else if (!alike) {
      with = "</" + tagName + ">";
    }
    while (open_.size() > *target) Pop();
    if (!with.empty()) Replace(lt, end, with);
    return end;
  }

  // The open element an end tag of `name` closes with those above it, as libxml2 finds it: the innermost
  // of that name, unless one above it ranks higher. Nothing when none is open or one ranks higher.
  std::optional<std::size_t> EndTarget(const std::string& name) const {
    const auto found = where_.find(name);
    if (found == where_.end()) return std::nullopt;
    const std::size_t at = found->second.back();
    for (int rank = EndRank(name) + 1; rank < kRanks; ++rank)
      if (!ranked_[rank].empty() && ranked_[rank].back() > at) return std::nullopt;
    return at;
  }

  void Push(const std::string& name, std::string given) {
    const std::size_t at = open_.size();
    const int rank = EndRank(name);
    where_[name].push_back(at);
    if (rank > 0) ranked_[rank].push_back(at);
    if (given != name) standIns_[given].push_back(at);
    if (!IsFrame(name)) ++elements_;
    if (name == "head") frameLevel_ = std::max(frameLevel_, kHeadSeen);
    if (name == "body") frameLevel_ = kBodySeen;
    open_.push_back({name, std::move(given), rank});
  }
  void Pop() {
    const TOpenElement& top = open_.back();
    const auto dropFrom = [](auto& positions, const std::string& key) {
      auto found = positions.find(key);
      found->second.pop_back();
      if (found->second.empty()) positions.erase(found);
    };
    dropFrom(where_, top.name);
    if (top.given != top.name) dropFrom(standIns_, top.given);
    if (top.rank > 0) ranked_[top.rank].pop_back();
    if (!IsFrame(top.name)) --elements_;
    open_.pop_back();
  }

  // libxml2 closes the innermost open elements as long as an element of `name` starting closes them.
  void CloseFor(std::string_view name) {
    const std::string starting(name);
    while (!open_.empty() && StartCloses(starting, open_.back().name)) Pop();
  }

  // The html, head and body libxml2 opens before an element of `name` (or the paragraph text makes),
  // where the page has not.
  void Imply(const std::string& name) {
    if (name == "html") return;
    if (open_.empty()) Push("html", "html");
    if (name == "head" || name == "body") return;
    const bool headElement =
        name == "script" || name == "style" || name == "meta" || name == "link" || name == "title" || name == "base";
    if (open_.size() <= 1 && headElement) {
      if (frameLevel_ < kHeadSeen) Push("head", "head");
    } else if (name != "noframes" && name != "frame" && name != "frameset") {
      if (frameLevel_ < kBodySeen && !where_.contains("body") && !where_.contains("head")) Push("body", "body");
    }
  }

  // An html, head or body start tag: libxml2 opens the element where it has none of them yet, and
  // otherwise ignores the tag (and one end tag of those three after it).
  void StartFrame(const std::string& name) {
    const bool opens = name == "html" ? open_.empty() : name == "head" ? open_.size() == 1 : !where_.contains("body");
    if (opens)
      Push(name, name);
    else
      ++ignoredFrames_;
  }

  // The name libxml2 is given for an element of `name`: its own, or past the page's share of names a
  // stand-in (which is also what a page's own element of the stand-in's name is given).
  std::string GivenName(const std::string& name) {
    if (IsKnownElement(name)) return name;
    std::string standIn = StandInFor(name);
    if (standIn != name && TakeOwnName(elementNames_, name)) return name;
    return standIn;
  }

  // Which of the tag's attributes libxml2 is given: those whose names it reads whole; of more than the
  // bound, the first ones and a scanned one not seen yet (libxml2 keeps the first of repeated
  // attributes); past the page's share of attribute names, the names it knows for the element and the
  // scanned ones. True when one it reads is left out.
  bool KeepAttributes(const std::string& element) {
    const htmlElemDesc* description = htmlTagLookup(Xml(element));
    bool seen[std::size(kScannedAttributes)] = {};
    std::size_t readable = 0;
    bool leftOut = false;
    for (auto& a : attributes_) {
      if (!a.readable) continue;
      ++readable;
      if (a.scanned >= 0) {
        a.kept = readable <= kMaxElementAttributes || !seen[a.scanned];
        seen[a.scanned] = true;
      } else if (readable <= kMaxElementAttributes) {
        std::string name = AsciiLower(in_.substr(a.nameBegin, a.nameEnd - a.nameBegin));
        a.kept = (description && htmlAttrAllowed(description, Xml(name), 1) != HTML_INVALID) ||
                 TakeOwnName(attributeNames_, std::move(name));
      } else {
        a.kept = false;
      }
      leftOut = leftOut || !a.kept;
    }
    return leftOut;
  }

  std::size_t StartTag(std::size_t lt) {
    const std::size_t n = in_.size();
    std::size_t nameEnd = lt + 1;
    while (nameEnd < n && !IsSpace(in_[nameEnd]) && in_[nameEnd] != '/' && in_[nameEnd] != '>') ++nameEnd;
    const std::string_view written = in_.substr(lt + 1, nameEnd - lt - 1);
    bool alike = IsWholeName(written);  // libxml2 reads the tag as written as the browser does
    const std::size_t close = ReadAttributes(nameEnd, true, alike);
    if (close >= n) {
      // Its '>' never comes: to a browser the tag is nothing, to libxml2 an element.
      Drop(lt, n);
      return n;
    }
    const TTagEnd how = in_[close] == '>' ? TTagEnd::Open : TTagEnd::SelfClosed;
    const std::size_t end = close + (how == TTagEnd::Open ? 1 : 2);
    alike = alike && in_.substr(lt, end - lt).find('\f') == std::string_view::npos;
    const std::string tagName = TagNameFor(written);
    const std::string name = AsciiLower(tagName);

    // A browser opens a script, a style sheet, a text area (any element whose content it reads as text),
    // html, head or body that says it closes itself; libxml2 would close it and read the script's text
    // as the page's, or put what follows outside the body.
    const TTextKind textKind = TextKindOf(name);
    const bool rawText = textKind != TTextKind::Markup;
    const bool frame = IsFrame(name);
    const bool opens = how == TTagEnd::Open || (how == TTagEnd::SelfClosed && (rawText || frame));
    // What libxml2 closes and opens before the element: what the look-ahead part of its name closes,
    // what its name closes, the html, head and body it implies.
    CloseFor(LookAheadName(name));
    CloseFor(name);
    Imply(name);
    const std::string given = frame ? name : GivenName(name);
    bool flatten = false;
    if (frame) {
      StartFrame(name);
    } else if (opens && !IsEmptyElement(name)) {
      const bool keepsContent = name == "a" || rawText;
      if (elements_ >= kMaxOpenElements && !keepsContent)
        flatten = true;
      else
        Push(name, given);
    }

    const bool leftOut = KeepAttributes(name);
    referencesAsText_.clear();
    for (const auto& a : attributes_) {
      if (!a.kept || !a.hasValue) continue;
      for (std::size_t at = Find('&', a.valueBegin, a.valueEnd); at < a.valueEnd; at = Find('&', at + 1, a.valueEnd))
        if (ReferenceAsText(at, a.valueEnd)) referencesAsText_.push_back(at);
    }
    // Closed at once, the tag ends in " />", which libxml2 would take for the value of a last attribute
    // that has an empty value and no quotes: that value is written in quotes first.
    const bool endsInBareValue = !attributes_.empty() && attributes_.back().hasValue && !attributes_.back().quoted &&
                                 attributes_.back().valueBegin == attributes_.back().valueEnd;
    if (!alike || leftOut || (flatten && endsInBareValue)) {
      Replace(lt, end, PlainStartTag(given == name ? tagName : given, how, flatten, opens));
    } else {
      if (given != name) Replace(lt + 1, nameEnd, given);
      for (const std::size_t at : referencesAsText_) Replace(at, at + 1, "&amp;");
      if (flatten)
        Replace(close, close, " /");
      else if (how == TTagEnd::SelfClosed && opens)
        Replace(close, end, ">");
    }
    if (rawText && opens) return RawText(end, name, textKind);
    return end;
  }

  // The start tag as libxml2 reads it only one way: each attribute it is given, its value in double
  // quotes.
  std::string PlainStartTag(const std::string& tagName, TTagEnd how, bool flatten, bool opens) const {
    std::string tag = "<" + tagName;
    auto reference = referencesAsText_.begin();
    for (const auto& a : attributes_) {
      if (!a.kept) continue;
      tag += ' ';
      tag += in_.substr(a.nameBegin, a.nameEnd - a.nameBegin);
      if (!a.hasValue) continue;
      tag += "=\"";
      for (std::size_t at = a.valueBegin; at < a.valueEnd; ++at) {
        if (in_[at] == '"') {
          tag += "&quot;";
        } else if (reference != referencesAsText_.end() && *reference == at) {
          tag += "&amp;";
          ++reference;
        } else {
          tag += in_[at];
        }
      }
      tag += '"';
    }
    tag += flatten || (how == TTagEnd::SelfClosed && !opens) ? " />" : ">";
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
      // browser keeps references as they stand, each '&' too; where it reads them, a reference libxml2
      // would look up as one more of the page's names is given as its text.
      const bool escapable = kind == TTextKind::Escapable;
      for (std::size_t at = in_.find_first_of("<&", from); at < end; at = in_.find_first_of("<&", at + 1)) {
        if (in_[at] == '<')
          Replace(at, at + 1, "&lt;");
        else if (!escapable || ReferenceAsText(at, end))
          Replace(at, at + 1, "&amp;");
      }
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

  // libxml2's mark of the frame elements it has opened so far (its own levels: a head, then a body).
  static constexpr int kHeadSeen = 3;
  static constexpr int kBodySeen = 10;

  std::string_view in_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
  // The elements libxml2 holds open, innermost last, and where each name stands among them.
  std::vector<TOpenElement> open_;
  std::unordered_map<std::string, std::vector<std::size_t>> where_;
  std::unordered_map<std::string, std::vector<std::size_t>> standIns_;  // by the name given
  std::array<std::vector<std::size_t>, kRanks> ranked_;                 // by rank, the lowest left out
  std::size_t elements_ = 0;                                            // open ones but html, head and body
  int frameLevel_ = 0;
  std::size_t ignoredFrames_ = 0;  // html, head and body start tags libxml2 ignored
  // The page's own names libxml2 is given as they stand.
  std::unordered_set<std::string> elementNames_, attributeNames_, referenceNames_;
  std::vector<TAttribute> attributes_;         // of the start tag being read
  std::vector<std::size_t> referencesAsText_;  // its '&'s that become "&amp;"
  bool prolog_ = true;                         // nothing but blanks, comments and a declaration read yet
  bool contentStarted_ = false;                // libxml2 has been given more than those
  // What libxml2 has been given since the last markup: nothing, blanks only, or text; and that before
  // the markup being read, which the run goes on from where that markup is left out.
  TRun run_ = TRun::None, runBefore_ = TRun::None;
  bool dropped_ = false;  // the markup being read is left out whole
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
