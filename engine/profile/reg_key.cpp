#include "engine/profile/reg_key.h"

namespace qv {

bool RegKeyExists(platform::Hive root, const std::string& key) {
  try {
    return platform::RegKeyExists(root, key);
  } catch (...) {
    return false;  // an unreadable store counts as "not registered"
  }
}

}  // namespace qv
