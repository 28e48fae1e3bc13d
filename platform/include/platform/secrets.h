// Protection of secrets for the current user: authenticated encryption with a key kept in a file
// only the user can read (created on first use in the data folder).
#pragma once

#include <optional>
#include <string>

namespace platform {

std::string ProtectData(const std::string& plain);
// std::nullopt when the blob was made with another key, was changed, or is not a blob at all.
std::optional<std::string> UnprotectData(const std::string& blob);

}  // namespace platform
