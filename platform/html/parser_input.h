// A page's text as libxml2's HTML parser is given it. The parser itself is left as it is; what it reads
// is held to what a browser makes of a page, within bounds that keep its work linear in the page's size:
//  - libxml2 checks each new attribute of an element against all earlier ones and appends it by walking
//    them, so an element of many attributes costs the square of their number;
//  - it looks for each end tag through every element left open, so many end tags under a deep nest of
//    open elements cost the product of the two. Browsers bound nesting too: past a depth, a new element
//    becomes its parent's sibling instead of its child;
//  - it keeps every name it reads (of an element, an attribute, a character reference) in one dictionary,
//    which stops growing at some tens of thousands of names, so a page of millions of distinct names
//    costs nearly the square of their number. A page's first names of each kind that libxml2 does not
//    know reach it as written; further ones reach it as names it already holds (kMaxPageNames);
//  - an end tag of nothing open, or of an element held open by a higher-ranked one, costs libxml2 a
//    search of the open elements and then does nothing: such end tags are left out;
//  - it ends the document at a NUL character, where a browser reads on;
//  - it puts whatever follows </body> or </html> outside the body, where a browser keeps it in the body.
// Which bytes are markup is decided as a browser decides it, and libxml2 is given every stretch in a
// spelling it reads only that way (a comment, a tag, a script's text): no comment, declaration,
// processing instruction or script can make libxml2 parse elements the bounds were not applied to, or
// elements a browser reads as a comment or a script's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::html {

// An element keeps its first this many attributes, and wherever they stand the ones the page scanner
// reads (kScannedAttributes): the address is what makes a link and the scanner's marks decide what it
// does with it; the rest of hundreds of attributes shows nothing a person or the scanner reads.
inline constexpr std::size_t kMaxElementAttributes = 256;

// The attributes the page scanner reads of a page's elements, in lower case: an anchor's address and
// the marks the scanner leaves (on anchors and the body, and on the spans a click lands on).
inline constexpr std::string_view kScannedAttributes[] = {"href", "brenmorreferrer", "brenmorlinkprocessed", "class",
                                                          "qvlistidx"};

// An element that would be opened inside this many open ones is closed at once, so what follows it
// becomes its sibling (the nesting libxml2 itself accepts unless told otherwise). Anchors, scripts and
// style sheets are never closed early: an anchor's text stays its link's, and the text of the other two
// never becomes page text.
inline constexpr std::size_t kMaxOpenElements = 256;

// A page's first this many distinct names of each kind that libxml2 does not know itself reach it as
// written: element names (libxml2 knows those of its element table), attribute names (it knows those its
// table gives the element, and the scanner's) and names of character references. Past them, an element
// of another name is given kStandInElement, an attribute of another name is left out, and a reference of
// another name, which libxml2 would give back as its text, is given as that text ("&amp;name;").
inline constexpr std::size_t kMaxPageNames = 1024;

// The name an element of a name past kMaxPageNames is given. libxml2 reads it as it reads any name it
// does not know: an inline element that closes nothing and that nothing but its end tag closes. (A name
// that libxml2 reads first up to a '.' and that closes elements by that part, like "p.x", keeps the part:
// "p." + kStandInElement.)
inline constexpr std::string_view kStandInElement = "x-element";

// `text` (well-formed UTF-8) with the rules above applied; given back unchanged when none applies.
std::string PrepareParserInput(std::string text);

}  // namespace platform::html
