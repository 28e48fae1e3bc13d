/*
 * Runs one message queue per thread. It is made lazily in a thread-local holder and closed when
 * the thread ends. Other threads Push posts, sends and timers under mutex_. pending_,
 * pendingSends_ and sleeping_ let the owner spin briefly, then sleep on an eventfd that pushers
 * write only when the owner has armed itself asleep. The owner drains items through PumpOnce, or
 * through ServeFromEventLoop when an outer loop is woken by the wake handler. Sends finish through
 * their SendRecord with a result or a cancellation. Shutdown and window removal drop queued items,
 * cancelling sends and calling posts' dropped callbacks.
 */
#include "queue_internal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/futex.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long each side polls before it sleeps. Long enough to catch the next message of a continuous
// stream (one segment hand-over follows the answer to the previous one within a few microseconds),
// short enough that an idle thread sleeps at once in human terms.
constexpr auto kOwnerSpin = std::chrono::microseconds(50);
constexpr auto kSenderSpin = std::chrono::microseconds(50);

// FUTEX_WAKE_PRIVATE is enough because sender and replier share this process.
void FutexWakeAll(std::atomic<int>* addr) {
  syscall(SYS_futex, reinterpret_cast<int*>(addr), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Completes a send with "no answer" unless the handler returned.
struct SendGuard {
  SendRecord* record;
  // Runs on every way out of the Send case, including the early break with no proc or during
  // shutdown, so the sender never waits for ever.
  ~SendGuard() {
    if (record) CompleteSend(record, std::nullopt);
  }
};

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  // Runs at thread exit. Close makes later Pushes fail and cancels queued sends, while other
  // shared_ptr holders keep the object itself.
  ~QueueHolder() {
    if (queue) queue->Close();
  }
};
thread_local QueueHolder tlsQueue;

}  // namespace

void CompleteSend(SendRecord* record, std::optional<LRESULT> result) {
  // Copy before publishing: once `state` changes the sender may return and free the record.
  std::shared_ptr<ThreadQueue> senderQueue = record->senderQueue;
  // The result is written before the acq_rel exchange, so a sender that reads kDone with acquire
  // also sees the result.
  if (result) record->result = *result;
  const int old = record->state.exchange(result ? SendRecord::kDone : SendRecord::kCancelled,
                                         std::memory_order_acq_rel);
  // A sender with a queue waits in WaitServingSends and is woken through its eventfd. One without
  // a queue sleeps on the state word and is woken only if it marked itself kSleeping.
  if (senderQueue)
    senderQueue->WakeIfSleeping();
  else if (old == SendRecord::kSleeping)
    FutexWakeAll(&record->state);  // the address stays mapped (a thread stack); a stale wake is harmless
}

