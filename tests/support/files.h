// Files as the tests look at them: whole files read and written in one call, random content that a
// seed repeats, and whether a path exists.
#pragma once

#include <cstddef>
#include <string>

namespace qvtest {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file with `bytes`.
void WriteFile(const std::string& path, const std::string& bytes);
// The same, and then gives the file `mode`, whatever the umask. False when either fails.
bool WriteFile(const std::string& path, const std::string& bytes, unsigned mode);
// Makes the folder (its parent must exist) and gives it `mode`, whatever the umask. False when either fails.
bool MakeFolder(const std::string& path, unsigned mode);
// `size` bytes that the same seed gives again.
std::string RandomBytes(std::size_t size, unsigned seed);
// True for anything at `path` (file, folder, ...).
bool Exists(const std::string& path);

}  // namespace qvtest
