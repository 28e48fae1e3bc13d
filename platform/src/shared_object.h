// Named shared-memory objects with the desktop's lifetime rule, used by file mappings, events and
// mutexes: the object lives while any process holds a handle. Each handle holds a shared flock on a
// reference file; the handle that closes last (its exclusive lock succeeds) removes the object. Every
// create, open and close runs under one lock file, so no step races another.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform::detail {

struct SharedHandle {
  void* data = nullptr;
  std::size_t size = 0;
  int refFd = -1;
  std::string key;  // digest naming the shm object and the reference file
};

enum class SharedMode { Create, Open, CreateOrOpen };

// kind keeps mappings, events and mutexes of the same name apart. `init` runs on a new object before
// any other process can open it. Returns false with errno set (EEXIST, ENOENT, ...) on failure;
// `existed` tells whether an existing object was opened.
bool OpenShared(const std::string& kind, const std::string& name, std::size_t size, SharedMode mode,
                const std::function<void(void*)>& init, SharedHandle& out, bool* existed = nullptr);
void CloseShared(SharedHandle& handle);

}  // namespace platform::detail
