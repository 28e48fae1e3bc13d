// Named events and mutexes shared by the user's processes. The names are the user's own: no other user
// can create, open or block them. Create and Open return nullptr (errno set) when the object cannot be
// made or is absent, and throw std::runtime_error, saying why, when the runtime folder or the name is
// held by someone else; a caller never goes on as if it held a lock then.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

enum class WaitResult { Signaled, Timeout, Abandoned, Failed };

class NamedEvent {
 public:
  // Creates the event or opens it when it exists (existed() tells which).
  static std::unique_ptr<NamedEvent> Create(const std::string& name, bool manualReset, bool initialState);
  static std::unique_ptr<NamedEvent> Open(const std::string& name);  // nullptr when absent
  ~NamedEvent();
  void Set();
  void Reset();
  WaitResult Wait(std::chrono::milliseconds timeout);
  bool existed() const { return existed_; }

 private:
  struct Impl;
  explicit NamedEvent(std::unique_ptr<Impl> impl, bool existed);
  std::unique_ptr<Impl> impl_;
  bool existed_ = false;
};

class NamedMutex {
 public:
  // Creates the mutex or opens it (existed() tells which); with initialOwner the caller tries to take it.
  static std::unique_ptr<NamedMutex> Create(const std::string& name, bool initialOwner = false);
  // Opens the mutex when it exists (some process has a handle to it); nullptr when absent.
  static std::unique_ptr<NamedMutex> Open(const std::string& name);
  ~NamedMutex();  // releases it when held
  // Takes the mutex; Abandoned when its previous holder died while holding it (the caller now holds it).
  WaitResult Wait(std::chrono::milliseconds timeout);
  bool TryLock();
  void Release();
  bool existed() const { return existed_; }
  bool owned() const;

 private:
  struct Impl;
  explicit NamedMutex(std::unique_ptr<Impl> impl, bool existed);
  std::unique_ptr<Impl> impl_;
  bool existed_ = false;
};

}  // namespace platform
