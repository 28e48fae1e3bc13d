// The per-thread message queue behind windows.h: shared by window.cpp, timers.cpp and the
// cross-process listener. Not part of the public interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace platform::detail {

class ThreadQueue;

struct TimerRec {
  HWND window = 0;
  std::uintptr_t id = 0;
  std::chrono::milliseconds interval{0};
  std::chrono::steady_clock::time_point due;
  std::atomic<bool> pending{false};  // a WM_TIMER for this timer is queued
  std::atomic<bool> killed{false};
};

// One cross-thread send; lives in the sender's stack frame until `state` leaves kWaiting.
struct alignas(64) SendRecord {
  static constexpr int kWaiting = 0;
  static constexpr int kSleeping = 1;  // the sender sleeps on the futex
  static constexpr int kDone = 2;
  static constexpr int kCancelled = 3;
  std::atomic<int> state{kWaiting};
  LRESULT result = 0;
  // Set when the sender owns a queue of its own: it serves incoming sends while it waits and is
  // woken through that queue instead of the futex.
  std::shared_ptr<ThreadQueue> senderQueue;
};

struct WindowRec {
  HWND handle = 0;
  WindowProc proc;
  std::shared_ptr<ThreadQueue> owner;
  bool alive = true;  // guarded by the owner's queue mutex
  std::mutex titleMutex;
  std::string title;
};

struct Item {
  enum class Kind : std::uint8_t { Post, Send, Timer };
  Kind kind = Kind::Post;
  WindowRec* target = nullptr;
  // Keeps the window alive for posts and timers. A send leaves it empty: its sender holds the window
  // until the answer, so the owner thread never touches the reference count on the hot path.
  std::shared_ptr<WindowRec> window;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  SendRecord* send = nullptr;
  DropProc dropped = nullptr;
  std::shared_ptr<TimerRec> timer;
};

// Publishes the answer (or "no answer") of a send and wakes its sender.
void CompleteSend(SendRecord* record, std::optional<LRESULT> result);

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
 public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // The calling thread's queue, made on first use; CurrentIfAny does not make one.
  static const std::shared_ptr<ThreadQueue>& Current();
  static ThreadQueue* CurrentIfAny();

  // Any thread. False (item untouched) when the window is no longer alive or the queue shuts down.
  bool Push(Item& item);
  // Wakes the owner when it sleeps (used when a send this thread waits for completes).
  void WakeIfSleeping();

  // Owner thread.
  std::size_t PumpPending();
  bool PumpOnce(std::optional<std::chrono::milliseconds> timeout);
  bool ServeFromEventLoop(std::chrono::microseconds budget);
  // Blocks until `record` is answered, serving sends to this thread's own windows meanwhile.
  void WaitServingSends(SendRecord& record);
  void PostQuit(int code) {
    quit_ = true;
    quitCode_ = code;
  }
  std::optional<int> TakeQuit() {
    if (!quit_) return std::nullopt;
    quit_ = false;
    return quitCode_;
  }
  int quitCode() const { return quitCode_; }
  void BeginShutdown();
  bool shuttingDown() const { return shutdown_.load(std::memory_order_acquire); }
  // Thread end: shuts down and destroys the windows still owned.
  void Close();

  void AddWindow(HWND window);
  // Marks the window dead and takes its queued messages out (posts dropped, sends released).
  void RemoveWindow(WindowRec& window);
  void SetWakeHandler(std::function<void()> wake);
  int wakeFd() const { return eventFd_; }

 private:
  class HandlerScope;
  bool PopOne(Item& out, bool sendsOnly);
  void Dispatch(Item& item);
  void Wake();
  bool Arm();  // true when something is pending after arming (caller handles it)
  void ClearEventFd();
  void SleepOnEventFd(int timeoutMs);
  static void Release(std::vector<Item>& items);

  // What both sides touch for every message shares one cache line.
  alignas(64) std::mutex mutex_;
  std::atomic<std::uint32_t> pending_{0};
  std::atomic<std::uint32_t> pendingSends_{0};
  std::atomic<bool> sleeping_{true};
  std::atomic<bool> shutdown_{false};
  alignas(64) std::deque<Item> items_;
  int eventFd_ = -1;
  std::mutex wakeMutex_;
  std::function<void()> wakeHandler_;
  bool quit_ = false;
  int quitCode_ = 0;
  std::vector<HWND> windows_;  // guarded by mutex_
};

// window.cpp
std::shared_ptr<WindowRec> FindLocalWindow(HWND window);
void ForgetWindow(HWND window);  // removes it from the table and the cross-process directory
// timers.cpp
void KillWindowTimers(HWND window);
// window_directory.cpp
void PublishWindow(HWND window, const std::string& title);
void UnpublishWindow(HWND window);
HWND FindPublishedWindow(const std::string& title);
std::optional<std::string> PublishedTitle(HWND window);
bool PostRemote(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
bool ProcessHasPublishedWindow(pid_t pid);

// Spins briefly without giving the core away to a sibling hyper-thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace platform::detail
