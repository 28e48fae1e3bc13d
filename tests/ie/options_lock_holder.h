// Another process that holds the options dialog's lock, as a dialog open in another browser does.
#pragma once

#include <sys/types.h>

namespace qvtest {

class OptionsLockHolder {
 public:
  // Returns once the other process owns the lock (or after 10 s: then owns() is false).
  OptionsLockHolder();
  ~OptionsLockHolder();  // ends the holder, which lets the lock go with it
  OptionsLockHolder(const OptionsLockHolder&) = delete;
  OptionsLockHolder& operator=(const OptionsLockHolder&) = delete;

  bool owns() const { return owns_; }

 private:
  pid_t pid_ = -1;
  bool owns_ = false;
};

}  // namespace qvtest