ThreadQueue::ThreadQueue() {
  // Non-blocking, so ClearEventFd returns at once when the counter is already zero.
  eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

ThreadQueue::~ThreadQueue() {
  // Items are moved out first, so the cancel and dropped callbacks in Release run on a list the
  // queue no longer holds.
  std::vector<Item> rest(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
  items_.clear();
  Release(rest);
  if (eventFd_ >= 0) close(eventFd_);
}

const std::shared_ptr<ThreadQueue>& ThreadQueue::Current() {
  if (!tlsQueue.queue) tlsQueue.queue = std::make_shared<ThreadQueue>();
  return tlsQueue.queue;
}

ThreadQueue* ThreadQueue::CurrentIfAny() { return tlsQueue.queue.get(); }

// The refusal checks run under the mutex that BeginShutdown and RemoveWindow take. An item
// therefore cannot land after its window's items were dropped. On refusal the item is left unmoved
// for the caller.
bool ThreadQueue::Push(Item& item) {
  {
    std::lock_guard lock(mutex_);
    if (shutdown_.load(std::memory_order_relaxed)) return false;
    if (item.target && !item.target->alive) return false;
    if (item.kind == Item::Kind::Send) pendingSends_.fetch_add(1, std::memory_order_seq_cst);
    items_.push_back(std::move(item));
    pending_.fetch_add(1, std::memory_order_seq_cst);
  }
  WakeIfSleeping();
  return true;
}

void ThreadQueue::WakeIfSleeping() {
  // The plain load skips the exchange while the queue is awake. The exchange lets only one waker
  // per sleep write the eventfd.
  if (sleeping_.load(std::memory_order_seq_cst) && sleeping_.exchange(false, std::memory_order_seq_cst))
    Wake();
}

void ThreadQueue::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(eventFd_, &one, sizeof one);
  std::lock_guard lock(wakeMutex_);
  if (wakeHandler_) wakeHandler_();
}

void ThreadQueue::SetWakeHandler(std::function<void()> wake) {
  std::lock_guard lock(wakeMutex_);
  wakeHandler_ = std::move(wake);
}

// sleeping_ is set before pending_ is read, both seq_cst. Either a pusher sees the flag and wakes
// the queue, or this read sees its item. true means work arrived and the queue stays awake.
bool ThreadQueue::Arm() {
  sleeping_.store(true, std::memory_order_seq_cst);
  if (pending_.load(std::memory_order_seq_cst) == 0) return false;
  sleeping_.store(false, std::memory_order_seq_cst);
  return true;
}

void ThreadQueue::ClearEventFd() {
  std::uint64_t value;
  [[maybe_unused]] auto n = read(eventFd_, &value, sizeof value);
}

void ThreadQueue::SleepOnEventFd(int timeoutMs) {
  pollfd pfd{eventFd_, POLLIN, 0};
  poll(&pfd, 1, timeoutMs);
  // Draining the counter after poll makes the next poll block until a new Wake.
  ClearEventFd();
  sleeping_.store(false, std::memory_order_seq_cst);
}

// With sendsOnly, the oldest Send is taken and the posts stay queued in order. The counters change
// under the mutex, so relaxed order is enough.
bool ThreadQueue::PopOne(Item& out, bool sendsOnly) {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return false;
  auto it = items_.begin();
  if (sendsOnly) {
    while (it != items_.end() && it->kind != Item::Kind::Send) ++it;
    if (it == items_.end()) return false;
  }
  out = std::move(*it);
  items_.erase(it);
  pending_.fetch_sub(1, std::memory_order_relaxed);
  if (out.kind == Item::Kind::Send) pendingSends_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

// While a handler runs the queue counts as asleep: the handler may enter a nested loop (a modal
// dialog) that only learns of new messages through a wake-up.
class ThreadQueue::HandlerScope {
 public:
  // Any push during the handler then writes the eventfd, which a nested loop can see.
  explicit HandlerScope(ThreadQueue& queue) : queue_(queue) { queue_.sleeping_.store(true, std::memory_order_seq_cst); }
  // Called before the answer is published, so the sender's next message finds the queue awake.
  void End() {
    if (!ended_) queue_.sleeping_.store(false, std::memory_order_seq_cst);
    ended_ = true;
  }
  ~HandlerScope() { End(); }

 private:
  ThreadQueue& queue_;
  bool ended_ = false;
};

void ThreadQueue::Dispatch(Item& item) {
  WindowRec& window = *item.target;
  switch (item.kind) {
    case Item::Kind::Post:
      if (window.proc) {
        HandlerScope scope(*this);
        window.proc(item.msg, item.wParam, item.lParam);
      }
      break;
    case Item::Kind::Send: {
      SendGuard guard{item.send};
      // With no proc or during shutdown the guard answers with "no answer".
      if (!window.proc || shuttingDown()) break;
      HandlerScope scope(*this);
      LRESULT result = window.proc(item.msg, item.wParam, item.lParam);
      scope.End();
      // Cleared so the guard's destructor does not cancel a send that was just answered.
      guard.record = nullptr;
      CompleteSend(item.send, result);
      break;
    }
    case Item::Kind::Timer:
      // A killed timer is skipped. pending is cleared before the handler, so the timer can queue
      // again during it.
      if (item.timer->killed.load()) break;
      item.timer->pending.store(false);
      if (window.proc) {
        HandlerScope scope(*this);
        window.proc(WM_TIMER, item.timer->id, 0);
      }
      break;
  }
}

std::size_t ThreadQueue::PumpPending() {
  // Only what is pending now: a handler that posts to itself must not keep this loop going for ever.
  std::size_t limit = pending_.load(std::memory_order_acquire);
  std::size_t handled = 0;
  Item item;
  while (handled < limit && PopOne(item, false)) {
    ++handled;
    Item current = std::move(item);
    Dispatch(current);
  }
  return handled;
}

// quit_ ends the loop, checked before and after pumping and cleared when seen. No timeout waits
// for ever. A zero timeout skips the spin, and the sleep loop breaks at once, so only what is
// pending is pumped.
bool ThreadQueue::PumpOnce(std::optional<std::chrono::milliseconds> timeout) {
  if (quit_) {
    quit_ = false;
    return false;
  }
  const auto start = Clock::now();
  if (pending_.load(std::memory_order_acquire) == 0 && (!timeout || timeout->count() > 0)) {
    const auto spinUntil = start + kOwnerSpin;
    while (pending_.load(std::memory_order_acquire) == 0 && Clock::now() < spinUntil) CpuRelax();
  }
  while (pending_.load(std::memory_order_acquire) == 0) {
    int waitMs = -1;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + *timeout - Clock::now());
      if (left.count() <= 0) break;
      // Clamped to INT_MAX because poll takes an int of milliseconds.
      waitMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    if (Arm()) break;
    SleepOnEventFd(waitMs);
  }
  // The queue counts as awake while pumping, whichever way the wait loop ended.
  sleeping_.store(false, std::memory_order_seq_cst);
  PumpPending();
  if (quit_) {
    quit_ = false;
    return false;
  }
  return true;
}

// Called when the outer loop is woken. Returns true when work remains after the budget and the
// queue has woken itself again. Returns false once armed asleep with nothing pending, so the outer
// loop waits for the next wake.
bool ThreadQueue::ServeFromEventLoop(std::chrono::microseconds budget) {
  sleeping_.store(false, std::memory_order_seq_cst);
  ClearEventFd();
  const auto start = Clock::now();
  const auto end = start + budget;
  for (;;) {
    PumpPending();
    auto now = Clock::now();
    if (now >= end) {
      if (pending_.load(std::memory_order_acquire) != 0) {
        Wake();  // let the outer loop run its own events, then come back
        return true;
      }
    } else {
      const auto spinUntil = std::min(end, now + kOwnerSpin);
      while (pending_.load(std::memory_order_acquire) == 0 && Clock::now() < spinUntil) CpuRelax();
      if (pending_.load(std::memory_order_acquire) != 0) continue;
    }
    // Arm found an item that arrived while arming, so it is served instead of sleeping.
    if (Arm()) continue;
    return false;
  }
}

// The sender waits for its own answer. Meanwhile it serves only sends to this thread, so a thread
// that sends back here while answering still gets its answer; posts wait.
void ThreadQueue::WaitServingSends(SendRecord& record) {
  const auto spinUntil = Clock::now() + kSenderSpin;
  while (record.state.load(std::memory_order_acquire) < SendRecord::kDone && Clock::now() < spinUntil)
    CpuRelax();
  const bool wasSleeping = sleeping_.load();
  Item item;
  while (record.state.load(std::memory_order_acquire) < SendRecord::kDone) {
    if (PopOne(item, true)) {
      Item current = std::move(item);
      Dispatch(current);
      continue;
    }
    // The flag is set before the last checks of the state and pendingSends_, in the same order as
    // Arm. CompleteSend and Push then either see the flag or are seen here.
    sleeping_.store(true, std::memory_order_seq_cst);
    if (record.state.load(std::memory_order_seq_cst) >= SendRecord::kDone) break;
    if (pendingSends_.load(std::memory_order_seq_cst) != 0) continue;
    SleepOnEventFd(-1);
  }
  // The flag is put back as the outer loop had it.
  if (!wasSleeping) {
    sleeping_.store(false, std::memory_order_seq_cst);
  } else {
    // Posts that arrived meanwhile woke the outer loop already (the flag was set).
    sleeping_.store(true, std::memory_order_seq_cst);
    if (pending_.load(std::memory_order_seq_cst) != 0 && sleeping_.exchange(false)) Wake();
  }
}

void ThreadQueue::BeginShutdown() {
  std::vector<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so no Push succeeds afterwards. Release runs after unlocking, so
    // callbacks may call into the queue.
    shutdown_.store(true, std::memory_order_release);
    dropped.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    pending_.store(0);
    pendingSends_.store(0);
  }
  Release(dropped);
}

