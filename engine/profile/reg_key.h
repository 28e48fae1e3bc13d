// Whether a registry key exists (the browser plug-in switches test their registrations with it).
#pragma once

#include <string>

#include "platform/registry.h"

namespace qv {

bool RegKeyExists(platform::Hive root, const std::string& key);

}  // namespace qv
