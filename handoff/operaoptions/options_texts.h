// The texts of qvmHelper_options in its four languages: the options dialog and the about box.
#pragma once

#include "handoff/operaoptions/options_args.h"

namespace qv::opera {

struct TOptionsTexts {
  const char* Title;
  const char* Ok;
  const char* Cancel;
  const char* Add;
  const char* Remove;
  const char* ShowAlways;         // visibility 0
  const char* ShowIfLinks;        // visibility 1
  const char* HideAlways;         // visibility 2
  const char* DisplayGroup;       // the group around the three
  const char* NotOnIgnoredHosts;  // visibility + 4
  const char* Alignment;          // the label beside the four corner buttons
  const char* AboutTitle;
  const char* AboutText;
};

const TOptionsTexts& OptionsTexts(TOptionsLanguage language);

// Whatever the dialog's language, its window is found under this name by a second start.
inline constexpr const char* kOptionsWindowName = "QVMHelper's Options ";
// The lock that keeps one instance on the computer.
inline constexpr const char* kOptionsMutexName = "Global\\qvmHelper_options";

}  // namespace qv::opera
