// The component as a whole: its module counts, where its file lives, the host process check, and the
// texts its dialogs and message boxes go through (replaceable, so a host without a display can answer).
#pragma once

#include <functional>
#include <string>

#include "platform/com/object.h"

namespace qv::ie {

platform::TComModule& IeModule();

// The component's own file (its shared library), and its folder with a trailing "/".
std::string ComponentPath();
std::string ComponentFolder();

// What the component does once per process before its first object works: the stored plug-in language
// becomes current. (Done on first use rather than while the library loads, which must not wait on a
// mutex or read files.)
void EnsureComponentStarted();

// Throws std::runtime_error saying what is wrong when the component's own files are not plainly the
// user's: the data folder (its options file) or the registry (a HOME kept by su -m or sudo -E may be
// another user's).
void CheckComponentFiles();

// True inside the desktop's file manager, where the component refuses to work: the process's
// executable is named "explorer.exe" (any case).
bool IsInsideExplorer();
// The name compared, for tests: the executable's file name.
bool IsExplorerProcessName(const std::string& exeName);

// Answers of the single-link dialog.
inline constexpr int kAnswerAll = 10;
inline constexpr int kAnswerThis = 6;
inline constexpr int kAnswerCancel = 2;

// What the component shows a person. Each hook has a default: with a running Qt application the
// component's own windows, without one a line on stderr (messages) and Cancel (questions).
struct TIeUiHooks {
  std::function<void(const std::string& text, const std::string& caption)> ShowInfo;
  // The single-link dialog: kAnswerAll, kAnswerThis or kAnswerCancel, and the check box.
  std::function<int(bool& dontShowAgain)> AskDownloadInfo;
};
// Replaces the hooks that are set in `hooks` (empty ones keep the current).
void SetUiHooks(const TIeUiHooks& hooks);
const TIeUiHooks& UiHooks();

// Exported for hosts: the same as SetUiHooks, found by name.
inline constexpr const char* kSetUiHooksExport = "QvIeSetUiHooks";
using SetUiHooksFn = void (*)(const TIeUiHooks* hooks);

}  // namespace qv::ie
