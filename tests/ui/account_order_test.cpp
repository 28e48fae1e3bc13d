// The Account tab's order of nodes and its removal questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/texts.h"
#include "ui/account/account_order.h"

namespace qv {
namespace {

// Each id is derived from the name ("alpha.zip" gives "id-alpha.zip"), and the password stays
// empty unless one is given.
TAcountFileInfo File(const std::string& name, std::int64_t size, int downloads, const std::string& password = {}) {
  TAcountFileInfo f;
  f.FileName = name;
  f.IdStr = "id-" + name;
  f.Size = size;
  f.DownloadCount = downloads;
  f.Password = password;
  return f;
}

// Returns the bracketed folder names and the file names, in the order the comparison puts the
// nodes in for that column and direction.
std::vector<std::string> Sorted(std::vector<TAcountNodeKey> nodes, int column, bool descending) {
  // As the view sorts: ascending by the comparison, reversed for descending.
  std::stable_sort(nodes.begin(), nodes.end(), [&](const TAcountNodeKey& a, const TAcountNodeKey& b) {
    const int c = CompareAcountNodes(a, b, column, descending);
    // For a descending sort a node goes first when the comparison is positive. The comparison is
    // still told the direction, and the expected orders show that folders stay on top, ascending
    // by name, either way.
    return descending ? c > 0 : c < 0;
  });
  std::vector<std::string> names;
  for (const auto& n : nodes) names.push_back(n.IsFolder ? "[" + n.FolderName + "]" : n.File->FileName);
  return names;
}

TEST(AcountOrder, FoldersFirstByNameInBothDirectionsFilesByColumn) {
  // The sizes 300, 100 and 200 give three distinct orders. Only Beta.txt has a password, and
  // Beta.txt and gamma.iso tie on 5 downloads, so those columns exercise the tie-break.
  const TAcountFileInfo a = File("alpha.zip", 300, 1), b = File("Beta.txt", 100, 5, "pw"), c = File("gamma.iso", 200, 5);
  auto folder = [](const std::string& name) {
    TAcountNodeKey k;
    k.IsFolder = true;
    k.FolderName = name;
    return k;
  };
  auto file = [](const TAcountFileInfo& f, const std::string& ext, const std::string& type) {
    TAcountNodeKey k;
    k.File = &f;
    k.Ext = ext;
    k.TypeName = type;
    return k;
  };
  // The folders, ".." among them, are mixed in with the files so that each case must move them to
  // the front.
  const std::vector<TAcountNodeKey> nodes = {file(a, "zip", "Zip archive"), folder("music"),  file(b, "txt", "plain text"),
                                             folder(".."),                  folder("Books"), file(c, "iso", "CD image")};
  struct Case {
    int column;
    bool descending;
    std::vector<std::string> order;
  };
  // Names compare without case: "Beta.txt" falls between "alpha.zip" and "gamma.iso", and
  // "[Books]" before "[music]". Empty passwords come before "pw". Type names order as "CD image",
  // "plain text", "Zip archive".
  const Case cases[] = {
      {acFileName, false, {"[..]", "[Books]", "[music]", "alpha.zip", "Beta.txt", "gamma.iso"}},
      {acFileName, true, {"[..]", "[Books]", "[music]", "gamma.iso", "Beta.txt", "alpha.zip"}},
      {acSize, false, {"[..]", "[Books]", "[music]", "Beta.txt", "gamma.iso", "alpha.zip"}},
      {acSize, true, {"[..]", "[Books]", "[music]", "alpha.zip", "gamma.iso", "Beta.txt"}},
      // Equal counts fall back to the file name.
      {acDownloadCount, false, {"[..]", "[Books]", "[music]", "alpha.zip", "Beta.txt", "gamma.iso"}},
      {acPassword, false, {"[..]", "[Books]", "[music]", "alpha.zip", "gamma.iso", "Beta.txt"}},
      {acTypeName, false, {"[..]", "[Books]", "[music]", "gamma.iso", "Beta.txt", "alpha.zip"}},
      {acExt, true, {"[..]", "[Books]", "[music]", "alpha.zip", "Beta.txt", "gamma.iso"}},
  };
  // On a failure the column number and the direction are printed next to the mismatch.
  for (const auto& c : cases) EXPECT_EQ(Sorted(nodes, c.column, c.descending), c.order) << c.column << c.descending;
  // A file the controller no longer knows compares equal.
  EXPECT_EQ(CompareAcountNodes(TAcountNodeKey{}, file(a, "", ""), acSize, false), 0);
}

// The first argument counts folders and the second counts files.
TEST(AcountOrder, RemovalQuestions) {
  EXPECT_EQ(RemovalQuestion(0, 0), "");
  // A mix of folders and files gets the generic question with their sum, here 1 + 2 = 3.
  EXPECT_EQ(RemovalQuestion(1, 2), TextFmt("SDeleteObjectsConfirm", {3}));
  EXPECT_EQ(RemovalQuestion(1, 0), Text("SDeleteFolderFromAcountConfirm"));
  EXPECT_EQ(RemovalQuestion(4, 0), TextFmt("SDeleteFoldersFromAcountConfirm", {4}));
  EXPECT_EQ(RemovalQuestion(0, 1), Text("SDeleteFileFromAcountConfirm"));
  EXPECT_EQ(RemovalQuestion(0, 7), TextFmt("SDeleteFilesFromAcountConfirm", {7}));
}

}  // namespace
}  // namespace qv
