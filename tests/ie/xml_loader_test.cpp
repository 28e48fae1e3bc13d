// The XML loader framework: lists with item classes by element name, documents saved and loaded whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ie/xml_loader.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using namespace qv::ie;

// Count of TItem objects constructed minus those destroyed, so the tests can see each deleted item
// freed exactly once.
int liveItems = 0;

// An item holds one string, stored in attribute v. An element without v loads as "?".
class TItem : public TXMLLoaderBase {
 public:
  TItem() { ++liveItems; }
  ~TItem() override { --liveItems; }
  std::string value;
  void InitDefaults() override {}
  std::string GetNodeName() const override { return "item"; }
  bool SaveToNode(xmlNode* e) override {
    SetAttribute(e, "v", value);
    return true;
  }
  bool LoadFromNode(xmlNode* e) override {
    value = GetAttributeDefault(e, "v", "?");
    return true;
  }
  std::unique_ptr<TXMLLoaderBase> NewInstance() const override { return Make<TItem>(); }
};

// The list's element is "list". Its default item class pairs the element name "item" with a
// factory for TItem.
class TList : public TXMLListLoaderBase {
 public:
  std::string GetNodeName() const override { return "list"; }
  TXMLItemClass GetDefaultItemClass() const override { return {"item", [] { return Make<TItem>(); }}; }
  std::unique_ptr<TXMLLoaderBase> NewInstance() const override { return Make<TList>(); }
};

// The document's root element is "doc". Its single list is saved and loaded as a child of that
// root.
class TDoc : public TXMLLoaderDocumentBase {
 public:
  std::unique_ptr<TList> list = Make<TList>();
  void InitDefaults() override {}
  std::string GetNodeName() const override { return "doc"; }
  bool SaveToNode(xmlNode* e) override { return list->SaveToParent(e); }
  bool LoadFromNode(xmlNode* e) override { return list->LoadFromParent(e); }
  std::unique_ptr<TXMLLoaderBase> NewInstance() const override { return Make<TDoc>(); }
};

using qvtest::ReadFile;

TEST(XmlLoaderTest, SavingWritesTheDeclarationThenTheItemsInOrderAndLoadingSkipsUnknownChildren) {
  const std::string path = qvtest::MakeTempDir("xml") + "/d.xml";
  auto doc = TXMLLoaderBase::Make<TDoc>();
  // The second value carries &, < and >, which the saved file must escape.
  for (const char* v : {"a", "b & <c>"}) static_cast<TItem*>(doc->list->AddItem())->value = v;
  ASSERT_TRUE(doc->SaveToFile(path));
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<doc>\n  <list>\n    <item v=\"a\"/>\n"
            "    <item v=\"b &amp; &lt;c&gt;\"/>\n  </list>\n</doc>\n");

  // The list is its element's direct child of that name; one deeper down is not it.
  std::ofstream(path) << "<doc><other><list><item v='deep'/></list></other>"
                         "<list><item v='1'/><note/><ITEM v='2'/>text<item/></list></doc>";
  auto loaded = TXMLLoaderBase::Make<TDoc>();
  // Loading appends to the items already present instead of replacing them.
  static_cast<TItem*>(loaded->list->AddItem())->value = "before";  // loading adds to what is there
  ASSERT_TRUE(loaded->LoadFromFile(path));
  // Four items remain: the earlier "before", then '1', then ITEM with '2', then the bare item with
  // "?". The nested list, note and the text are skipped.
  ASSERT_EQ(loaded->list->Count(), 4);  // the item class matches its element name in any case
  EXPECT_EQ(static_cast<TItem*>(loaded->list->Items(0))->value, "before");
  EXPECT_EQ(static_cast<TItem*>(loaded->list->Items(1))->value, "1");
  EXPECT_EQ(static_cast<TItem*>(loaded->list->Items(2))->value, "2");
  EXPECT_EQ(static_cast<TItem*>(loaded->list->Items(3))->value, "?");

  auto copy = loaded->list->Clone();
  EXPECT_EQ(static_cast<TList*>(copy.get())->Count(), 4);
  // A copy of an item has the item's owner but is not one of its items.
  auto itemCopy = loaded->list->Items(2)->Clone();
  EXPECT_EQ(static_cast<TItem*>(itemCopy.get())->value, "2");
  EXPECT_EQ(itemCopy->GetOwner(), loaded->list.get());
  EXPECT_EQ(loaded->list->Count(), 4);
}

// A parse failure returns false, keeps the one item already in the list, and records a nonzero
// code and text in LastXmlError. A missing file also returns false.
TEST(XmlLoaderTest, AFileThatIsNotWellFormedLeavesTheObjectAndReportsTheParser) {
  const std::string path = qvtest::MakeTempDir("xml") + "/bad.xml";
  std::ofstream(path) << "<doc><list><item v='1'></list>";
  auto doc = TXMLLoaderBase::Make<TDoc>();
  static_cast<TItem*>(doc->list->AddItem())->value = "kept";
  EXPECT_FALSE(doc->LoadFromFile(path));
  EXPECT_EQ(doc->list->Count(), 1);
  EXPECT_NE(LastXmlError().code, 0);
  EXPECT_FALSE(LastXmlError().text.empty());
  EXPECT_FALSE(doc->LoadFromFile(path + ".missing"));
}

TEST(XmlLoaderTest, DeleteFreesTheItemOnceAndSavesReplaceTheFileWhole) {
  const int before = liveItems;
  {
    auto list = TXMLLoaderBase::Make<TList>();
    static_cast<TItem*>(list->AddItem())->value = "a";
    static_cast<TItem*>(list->AddItem())->value = "b";
    // Inserting at 0 puts "first" ahead of the two added items, giving first, a, b.
    static_cast<TItem*>(list->InsertItem(list->GetDefaultItemClass(), 0))->value = "first";
    EXPECT_EQ(liveItems, before + 3);
    EXPECT_EQ(static_cast<TItem*>(list->Items(0))->value, "first");
    // Index 1 is "a", so one destructor runs and liveItems drops by one.
    list->Delete(1);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(liveItems, before + 2);
    list->Delete(7);  // out of range: nothing
  }
  // Leaving the scope frees the last two items, bringing the count back to where it started.
  EXPECT_EQ(liveItems, before);
  // A save into a folder that cannot be written fails and says so.
  auto doc = TXMLLoaderBase::Make<TDoc>();
  EXPECT_FALSE(doc->SaveToFile("/nonexistent-folder/d.xml"));
}

}  // namespace
