/*
 * Wraps libxml2 reading, atomic writing and node lookup in free functions, and builds a
 * save-and-load object framework on them. Each object writes itself into an element; Clone copies
 * an object by a round trip through a scratch document; a list makes one item per child element
 * whose name matches an item class; a document object ties the whole tree to a file. Load and save
 * failures are recorded per thread for LastXmlError. List mutations take the object's recursive
 * lock, so an item's code may call back into its owner.
 */
#include "ie/xml_loader.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace qv::ie {
namespace {

// Per thread, so a load on one thread cannot overwrite the error another thread is about to read.
thread_local TXmlError lastError;

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A null name matches only the empty string; "Item" matches "ITEM", but "Item" does not match
// "Items" because the loop ends with b left over.
bool SameNameIgnoringCase(const xmlChar* a, const std::string& b) {
  if (!a) return b.empty();
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (std::tolower(a[i]) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return !a[i] && i == b.size();
}

bool WriteAllAndRename(const std::string& fileName, const char* data, std::size_t size) {
  // The temporary file sits beside the target, so the rename stays inside one folder; O_NOFOLLOW
  // refuses a symbolic link at that name, O_TRUNC discards what an earlier failed save left, and
  // the saved file ends up with mode 0600.
  const std::string temp = fileName + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; any result
  // of 0 or less, an interrupted call included, abandons the temporary file.
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the new name never points to an incomplete
  // file; when that fails, the old file stays.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), fileName.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

TXmlError LastXmlError() { return lastError; }

TXmlDoc LoadXMLDocument(const std::string& fileName) {
  // Both are cleared first, so an error from an earlier call is not reported for this one.
  lastError = {};
  xmlResetLastError();
  xmlDoc* doc = xmlReadFile(fileName.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    // -1 when libxml2 recorded nothing; its message loses any trailing newlines and spaces.
    lastError.code = e ? e->code : -1;
    lastError.text = e && e->message ? e->message : "cannot read " + fileName;
    while (!lastError.text.empty() && (lastError.text.back() == '\n' || lastError.text.back() == ' '))
      lastError.text.pop_back();
  }
  // A null TXmlDoc on failure.
  return TXmlDoc(doc);
}

bool SaveXMLDocument(const std::string& fileName, xmlDoc* document) {
  lastError = {};
  xmlChar* mem = nullptr;
  int size = 0;
  // Serialised as indented UTF-8; mem stays null when serialising fails.
  xmlDocDumpFormatMemoryEnc(document, &mem, &size, "utf-8", 1);
  if (!mem) {
    lastError = {-1, "cannot serialise the document"};
    return false;
  }
  const bool ok = WriteAllAndRename(fileName, reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
  // Freed before either outcome is reported.
  xmlFree(mem);
  if (!ok) lastError = {-1, "cannot write " + fileName};
  return ok;
}

TXmlDoc NewXMLDocument(const std::string& rootName) {
  TXmlDoc doc(xmlNewDoc(X("1.0")));
  // xmlNewDoc leaves the encoding unset; the copy belongs to the document and is freed with it.
  doc->encoding = xmlStrdup(X("utf-8"));
  if (!rootName.empty()) EnsureDocumentElement(doc.get(), rootName);
  return doc;
}

xmlNode* EnsureDocumentElement(xmlDoc* document, const std::string& name) {
  xmlNode* root = xmlDocGetRootElement(document);
  // An existing root is returned as it is, even when its name differs from name.
  if (!root) {
    root = xmlNewDocNode(document, nullptr, X(name), nullptr);
    xmlDocSetRootElement(document, root);
  }
  return root;
}

xmlNode* CreateChildElement(xmlNode* node, const std::string& name) {
  xmlNode* child = xmlNewDocNode(node->doc, nullptr, X(name), nullptr);
  return xmlAddChild(node, child);
}

// Each child is tested and then searched in depth before its next sibling, so with anywhere,
// <a><b><x/></b><x/></a> gives the x inside b; the recursive calls never create anything.
xmlNode* FindChild(xmlNode* node, const std::string& name, bool anywhere, bool create) {
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(c->name, X(name)) == 0) return c;
    if (anywhere)
      if (xmlNode* deeper = FindChild(c, name, true, false)) return deeper;
  }
  // The new element is added only under node itself, never deeper, and never when node is null.
  return create && node ? CreateChildElement(node, name) : nullptr;
}

bool HasAttribute(xmlNode* element, const std::string& name) { return xmlHasProp(element, X(name)) != nullptr; }

std::string GetAttributeDefault(xmlNode* element, const std::string& name, const std::string& fallback) {
  // xmlGetProp returns a copy that must be freed; an attribute present but empty gives "", not the
  // fallback.
  xmlChar* v = xmlGetProp(element, X(name));
  if (!v) return fallback;
  std::string r(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return r;
}

void SetAttribute(xmlNode* element, const std::string& name, const std::string& value) {
  xmlSetProp(element, X(name), X(value));
}

std::unique_ptr<TXMLLoaderBase> TXMLLoaderBase::Clone() {
  TXmlDoc scratch = NewXMLDocument("temp");
  xmlNode* root = xmlDocGetRootElement(scratch.get());
  // The root's name does not matter, because SaveToNode writes into whatever element it is given;
  // the scratch document lives until the copy has loaded.
  SaveToNode(root);
  auto copy = NewInstance();
  // The owner is set before LoadFromNode, so the copy can reach it while loading.
  copy->SetOwner(GetOwner());
  copy->LoadFromNode(root);
  return copy;
}

// Each call appends a new child element, so saving twice into one parent leaves two elements.
bool TXMLLoaderBase::SaveToParent(xmlNode* node) { return SaveToNode(CreateChildElement(node, NodeName())); }

bool TXMLLoaderBase::LoadFromParent(xmlNode* node) {
  // Only direct children are searched, and the first match wins.
  xmlNode* child = FindChild(node, NodeName(), false, false);
  return child && LoadFromNode(child);
}

bool TXMLListLoaderBase::SaveToNode(xmlNode* element) {
  // Each item adds one element named after its own class, in list order.
  for (auto& item : items_) item->SaveToParent(element);
  return true;
}

bool TXMLListLoaderBase::LoadFromNode(xmlNode* element) {
  // Text nodes, comments and elements without a class get -1 from AddItemFromNode and are skipped.
  for (xmlNode* c = element->children; c; c = c->next) AddItemFromNode(c);
  return true;
}

TXMLItemClass TXMLListLoaderBase::GetItemClass(xmlNode* node) const {
  TXMLItemClass cls = GetDefaultItemClass();
  // Only the default class is considered here; a list with several item kinds overrides this
  // method.
  if (cls && node->type == XML_ELEMENT_NODE && SameNameIgnoringCase(node->name, cls.nodeName)) return cls;
  return {};
}

TXMLLoaderBase* TXMLListLoaderBase::AddItem(const TXMLItemClass& itemClass) {
  std::lock_guard g(lock_);
  // An empty itemClass falls back to the default class; when there is none, nothing is added and
  // null is returned.
  const TXMLItemClass cls = itemClass ? itemClass : GetDefaultItemClass();
  if (!cls) return nullptr;
  auto item = cls.create();
  item->SetOwner(this);
  items_.push_back(std::move(item));
  return items_.back().get();
}

TXMLLoaderBase* TXMLListLoaderBase::InsertItem(const TXMLItemClass& itemClass, int index) {
  std::lock_guard g(lock_);
  // index may equal the count, which appends: with 3 items, index 3 appends and index 4 returns
  // null.
  if (!itemClass || index < 0 || index > static_cast<int>(items_.size())) return nullptr;
  auto item = itemClass.create();
  item->SetOwner(this);
  return items_.insert(items_.begin() + index, std::move(item))->get();
}

int TXMLListLoaderBase::AddItemFromNode(xmlNode* node) {
  const TXMLItemClass cls = GetItemClass(node);
  if (!cls) return -1;
  auto item = cls.create();
  item->SetOwner(this);
  // The item loads before the lock is taken, so the list is held only for the push; the index is
  // computed under the lock.
  item->LoadFromNode(node);
  std::lock_guard g(lock_);
  items_.push_back(std::move(item));
  return static_cast<int>(items_.size()) - 1;
}

void TXMLListLoaderBase::ClearItems() {
  std::lock_guard g(lock_);
  items_.clear();
}

void TXMLListLoaderBase::Delete(int index) {
  std::lock_guard g(lock_);
  // An index out of range is ignored.
  if (index >= 0 && index < static_cast<int>(items_.size())) items_.erase(items_.begin() + index);
}

int TXMLListLoaderBase::Count() {
  std::lock_guard g(lock_);
  return static_cast<int>(items_.size());
}

TXMLLoaderBase* TXMLListLoaderBase::Items(int index) {
  std::lock_guard g(lock_);
  // The pointer stays valid until the item is deleted or the list is cleared.
  return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].get() : nullptr;
}

bool TXMLLoaderDocumentBase::LoadFromFile(const std::string& fileName) {
  TXmlDoc doc = LoadXMLDocument(fileName);
  if (!doc) return false;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  return root && LoadFromNode(root);
}

bool TXMLLoaderDocumentBase::SaveToFile(const std::string& fileName) {
  // The root is named after NodeName; when SaveToNode fails, no file is written and the old one
  // stays.
  TXmlDoc doc = NewXMLDocument(NodeName());
  if (!SaveToNode(xmlDocGetRootElement(doc.get()))) return false;
  return SaveXMLDocument(fileName, doc.get());
}

}  // namespace qv::ie
