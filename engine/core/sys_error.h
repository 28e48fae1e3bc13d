#pragma once
// The system's message for an errno value. Safe on every thread (strerror_r into a local buffer),
// unlike std::strerror, whose buffer the loader's threads would share.

#include <string>

namespace qv {

std::string SysErrorText(int error);

}  // namespace qv
