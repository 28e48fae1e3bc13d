/*
 * Wraps a named shared memory block in FileMapping, and the detail shared-object helpers do the OS
 * work. Create makes a new block zero-filled by its init callback and throws on failure. Open
 * attaches to an existing block: it returns null when the block cannot be opened and throws only
 * when opening worked but mapping failed. The helpers' key goes into key_ after construction.
 * RemoveName and the destructor rebuild a SharedHandle from the stored fields and hand it back to
 * those helpers.
 */
#include "platform/mapping.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "shared_object.h"

namespace platform {

std::unique_ptr<FileMapping> FileMapping::Create(const std::string& name, std::size_t size) {
  detail::SharedHandle handle;
  if (!detail::OpenShared("mapping", name, size, detail::SharedMode::Create,
                          [size](void* data) { std::memset(data, 0, size); }, handle))
    throw std::system_error(errno, std::generic_category(), "file mapping " + name);
  std::unique_ptr<FileMapping> mapping(new FileMapping(name, handle.data, handle.size, handle.fd));
  mapping->key_ = handle.key;
  return mapping;
}

std::unique_ptr<FileMapping> FileMapping::Open(const std::string& name) {
  detail::SharedHandle handle;
  int mapError = 0;
  if (!detail::OpenShared("mapping", name, 0, detail::SharedMode::Open, {}, handle, nullptr, &mapError)) {
    // A nonzero mapError means the block exists but could not be mapped, which is reported as an
    // error rather than as "not there".
    if (mapError)
      throw std::system_error(mapError, std::generic_category(), "file mapping " + name + " cannot be mapped");
    return nullptr;
  }
  std::unique_ptr<FileMapping> mapping(new FileMapping(name, handle.data, handle.size, handle.fd));
  mapping->key_ = handle.key;
  return mapping;
}

FileMapping::FileMapping(std::string name, void* data, std::size_t size, int fd)
    : name_(std::move(name)), data_(data), size_(size), fd_(fd) {}

void FileMapping::RemoveName() {
  detail::SharedHandle handle{data_, size_, fd_, key_};
  detail::RemoveSharedName(handle);
}

FileMapping::~FileMapping() {
  detail::SharedHandle handle{data_, size_, fd_, key_};
  detail::CloseShared(handle);
}

}  // namespace platform
