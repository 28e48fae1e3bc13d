// The component's small utilities: its temporary folders, deleting a folder's files, listing files,
// its version, and information messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::ie {

// A folder `name` under the user's runtime folder (with `unique`, the first "name(N)" that does not
// exist), created with its parents, mode 0700; the path with a trailing "/", or "" when it cannot be
// made or is not a real folder of this user (a symbolic link, another owner).
std::string TempSubfolder(const std::string& name, bool unique);

// Deletes the files of `path` (and, with `recursive`, its sub-folders' content and the sub-folders),
// then, unless `contentsOnly`, the folder itself. Symbolic links are deleted as links, never followed.
// False for a path of 2 characters or fewer, a path that is not a folder, or a failed deletion when
// not `ignoreErrors`. (File attributes do not exist here; `clearAttributes` is accepted and has no effect.)
bool DeleteFolder(const std::string& path, bool ignoreErrors, bool contentsOnly, bool clearAttributes, bool recursive);

struct TFoundFile {
  std::string name;  // with the folder when asked
  std::uint64_t size = 0;
};
// The files (not folders) of `folder` matching the shell pattern `mask`, in name order.
std::vector<TFoundFile> FindFiles(const std::string& folder, bool withPath, const std::string& mask);
// True when the folder does not exist or holds no file.
bool IsFolderEmpty(const std::string& folder);

// The component's product version "a.b.c.d", from the build.
std::string ComponentVersion();

// A message box for the user (through the component's UI hooks); an empty caption becomes the
// component's folder.
void ShowInfoMessage(const std::string& text, const std::string& caption = {});
// The same with each "%s" of `format` replaced by `value` (texts from language files are never
// format strings).
void ShowInfoMessageFmt(const std::string& format, const std::string& value, const std::string& caption = {});

}  // namespace qv::ie
