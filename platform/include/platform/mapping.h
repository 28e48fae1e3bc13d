// Named file mappings (shared memory) with the desktop's lifetime rule: the object lives until the last
// handle in any process is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class FileMapping {
 public:
  // Creates a mapping of `size` bytes (zeroed). Throws std::system_error on failure or when the name exists.
  static std::unique_ptr<FileMapping> Create(const std::string& name, std::size_t size);
  // Opens an existing mapping; nullptr when it does not exist. size() is the object's real size.
  static std::unique_ptr<FileMapping> Open(const std::string& name);

  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }

 private:
  FileMapping(std::string name, void* data, std::size_t size, int refFd);
  std::string name_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int refFd_ = -1;
  std::string key_;  // names the shared object and its reference file
};

}  // namespace platform
