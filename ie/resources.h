// The component's built-in resources by name ("RESLIST", "STYLES", "LEFT", "MIDDLE", "RIGHT"), compiled
// into the library from ie/resources/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ie {

std::optional<std::string_view> FindResourceData(const std::string& name);

}  // namespace qv::ie
