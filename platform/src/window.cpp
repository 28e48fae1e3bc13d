/*
 * Keeps this process's windows in one table keyed by handle, with the process id in the high 32
 * bits and a per-process counter in the low 32. Calls on a local handle go to its record and owner
 * queue; other-process handles go to the window directory (published titles and remote posts).
 * Only windows with a non-empty title are published. SendMessage calls the window procedure
 * directly when the caller owns the window; otherwise it pushes a Send item and blocks on a
 * SendRecord state until the receiver finishes. The queue functions all act on the calling
 * thread's queue.
 */
#include "platform/window.h"

#include <atomic>
#include <climits>
#include <linux/futex.h>
#include <shared_mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

#include "queue_internal.h"

namespace platform {
namespace detail {
namespace {

struct WindowTable {
  std::shared_mutex mutex;
  std::unordered_map<HWND, std::shared_ptr<WindowRec>> windows;
  // Low 32 bits of each new handle; starts at 1 and grows by one per CreateWindow.
  std::atomic<std::uint32_t> next{1};
};

// Never destroyed: thread-exit handlers of other threads may still use it while the process ends.
WindowTable& Table() {
  static auto* table = new WindowTable;
  return *table;
}

// How long a sender with no queue spins before it sleeps on the futex.
constexpr auto kSenderSpin = std::chrono::microseconds(50);

// Spins for up to kSenderSpin, then moves the state from kWaiting to kSleeping and futex-waits
// while it stays kSleeping. FUTEX_WAIT returns at once if the state already changed, so a
// completion between the exchange and the wait is not missed.
void WaitPlain(SendRecord& record) {
  const auto spinUntil = std::chrono::steady_clock::now() + kSenderSpin;
  while (record.state.load(std::memory_order_acquire) < SendRecord::kDone &&
         std::chrono::steady_clock::now() < spinUntil)
    CpuRelax();
  for (;;) {
    int state = record.state.load(std::memory_order_acquire);
    if (state >= SendRecord::kDone) return;
    // A failed exchange reloads `state`, and the loop re-checks it. A state already at kSleeping
    // goes straight to the wait.
    if (state == SendRecord::kWaiting &&
        !record.state.compare_exchange_strong(state, SendRecord::kSleeping, std::memory_order_acq_rel))
      continue;
    syscall(SYS_futex, reinterpret_cast<int*>(&record.state), FUTEX_WAIT_PRIVATE, SendRecord::kSleeping,
            nullptr, nullptr, 0);
  }
}

}  // namespace

bool IsOtherProcess(HWND window) {
  // Handle 0 and handles with this process's pid are never "other". A destroyed local handle
  // therefore counts as neither local nor remote.
  return window != 0 && static_cast<pid_t>(window >> 32) != getpid();
}

std::shared_ptr<WindowRec> FindLocalWindow(HWND window) {
  auto& table = Table();
  std::shared_lock lock(table.mutex);
  auto it = table.windows.find(window);
  return it == table.windows.end() ? nullptr : it->second;
}

void ForgetWindow(HWND window) {
  std::shared_ptr<WindowRec> rec;
  {
    auto& table = Table();
    std::unique_lock lock(table.mutex);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return;
    // The record is moved out so the table lock is released before its title lock is taken; `rec`
    // keeps it alive meanwhile.
    rec = std::move(it->second);
    table.windows.erase(it);
  }
  bool titled;
  {
    std::lock_guard lock(rec->titleMutex);
    titled = !rec->title.empty();
  }
  // Only windows with a non-empty title were ever published.
  if (titled) UnpublishWindow(window);
}

}  // namespace detail

using detail::FindLocalWindow;
using detail::IsOtherProcess;
using detail::Item;
using detail::SendRecord;
using detail::ThreadQueue;

HWND CreateWindow(WindowProc proc, const std::string& title) {
  const auto& queue = ThreadQueue::Current();
  auto rec = std::make_shared<detail::WindowRec>();
  auto& table = detail::Table();
  // Example: pid 4242 (0x1092) and counter 7 give handle 0x0000109200000007.
  rec->handle = (static_cast<HWND>(getpid()) << 32) | table.next.fetch_add(1);
  rec->proc = std::move(proc);
  rec->owner = queue;
  rec->title = title;
  {
    std::unique_lock lock(table.mutex);
    // The window is in the table before it is published, so a remote post arriving right after
    // publication finds it.
    table.windows.emplace(rec->handle, rec);
  }
  queue->AddWindow(rec->handle);
  if (!title.empty()) detail::PublishWindow(rec->handle, title);
  return rec->handle;
}

void DestroyWindow(HWND window) {
  auto rec = FindLocalWindow(window);
  if (!rec) return;
  rec->owner->RemoveWindow(*rec);
  detail::ForgetWindow(window);
}

bool IsWindow(HWND window) {
  if (FindLocalWindow(window)) return true;
  // Another process's window is only seen if it was published and its process still exists;
  // PublishedTitle checks both.
  return IsOtherProcess(window) && detail::PublishedTitle(window).has_value();
}

std::string GetWindowTitle(HWND window) {
  if (auto rec = FindLocalWindow(window)) {
    std::lock_guard lock(rec->titleMutex);
    return rec->title;
  }
  if (IsOtherProcess(window)) return detail::PublishedTitle(window).value_or(std::string());
  return {};
}

void SetWindowTitle(HWND window, const std::string& title) {
  auto rec = FindLocalWindow(window);
  if (!rec) return;
  {
    std::lock_guard lock(rec->titleMutex);
    rec->title = title;
  }
  // An empty title withdraws the published file. Republishing keeps the creation stamp the
  // directory recorded first.
  if (title.empty())
    detail::UnpublishWindow(window);
  else
    detail::PublishWindow(window, title);
}

namespace {
// Queues a posted message for a window of this process.
bool PostLocal(const std::shared_ptr<detail::WindowRec>& rec, UINT msg, WPARAM wParam, LPARAM lParam, DropProc dropped) {
  Item item;
  item.kind = Item::Kind::Post;
  item.target = rec.get();
  item.window = rec;
  item.msg = msg;
  item.wParam = wParam;
  item.lParam = lParam;
  item.dropped = dropped;
  return rec->owner->Push(item);
}
}  // namespace

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto rec = FindLocalWindow(window)) return PostLocal(rec, msg, wParam, lParam, nullptr);
  if (IsOtherProcess(window)) return detail::PostRemote(window, msg, wParam, lParam);
  return false;
}

