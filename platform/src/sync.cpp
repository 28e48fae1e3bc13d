// Named events and mutexes in shared memory (see shared_object.h for their lifetime).
// An event is a state word plus a sequence word that waiters sleep on with a process-shared futex.
// A mutex is a robust, recursive, process-shared pthread mutex: when its holder dies the kernel
// releases it and the next taker learns that it was abandoned.
#include "platform/sync.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shared_object.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by every process that maps the event. signaled is 0 or 1. sequence grows on each Set, so
// a sleeper's futex word changes. manualReset is fixed when the object is created.
struct EventState {
  std::atomic<std::uint32_t> signaled;
  std::atomic<std::uint32_t> sequence;
  std::uint32_t manualReset;
};
// The atomics live in memory mapped by several processes, which requires lock-free atomics.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct MutexState {
  pthread_mutex_t mutex;
};

// A negative remainder becomes zero. For example, 1.5 s gives {1, 500000000}.
timespec Relative(std::chrono::nanoseconds left) {
  if (left.count() < 0) left = {};
  return {static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
}

// The millisecond remainder is added to the nanoseconds and any carry goes into the seconds. For
// example, now {10, 900000000} plus 250 ms gives ns 1150000000 and then {11, 150000000}.
timespec MonotonicDeadline(std::chrono::milliseconds timeout) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ns = now.tv_nsec + (timeout.count() % 1000) * 1000000LL;
  return {static_cast<time_t>(now.tv_sec + timeout.count() / 1000 + ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

struct NamedEvent::Impl {
  detail::SharedHandle handle;
  EventState* state() const { return static_cast<EventState*>(handle.data); }
  ~Impl() { detail::CloseShared(handle); }
};

NamedEvent::NamedEvent(std::unique_ptr<Impl> impl, bool existed) : impl_(std::move(impl)), existed_(existed) {}
NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool manualReset, bool initialState) {
  auto impl = std::make_unique<Impl>();
  bool existed = false;
  // Runs only for a newly created object. Opening an existing event ignores manualReset and
  // initialState. Placement new builds the atomics in the mapped memory.
  auto init = [&](void* data) {
    auto* state = new (data) EventState;
    state->signaled.store(initialState ? 1 : 0);
    state->sequence.store(0);
    state->manualReset = manualReset ? 1 : 0;
  };
  // The size check refuses an existing object too small to hold EventState.
  if (!detail::OpenShared("event", name, sizeof(EventState), detail::SharedMode::CreateOrOpen, init, impl->handle,
                          &existed) ||
      impl->handle.size < sizeof(EventState))
    return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl), existed));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
  auto impl = std::make_unique<Impl>();
  if (!detail::OpenShared("event", name, 0, detail::SharedMode::Open, {}, impl->handle) ||
      impl->handle.size < sizeof(EventState))
    return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl), true));
}

// The flag is stored before sequence changes, so a woken waiter finds it set. All sleepers are
// woken; for an auto-reset event they race on the compare-exchange, and only one takes the signal.
void NamedEvent::Set() {
  EventState* s = impl_->state();
  s->signaled.store(1, std::memory_order_seq_cst);
  s->sequence.fetch_add(1, std::memory_order_seq_cst);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&s->sequence), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::Reset() { impl_->state()->signaled.store(0, std::memory_order_seq_cst); }

// sequence is read before the flag. FUTEX_WAIT then sleeps only while sequence still equals that
// value, so a Set between the check and the sleep is not lost. EAGAIN, EINTR and ETIMEDOUT loop
// back to recheck, and only the deadline yields Timeout.
WaitResult NamedEvent::Wait(std::chrono::milliseconds timeout) {
  EventState* s = impl_->state();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::uint32_t seen = s->sequence.load(std::memory_order_seq_cst);
    if (s->manualReset) {
      if (s->signaled.load(std::memory_order_seq_cst)) return WaitResult::Signaled;
    } else {
      std::uint32_t expected = 1;
      if (s->signaled.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) return WaitResult::Signaled;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return WaitResult::Timeout;
    timespec rel = Relative(left);
    if (syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&s->sequence), FUTEX_WAIT, seen, &rel, nullptr, 0) != 0 &&
        errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT)
      return WaitResult::Failed;
  }
}

struct NamedMutex::Impl {
  detail::SharedHandle handle;
  int depth = 0;  // how often this handle's owner has taken it
  pthread_mutex_t* mutex() const { return &static_cast<MutexState*>(handle.data)->mutex; }
  // The mutex is recursive, so it is unlocked once per take by this handle before the shared
  // object is closed.
  ~Impl() {
    while (depth > 0) {
      pthread_mutex_unlock(mutex());
      --depth;
    }
    detail::CloseShared(handle);
  }
};

NamedMutex::NamedMutex(std::unique_ptr<Impl> impl, bool existed) : impl_(std::move(impl)), existed_(existed) {}
NamedMutex::~NamedMutex() = default;

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool initialOwner) {
  auto impl = std::make_unique<Impl>();
  bool existed = false;
  auto init = [](void* data) {
    auto* state = static_cast<MutexState*>(data);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&state->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  };
  if (!detail::OpenShared("mutex", name, sizeof(MutexState), detail::SharedMode::CreateOrOpen, init, impl->handle,
                          &existed) ||
      impl->handle.size < sizeof(MutexState))
    return nullptr;
  std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::move(impl), existed));
  // Ownership is only tried. If another process holds the mutex, Create still returns it unowned,
  // and owned() tells which case happened.
  if (initialOwner) mutex->TryLock();
  return mutex;
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
  auto impl = std::make_unique<Impl>();
  if (!detail::OpenShared("mutex", name, 0, detail::SharedMode::Open, {}, impl->handle) ||
      impl->handle.size < sizeof(MutexState))
    return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(impl), true));
}

// pthread_mutex_clocklock waits until an absolute monotonic deadline. On EOWNERDEAD the holder
// died. The mutex is marked consistent so it stays usable, and this caller owns it with the result
// Abandoned.
WaitResult NamedMutex::Wait(std::chrono::milliseconds timeout) {
  timespec deadline = MonotonicDeadline(timeout);
  int rc = pthread_mutex_clocklock(impl_->mutex(), CLOCK_MONOTONIC, &deadline);
  if (rc == 0) {
    ++impl_->depth;
    return WaitResult::Signaled;
  }
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(impl_->mutex());
    ++impl_->depth;
    return WaitResult::Abandoned;
  }
  return rc == ETIMEDOUT ? WaitResult::Timeout : WaitResult::Failed;
}

// An abandoned mutex is made consistent and counted as taken, with nothing to tell it apart from a
// plain success.
bool NamedMutex::TryLock() {
  int rc = pthread_mutex_trylock(impl_->mutex());
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(impl_->mutex());
    rc = 0;
  }
  if (rc != 0) return false;
  ++impl_->depth;
  return true;
}

// Calls without ownership through this handle are ignored. depth drops only when the unlock
// succeeds.
void NamedMutex::Release() {
  if (impl_->depth == 0) return;
  if (pthread_mutex_unlock(impl_->mutex()) == 0) --impl_->depth;
}

bool NamedMutex::owned() const { return impl_->depth > 0; }

}  // namespace platform
