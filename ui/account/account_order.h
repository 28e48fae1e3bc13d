// The Account tab's rules that need no widget: the order of its nodes (folders first and by name in
// both directions, files by the sort column) and the question asked before removing.
#pragma once

#include <string>

#include "engine/upload/account_files.h"

namespace qv {

enum TAcountColumn : int {
  acFileName,
  acIdStr,
  acSize,
  acAdded,
  acExpires,
  acPassword,
  acExt,
  acTypeName,
  acDownloadCount,
  acColumnCount
};

// A node as the order sees it; File is null for a folder node or a file the controller no longer knows.
struct TAcountNodeKey {
  bool IsFolder = false;
  std::string FolderName;
  const TAcountFileInfo* File = nullptr;
  std::string Ext;
  std::string TypeName;
};

// <0, 0 or >0: the order for an ascending sort by `column`. With `descending` the view reverses the
// result, so folder rules are turned round here to keep folders first and by name ascending.
int CompareAcountNodes(const TAcountNodeKey& a, const TAcountNodeKey& b, int column, bool descending);

// The confirmation before removing `folders` folders and `files` files; empty when nothing is selected.
std::string RemovalQuestion(int folders, int files);

}  // namespace qv
