// The page resources (the style sheet and its three images) extracted into one folder shared by every
// browser process of the user, and removed by the last one to let go. A count in a named shared block,
// guarded by a named mutex, tells the processes apart; the block exists while any process has it open,
// so a crashed process leaves a count that dies with the last handle.
#pragma once

#include <memory>
#include <string>

#include "platform/mapping.h"
#include "platform/sync.h"

namespace qv::ie {

inline constexpr const char* kResFolderName = "_brenmor_ie_plugin_res";
inline constexpr const char* kResCountMutexName = "brenmor_ie_resrefcnt_mutex";
inline constexpr const char* kResCountMappingName = "brenmor_ie_resrefcnt_mapping";

class TQVPlugin_ResManager {
 public:
  TQVPlugin_ResManager();  // extracts, unless another process keeps the folder
  ~TQVPlugin_ResManager();
  TQVPlugin_ResManager(const TQVPlugin_ResManager&) = delete;
  TQVPlugin_ResManager& operator=(const TQVPlugin_ResManager&) = delete;

  // The folder (trailing "/") when valid, else "".
  std::string GetFolder() const;
  // The folder is set, exists and holds at least one file.
  bool FolderValid() const;

 private:
  int ChangeRefCount(int delta);  // the new count, or -1
  bool Extract();

  std::string folder_;
  std::unique_ptr<platform::FileMapping> mapping_;
  std::unique_ptr<platform::NamedMutex> mutex_;
};

// The process-wide manager: shared while anybody holds it, made afresh by the next call after that.
std::shared_ptr<TQVPlugin_ResManager> GetResManager();

}  // namespace qv::ie