// The window list is swapped out under the mutex and each window is removed. A handle
// FindLocalWindow no longer knows is skipped. Clearing the wake handler stops Wake from calling
// the outer loop.
void ThreadQueue::Close() {
  BeginShutdown();
  std::vector<HWND> windows;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
  }
  for (HWND window : windows) {
    if (auto rec = FindLocalWindow(window)) {
      RemoveWindow(*rec);
      ForgetWindow(window);
    }
  }
  SetWakeHandler({});
}

void ThreadQueue::AddWindow(HWND window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
}

void ThreadQueue::RemoveWindow(WindowRec& window) {
  std::vector<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    // Marked dead under the mutex, so Push refuses it from now on. Only its items are taken out,
    // and both counters are adjusted for each one.
    window.alive = false;
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->target == &window) {
        if (it->kind == Item::Kind::Send) pendingSends_.fetch_sub(1);
        dropped.push_back(std::move(*it));
        it = items_.erase(it);
        pending_.fetch_sub(1);
      } else {
        ++it;
      }
    }
    std::erase(windows_, window.handle);
  }
  Release(dropped);
  KillWindowTimers(window.handle);
}

void ThreadQueue::Release(std::vector<Item>& items) {
  for (Item& item : items) {
    // A dropped send is cancelled so its sender stops waiting. A dropped post gets its dropped
    // callback with the post's parameters.
    if (item.kind == Item::Kind::Send && item.send) CompleteSend(item.send, std::nullopt);
    if (item.kind == Item::Kind::Post && item.dropped) item.dropped(item.wParam, item.lParam);
  }
  items.clear();
}

}  // namespace platform::detail
