// The document object model the page scanner works on, as interfaces of our own shaped like a
// browser's: nodes, elements, anchors, text nodes, style sheets, the window's current event and the
// document. One object may offer several of them (an anchor is a node, an element and an anchor);
// QueryInterface tells which.
//
// Texts are UTF-8. Offsets into a text node's data (SplitText) count the document's own text units,
// which here are bytes of UTF-8; callers split only at character boundaries.
#pragma once

#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace platform {

struct IHTMLElement;

inline constexpr long kElementNode = 1;
inline constexpr long kTextNode = 3;

struct IHTMLDOMNode : IUnknown {
  static constexpr IID kIid = MakeGuid(0x3050F5DA, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
  using TBase = IUnknown;
  virtual long NodeType() = 0;        // kElementNode, kTextNode, ...
  virtual std::string NodeName() = 0;  // upper-case tag name, "#text", ...
  virtual bool HasChildNodes() = 0;
  virtual std::vector<TComPtr<IHTMLDOMNode>> ChildNodes() = 0;
  virtual TComPtr<IHTMLDOMNode> ParentNode() = 0;  // empty for a node outside the tree
  // Moves `child` to the end of this node's children; the child, or empty when it cannot be placed.
  virtual TComPtr<IHTMLDOMNode> AppendChild(IHTMLDOMNode* child) = 0;
  // Puts `newChild` where `oldChild` is; `oldChild` leaves the tree. The old child, or empty on failure.
  virtual TComPtr<IHTMLDOMNode> ReplaceChild(IHTMLDOMNode* newChild, IHTMLDOMNode* oldChild) = 0;
  // Moves `newChild` right before `refChild`, a child of this node (to the end when `refChild` is empty);
  // the new child, or empty when it cannot be placed.
  virtual TComPtr<IHTMLDOMNode> InsertBefore(IHTMLDOMNode* newChild, IHTMLDOMNode* refChild) = 0;
  // The first child and the next sibling, empty when there is none: a walk that takes one node at a time
  // holds no object for the nodes it has not reached yet.
  virtual TComPtr<IHTMLDOMNode> FirstChild() = 0;
  virtual TComPtr<IHTMLDOMNode> NextSibling() = 0;

 protected:
  ~IHTMLDOMNode() = default;
};

struct IHTMLElement : IUnknown {
  static constexpr IID kIid = MakeGuid(0x3050F1FF, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
  using TBase = IUnknown;
  virtual std::string TagName() = 0;
  // The attribute's value (names compared without regard to case); null when absent. A value set
  // through SetAttribute keeps its type (an integer reads back as an integer).
  virtual TVariant GetAttribute(const std::string& name, long flags = 0) = 0;
  virtual bool SetAttribute(const std::string& name, const TVariant& value, long flags = 0) = 0;
  virtual std::string ClassName() = 0;
  virtual void SetClassName(const std::string& name) = 0;
  virtual std::string Title() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string InnerHTML() = 0;
  virtual std::string InnerText() = 0;
  virtual void SetInnerText(const std::string& text) = 0;
  // "beforeBegin", "afterBegin", "beforeEnd" or "afterEnd" (any case); false for another place.
  virtual bool InsertAdjacentText(const std::string& where, const std::string& text) = 0;
  virtual TVariant OnClick() = 0;
  virtual void SetOnClick(const TVariant& handler) = 0;  // a dispatch reference, called with DISPID 0

 protected:
  ~IHTMLElement() = default;
};

struct IHTMLAnchorElement : IUnknown {
  static constexpr IID kIid = MakeGuid(0x3050F1DA, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
  using TBase = IUnknown;
  // The href attribute resolved against the document's address, as a browser shows it.
  virtual std::string Href() = 0;

 protected:
  ~IHTMLAnchorElement() = default;
};

struct IHTMLDOMTextNode : IUnknown {
  static constexpr IID kIid = MakeGuid(0x3050F4B1, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
  using TBase = IUnknown;
  virtual std::string Data() = 0;
  virtual void SetData(const std::string& data) = 0;
  // Keeps the first `offset` units here and moves the rest into a new text node right after this one,
  // which is returned; empty when the offset is past the end.
  virtual TComPtr<IHTMLDOMNode> SplitText(std::size_t offset) = 0;

 protected:
  ~IHTMLDOMTextNode() = default;
};

struct IHTMLStyleSheet : IUnknown {
  static constexpr IID kIid = MakeGuid(0x3050F2E3, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
  using TBase = IUnknown;
  virtual std::string Href() = 0;
  virtual bool Disabled() = 0;
  virtual void SetDisabled(bool disabled) = 0;

 protected:
  ~IHTMLStyleSheet() = default;
};

// The event being delivered right now.
struct IHTMLEventObj : IUnknown {
  static constexpr IID kIid = MakeGuid(0x3050F32D, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
  using TBase = IUnknown;
  virtual std::string Type() = 0;  // "click", "readystatechange", ...
  virtual TComPtr<IHTMLElement> SrcElement() = 0;

 protected:
  ~IHTMLEventObj() = default;
};

struct IHTMLWindow2 : IUnknown {
  static constexpr IID kIid = MakeGuid(0x332C4427, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19);
  using TBase = IUnknown;
  virtual TComPtr<IHTMLEventObj> Event() = 0;  // empty outside an event

 protected:
  ~IHTMLWindow2() = default;
};

struct IHTMLDocument2 : IUnknown {
  static constexpr IID kIid = MakeGuid(0x332C4425, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19);
  using TBase = IUnknown;
  virtual TComPtr<IHTMLElement> Body() = 0;
  virtual std::string URL() = 0;
  virtual std::string ReadyState() = 0;  // "loading", "interactive", "complete"
  // A new element outside the tree; empty for a name that is not a tag name.
  virtual TComPtr<IHTMLElement> CreateElement(const std::string& tag) = 0;
  // Adds a style sheet linked from `url` at the end of the document's sheets (index -1 or past the end)
  // or before the sheet at `index`.
  virtual TComPtr<IHTMLStyleSheet> CreateStyleSheet(const std::string& url, long index) = 0;
  virtual TComPtr<IHTMLWindow2> ParentWindow() = 0;
  virtual TVariant OnReadyStateChange() = 0;
  virtual void SetOnReadyStateChange(const TVariant& handler) = 0;

 protected:
  ~IHTMLDocument2() = default;
};

}  // namespace platform
