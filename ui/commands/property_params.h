// What the Properties dialog shows and returns for the selected download items: the queue commands
// fill it from the items, the dialog edits it, and the queue commands apply the changed fields.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Bits of TPropertyParams::SameFields and ChangedFields.
enum : std::uint8_t { pfFolder = 1, pfComment = 2, pfMirror = 4, pfPassword = 8 };

struct TPropertyParams {
  bool Multiple = false;
  bool Started = false;            // an examined item has a partial file: the folder is read-only
  std::uint8_t SameFields = 0;     // fields with one value over all examined items
  std::uint8_t ChangedFields = 0;  // fields the user changed
  std::string Folder;
  std::string Comment;
  std::string Links;  // one per line; empty for several items
  std::string Password;
  std::int32_t MirrorIndex = -1;
};

}  // namespace qv
