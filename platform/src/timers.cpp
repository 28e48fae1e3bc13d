// Timers: one process-wide thread keeps the deadlines and queues WM_TIMER to each owner's queue.
#include <condition_variable>
#include <map>
#include <thread>

#include "queue_internal.h"

namespace platform {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// Holds every live timer keyed by (window, id) and wakes one detached thread to fire them. The
// thread is started by the first successful Set and is never joined.
class TimerThread {
 public:
  bool Set(HWND window, std::uintptr_t id, std::chrono::milliseconds interval) {
    if (!FindLocalWindow(window)) return false;
    auto timer = std::make_shared<TimerRec>();
    timer->window = window;
    timer->id = id;
    // A zero or negative interval becomes 1 ms, so that Run's `due += interval` always moves a
    // deadline forward.
    timer->interval = std::max(interval, std::chrono::milliseconds(1));
    timer->due = Clock::now() + timer->interval;
    std::lock_guard lock(mutex_);
    auto& slot = timers_[{window, id}];
    // The replaced record may already sit in Run's `fire` list with the mutex released; marking it
    // killed makes Fire skip it, so only the new record queues ticks.
    if (slot) slot->killed = true;  // SetTimer on an existing id restarts it
    slot = std::move(timer);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    // Wakes Run so it recomputes its next deadline, which may now be earlier.
    changed_.notify_one();
    return true;
  }

  bool Kill(HWND window, std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find({window, id});
    if (it == timers_.end()) return false;
    it->second->killed = true;
    timers_.erase(it);
    return true;
  }

  void KillAll(HWND window) {
    std::lock_guard lock(mutex_);
    // The map orders by (window, id), so lower_bound({window, 0}) lands on this window's first
    // timer, and the loop stops at the first entry of another window.
    for (auto it = timers_.lower_bound({window, 0}); it != timers_.end() && it->first.first == window;) {
      it->second->killed = true;
      it = timers_.erase(it);
    }
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      auto now = Clock::now();
      auto next = Clock::time_point::max();
      std::vector<std::shared_ptr<TimerRec>> fire;
      for (auto& [key, timer] : timers_) {
        if (timer->due <= now) {
          fire.push_back(timer);
          // Keep the cadence, but never queue a backlog after a stall.
          timer->due += timer->interval;
          // Example: interval 10 ms, due 100, thread stalled until now = 135. The due time becomes
          // 110, which is still ≤ 135, so it becomes 145 and only one WM_TIMER is queued instead
          // of three.
          if (timer->due <= now) timer->due = now + timer->interval;
        }
        next = std::min(next, timer->due);
      }
      if (!fire.empty()) {
        // The mutex is released while firing because Fire can call Kill, which locks mutex_ again,
        // and because Push runs outside the timer lock.
        lock.unlock();
        for (auto& timer : fire) Fire(timer);
        lock.lock();
        // Recomputes at once; fired timers now have future due times, so this does not spin.
        continue;
      }
      // With no timers it waits until Set notifies. A spurious or early wake only reruns the scan.
      if (next == Clock::time_point::max())
        changed_.wait(lock);
      else
        changed_.wait_until(lock, next);
    }
  }

  void Fire(const std::shared_ptr<TimerRec>& timer) {
    // Skips killed timers. The atomic exchange also skips a timer whose pending flag is already
    // set, so ticks for one timer never stack up in the queue.
    if (timer->killed || timer->pending.exchange(true)) return;
    auto window = FindLocalWindow(timer->window);
    if (!window) {
      // The window is gone from the table without KillAll having removed its timers, so the timer
      // is dropped here. The mutex is not held at this point.
      Kill(timer->window, timer->id);
      return;
    }
    Item item;
    item.kind = Item::Kind::Timer;
    item.target = window.get();
    item.window = window;
    item.msg = WM_TIMER;
    item.wParam = timer->id;
    item.timer = timer;
    // When the queue refuses the item, the pending flag is cleared so a later tick can try again.
    if (!window->owner->Push(item)) timer->pending = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<HWND, std::uintptr_t>, std::shared_ptr<TimerRec>> timers_;
  bool started_ = false;
};

// Never destroyed: the timer thread runs until the process ends.
TimerThread& Timers() {
  static auto* timers = new TimerThread;
  return *timers;
}

}  // namespace

void KillWindowTimers(HWND window) { Timers().KillAll(window); }

}  // namespace detail

bool SetTimer(HWND window, std::uintptr_t id, std::chrono::milliseconds interval) {
  return detail::Timers().Set(window, id, interval);
}

bool KillTimer(HWND window, std::uintptr_t id) { return detail::Timers().Kill(window, id); }

}  // namespace platform
