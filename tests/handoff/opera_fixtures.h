// The user-script fixtures of the Opera options tests: the golden files and fresh copies to write to.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"
#include "support/test_env.h"

namespace qv::opera {

inline std::string Fixture(const std::string& name) {
  return std::string(QVM_SOURCE_DIR) + "/tests/handoff/fixtures/opera/" + name;
}

using qvtest::ReadFile;

// A copy of a fixture in a fresh folder, for the operations that write.
inline std::string CopyOf(const std::string& name) {
  const std::string path = qvtest::MakeTempDir("script") + "/qvmHelper.js";
  std::filesystem::copy_file(Fixture(name), path);
  return path;
}

}  // namespace qv::opera
