// Windows and message queues in place of the desktop's window manager.
//
// A window is a handle plus a handler that runs on the thread that created it. Every thread that
// owns windows has one queue; `PostMessage` appends to it from any thread, `SendMessage` from another
// thread appends and blocks until the owner has run the handler. Handles are process-unique and also
// name the owning process (high 32 bits: pid), so a handle found by `FindWindow` in another process can
// be posted to across processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

using HWND = std::uint64_t;  // 0 means no window
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;  // wParam: the timer's id
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

using WindowProc = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Creates a window owned by the calling thread. A non-empty title makes it findable by other
// processes of the same user through FindWindow (the cross-process listener starts on first use).
HWND CreateWindow(WindowProc proc, const std::string& title = {});
// Destroys the window; pending posts to it are dropped and waiting senders are released with "no answer".
// Must be called on the owner thread.
void DestroyWindow(HWND window);
bool IsWindow(HWND window);
std::string GetWindowTitle(HWND window);
void SetWindowTitle(HWND window, const std::string& title);

// Queues a message; never blocks. Messages from one sender thread to one window keep their order.
// Returns false when the window does not exist (or the other process cannot be reached).
// Across processes only msg, wParam and lParam travel.
bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// A post that carries an owned record: when the message is dropped instead of handled (window destroyed,
// owner shutting down or gone) `dropped` is called with its parameters so the record is freed. When the
// post itself fails (false) the caller still owns the record. Same process only.
using DropProc = void (*)(WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DropProc dropped);

// Hands `record` over with the message (wParam = the pointer). The handler adopts it with
// std::unique_ptr<T>(reinterpret_cast<T*>(wParam)); a dropped message frees it. On failure the
// record is freed here and false is returned.
template <class T>
bool PostRecord(HWND window, UINT msg, std::unique_ptr<T> record, LPARAM lParam = 0) {
  const auto wParam = reinterpret_cast<WPARAM>(record.get());
  if (!PostMessage(window, msg, wParam, lParam,
                   [](WPARAM w, LPARAM) { delete reinterpret_cast<T*>(w); }))
    return false;
  record.release();
  return true;
}

// Delivers synchronously: on the owner thread a direct call; from another thread of this process the
// caller blocks until the owner handled it. Returns std::nullopt at once (never a real answer) when the
// window is gone, is destroyed while the caller waits, or its owner thread is shutting down.
// Windows of other processes cannot be sent to (nullopt).
std::optional<LRESULT> SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Finds a top-level titled window of this user, in this or another process; 0 when none.
HWND FindWindow(const std::string& title);

// Timers deliver WM_TIMER (wParam = id) through the owner's queue. A timer never queues a second
// WM_TIMER while one for the same id is still pending.
bool SetTimer(HWND window, std::uintptr_t id, std::chrono::milliseconds interval);
bool KillTimer(HWND window, std::uintptr_t id);

// Registered messages: the same name gives the same number (0xC000..0xFFFF) in every process of the
// user (a shared table in the runtime folder). Names are compared without regard to case.
UINT RegisterWindowMessage(const std::string& name);

// The calling thread's queue.
namespace queue {
// Handles every message pending now (posted messages, sends, timers); returns how many.
std::size_t PumpPending();
// Waits until a message is pending or the timeout passes, then handles what is pending.
// Returns false when WM_QUIT was posted to this thread (PostQuitMessage).
bool PumpOnce(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// Runs until PostQuitMessage on this thread; returns the exit code.
int Run();
// Asks the loop of the calling thread to end (on the Qt thread: Qt's loop, through the bridge).
void PostQuitMessage(int exitCode);
// Takes a pending PostQuitMessage of the calling thread, if any (the Qt bridge uses it).
std::optional<int> TakeQuitRequest();
// Marks this thread as shutting down: senders waiting on its windows are released with nullopt,
// later sends return nullopt at once, posts are dropped.
void BeginShutdown();
// Called from any thread whenever a message is queued for the calling thread's queue (used by the
// Qt bridge to wake Qt's event loop). Set before the first window is created.
void SetWakeHandler(std::function<void()> wake);
// A file descriptor that becomes readable when messages are pending for the calling thread (eventfd).
int WakeFd();
// Serves the calling thread's queue from an outside event loop (the Qt bridge): handles what is pending,
// keeps polling briefly for more so a continuous stream of sends costs no sleep and wake per message,
// and returns after about `budget` at most so the outer loop can run its own events. Returns true when
// messages are still pending (the wake handler has been called again).
bool ServeFromEventLoop(std::chrono::microseconds budget);
}  // namespace queue

}  // namespace platform
