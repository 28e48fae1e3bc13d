/*
 * Thin wrappers over streams and POSIX calls that read and write whole files, make folders with
 * exact modes, make seeded random bytes and test whether a path exists.
 */
#include "support/files.h"

#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace qvtest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
  WriteFile(path, bytes);
  return ::chmod(path.c_str(), mode) == 0;
}

bool MakeFolder(const std::string& path, unsigned mode) {
  // Creating with 0700 and then chmod gives exactly `mode`, whatever the umask, and the folder is
  // never wider than 0700 before that.
  return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  // Takes the low byte of each mt19937 output; the standard fixes that engine's sequence, so a
  // seed gives the same bytes everywhere.
  for (auto& b : bytes) b = static_cast<char>(gen() & 0xFF);
  return bytes;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace qvtest
