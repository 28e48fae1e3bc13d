// A small framework for objects that store themselves as XML elements: an object knows its element
// name and writes itself into an element and reads itself back; a list holds child objects whose class
// is chosen by the child element's name; a document loads and saves itself as a whole file (libxml2).
//
// Files are parsed without network access, DTDs or entity expansion, and saved through a temporary file
// in the same folder that replaces the old one only when it is complete.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::ie {

// The last load or save error (code and text), cleared at the start of every load and save.
struct TXmlError {
  int code = 0;
  std::string text;
};
TXmlError LastXmlError();

// One owned libxml2 document.
struct TXmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocFree>;

TXmlDoc LoadXMLDocument(const std::string& fileName);
bool SaveXMLDocument(const std::string& fileName, xmlDoc* document);
// A new document with the declaration version="1.0" encoding="utf-8" and, when `rootName` is not empty,
// a document element of that name.
TXmlDoc NewXMLDocument(const std::string& rootName);
xmlNode* EnsureDocumentElement(xmlDoc* document, const std::string& name);
xmlNode* CreateChildElement(xmlNode* node, const std::string& name);
// The first child element named `name` (anywhere: the first descendant); created when absent and `create`.
xmlNode* FindChild(xmlNode* node, const std::string& name, bool anywhere, bool create);
std::string GetAttributeDefault(xmlNode* element, const std::string& name, const std::string& fallback);
bool HasAttribute(xmlNode* element, const std::string& name);
void SetAttribute(xmlNode* element, const std::string& name, const std::string& value);

class TXMLListLoaderBase;

class TXMLLoaderBase {
 public:
  virtual ~TXMLLoaderBase() = default;
  TXMLLoaderBase(const TXMLLoaderBase&) = delete;
  TXMLLoaderBase& operator=(const TXMLLoaderBase&) = delete;

  TXMLLoaderBase* GetOwner() const { return owner_; }
  void SetOwner(TXMLLoaderBase* owner) { owner_ = owner; }
  virtual void InitDefaults() = 0;
  virtual std::string GetNodeName() const = 0;
  virtual bool SaveToNode(xmlNode* element) = 0;
  virtual bool LoadFromNode(xmlNode* element) = 0;
  // A new object of the same class (defaults set), for Clone.
  virtual std::unique_ptr<TXMLLoaderBase> NewInstance() const = 0;

  std::string NodeName() const { return GetNodeName(); }
  // A copy made by saving this object into a scratch element and loading a new one from it; it has the
  // same owner but is not one of the owner's items.
  std::unique_ptr<TXMLLoaderBase> Clone();
  bool SaveToParent(xmlNode* node);
  bool LoadFromParent(xmlNode* node);
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // Makes an object and sets its defaults (a constructor cannot reach the subclass's InitDefaults).
  template <class T, class... Args>
  static std::unique_ptr<T> Make(Args&&... args) {
    std::unique_ptr<T> p(new T(std::forward<Args>(args)...));
    p->InitDefaults();
    return p;
  }

 protected:
  TXMLLoaderBase() = default;
  std::recursive_mutex lock_;

 private:
  TXMLLoaderBase* owner_ = nullptr;
};

// An item class of a list: its element name and how to make one.
struct TXMLItemClass {
  std::string nodeName;
  std::function<std::unique_ptr<TXMLLoaderBase>()> create;
  explicit operator bool() const { return static_cast<bool>(create); }
};

class TXMLListLoaderBase : public TXMLLoaderBase {
 public:
  void InitDefaults() override { ClearItems(); }
  bool SaveToNode(xmlNode* element) override;
  // Adds the children that have an item class, in order; existing items stay.
  bool LoadFromNode(xmlNode* element) override;

  virtual TXMLItemClass GetDefaultItemClass() const { return {}; }
  // The default item class when the node's name equals its element name (any case), else none.
  virtual TXMLItemClass GetItemClass(xmlNode* node) const;
  TXMLLoaderBase* AddItem(const TXMLItemClass& itemClass = {});
  TXMLLoaderBase* InsertItem(const TXMLItemClass& itemClass, int index);
  int AddItemFromNode(xmlNode* node);  // the new item's index, or -1 when the node has no class
  void ClearItems();
  void Delete(int index);
  int Count();
  TXMLLoaderBase* Items(int index);

 private:
  std::vector<std::unique_ptr<TXMLLoaderBase>> items_;
};

class TXMLLoaderDocumentBase : public TXMLLoaderBase {
 public:
  // False (and the object unchanged) when the file is missing or not well-formed; the document element
  // is read whatever its name.
  bool LoadFromFile(const std::string& fileName);
  bool SaveToFile(const std::string& fileName);
};

}  // namespace qv::ie
