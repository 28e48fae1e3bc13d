// Named file mappings (shared memory) with the desktop's lifetime rule: the object lives until the last
// handle in any process is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class FileMapping {
 public:
  // Creates a mapping of `size` bytes (zeroed). Throws std::system_error on failure or when the name exists,
  // std::runtime_error when the name is held by someone else.
  static std::unique_ptr<FileMapping> Create(const std::string& name, std::size_t size);
  // Opens an existing mapping; nullptr when it does not exist (std::runtime_error when the name is held by
  // someone else, std::system_error with the system's code when it exists but cannot be mapped into this
  // process's memory). size() is the object's real size.
  static std::unique_ptr<FileMapping> Open(const std::string& name);

  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }

  // Takes the name away now: nobody can open the mapping any more, while the handles already open (this
  // one too) keep its memory until they close. A receiver that has read its payload calls this, so a
  // sender that dies before letting go leaves nothing behind.
  void RemoveName();

 private:
  FileMapping(std::string name, void* data, std::size_t size, int fd);
  std::string name_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
  std::string key_;  // names the shared object's file
};

}  // namespace platform