// This overload reaches only windows of this process; other-process handles return false.
bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DropProc dropped) {
  auto rec = FindLocalWindow(window);
  return rec && PostLocal(rec, msg, wParam, lParam, dropped);
}

std::optional<LRESULT> SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto rec = FindLocalWindow(window);
  if (!rec) return std::nullopt;
  ThreadQueue* mine = ThreadQueue::CurrentIfAny();
  // Sending to a window this thread owns runs the procedure inline, since waiting on its own queue
  // could never finish.
  if (rec->owner.get() == mine) {
    if (mine->shuttingDown() || !rec->proc) return std::nullopt;
    return rec->proc(msg, wParam, lParam);
  }
  // The record lives on this stack and the item points to it, so this call must wait for the
  // receiver before returning.
  SendRecord record;
  // CurrentIfAny did not create a queue, so senderQueue is set only for a thread that already has
  // one.
  if (mine) record.senderQueue = ThreadQueue::Current();
  Item item;
  item.kind = Item::Kind::Send;
  item.target = rec.get();
  item.msg = msg;
  item.wParam = wParam;
  item.lParam = lParam;
  item.send = &record;
  if (!rec->owner->Push(item)) return std::nullopt;
  // A thread with a queue waits through that queue; a thread without one spins and then sleeps in
  // WaitPlain.
  if (mine)
    mine->WaitServingSends(record);
  else
    detail::WaitPlain(record);
  // Any final state other than kDone yields no result.
  if (record.state.load(std::memory_order_acquire) != SendRecord::kDone) return std::nullopt;
  return record.result;
}

namespace queue {

std::size_t PumpPending() { return ThreadQueue::Current()->PumpPending(); }

bool PumpOnce(std::optional<std::chrono::milliseconds> timeout) {
  return ThreadQueue::Current()->PumpOnce(timeout);
}

int Run() {
  auto& queue = ThreadQueue::Current();
  // Pumps until PumpOnce reports the loop should end, then returns the code passed to
  // PostQuitMessage.
  while (queue->PumpOnce(std::nullopt)) {
  }
  return queue->quitCode();
}

void PostQuitMessage(int exitCode) { ThreadQueue::Current()->PostQuit(exitCode); }

std::optional<int> TakeQuitRequest() { return ThreadQueue::Current()->TakeQuit(); }

void BeginShutdown() { ThreadQueue::Current()->BeginShutdown(); }

void SetWakeHandler(std::function<void()> wake) { ThreadQueue::Current()->SetWakeHandler(std::move(wake)); }

int WakeFd() { return ThreadQueue::Current()->wakeFd(); }

bool ServeFromEventLoop(std::chrono::microseconds budget) {
  return ThreadQueue::Current()->ServeFromEventLoop(budget);
}

}  // namespace queue
}  // namespace platform
