// Named shared objects with the desktop's lifetime rule, used by file mappings, events and mutexes: the
// object lives while any process holds a handle. Each object is one file in the "objects" folder of the
// runtime folder, which only the user can enter, so no other user can take or block a name. Every handle
// maps the file and holds a shared flock on it; the handle that closes last (its exclusive lock
// succeeds) removes the file, and a file that nobody holds (its holders died) counts as gone. Every
// create, open and close runs under one lock file, so no step races another.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform::detail {

struct SharedHandle {
  void* data = nullptr;
  std::size_t size = 0;
  int fd = -1;      // the object's file, holding the shared flock
  std::string key;  // digest naming the object's file
};

enum class SharedMode { Create, Open, CreateOrOpen };

// kind keeps mappings, events and mutexes of the same name apart. `init` runs on a new object before
// any other process can open it. Returns false with errno set (EEXIST, ENOENT, ...) on failure;
// `existed` tells whether an existing object was opened; `mapError` gets the system's error code when
// an existing object was found but could not be mapped into memory (0 otherwise). Throws
// std::runtime_error when the runtime folder or the object is not private to this user: such a name is
// never used, and never skipped.
bool OpenShared(const std::string& kind, const std::string& name, std::size_t size, SharedMode mode,
                const std::function<void(void*)>& init, SharedHandle& out, bool* existed = nullptr,
                int* mapError = nullptr);
void CloseShared(SharedHandle& handle);

// Takes the name away at once: nobody can open the object any more, while the handles already open
// keep their memory until they close.
void RemoveSharedName(const SharedHandle& handle);

}  // namespace platform::detail
