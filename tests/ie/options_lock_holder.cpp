/*
 * Forks a child that takes the options form lock, writes one byte on a pipe saying whether it owns
 * it, then sleeps until the destructor kills and reaps it. The parent waits up to 10 s for that
 * byte.
 */
#include "options_lock_holder.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ie/plugin_options.h"

namespace qvtest {

OptionsLockHolder::OptionsLockHolder() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    auto lock = qv::ie::LockOptionsForm();
    const char owned = lock ? 1 : 0;  // the name exists before it is owned: say when it is
    (void)!::write(fds[1], &owned, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char owned = 0;
  // Owned only if the fork worked, a byte came within 10000 ms, and that byte is 1.
  owns_ = pid_ > 0 && ::poll(&p, 1, 10000) == 1 && ::read(fds[0], &owned, 1) == 1 && owned == 1;
  ::close(fds[0]);
}

OptionsLockHolder::~OptionsLockHolder() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace qvtest
