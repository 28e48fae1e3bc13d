// The program's title: the caption of its message boxes and the title of the hidden application
// window by which the hand-off senders and a second start find the running program.
#pragma once

#include <string>

namespace qv {

inline constexpr const char* kApplicationTitle = "QV Manager";
const std::string& ApplicationTitle();
// A second start renames itself (single_instance.h) so that it cannot find itself.
void SetApplicationTitle(const std::string& title);

}  // namespace qv
