/*
 * Orders the account list's nodes and builds the confirmation text asked before removal.
 * CompareAcountNodes puts folders before files and orders folders by name. It compares files by
 * the chosen column and falls back to the file name on ties. RemovalQuestion picks its message
 * from the counts of folders and files.
 */
#include "ui/account/account_order.h"

#include <algorithm>

#include "engine/core/text_ops.h"
#include "engine/core/texts.h"

namespace qv {
namespace {

int CompareNoCase(const std::string& a, const std::string& b) {
  const int c = Lower(a).compare(Lower(b));
  // Turns compare's sign into exactly -1, 0 or 1, so multiplying by flip stays exact.
  return (c > 0) - (c < 0);
}

template <typename T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

int CompareAcountNodes(const TAcountNodeKey& a, const TAcountNodeKey& b, int column, bool descending) {
  const int flip = descending ? -1 : 1;
  // flip cancels the view's reversal. In a descending sort a folder gets +1 here, which the view
  // turns into "before".
  if (a.IsFolder != b.IsFolder) return (a.IsFolder ? -1 : 1) * flip;
  if (a.IsFolder) return CompareNoCase(a.FolderName, b.FolderName) * flip;
  // A node whose file the controller no longer knows compares equal to anything.
  if (!a.File || !b.File) return 0;
  const TAcountFileInfo& x = *a.File;
  const TAcountFileInfo& y = *b.File;
  int result = 0;
  switch (column) {
    case acFileName: result = CompareNoCase(x.FileName, y.FileName); break;
    case acIdStr: result = CompareNoCase(x.IdStr, y.IdStr); break;
    case acSize: result = Compare(x.Size, y.Size); break;
    case acAdded: result = Compare(x.Added, y.Added); break;
    case acExpires: result = Compare(x.Expires, y.Expires); break;
    // Only whether a password is set is compared, so files without one come first in an ascending
    // sort.
    case acPassword: result = Compare(!x.Password.empty(), !y.Password.empty()); break;
    case acExt: result = CompareNoCase(a.Ext, b.Ext); break;
    case acTypeName: result = CompareNoCase(a.TypeName, b.TypeName); break;
    case acDownloadCount: result = Compare(x.DownloadCount, y.DownloadCount); break;
    default: break;
  }
  // Ties fall back to the file name, so files with equal keys still get a fixed order.
  return result != 0 ? result : CompareNoCase(x.FileName, y.FileName);
}

std::string RemovalQuestion(int folders, int files) {
  if (folders <= 0 && files <= 0) return {};
  // A mixed selection is counted as one total. Example: 2 folders and 3 files ask about 5 objects.
  if (folders > 0 && files > 0) return TextFmt("SDeleteObjectsConfirm", {folders + files});
  if (folders == 1) return Text("SDeleteFolderFromAcountConfirm");
  if (folders > 1) return TextFmt("SDeleteFoldersFromAcountConfirm", {folders});
  if (files == 1) return Text("SDeleteFileFromAcountConfirm");
  return TextFmt("SDeleteFilesFromAcountConfirm", {files});
}

}  // namespace qv
