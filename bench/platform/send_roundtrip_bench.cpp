// The download path hands every 4 KiB segment to the user-interface thread with one cross-thread
// SendMessage, so this round trip bounds one stream's speed. Prints round trips per second (bare, and
// with a handler that copies 4 KiB as a segment write would), a plain condition-variable round trip
// for comparison, and the process's CPU use while the loop idles.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "platform/qt_bridge.h"
#include "platform/window.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double RoundTrips(HWND window, UINT msg, std::chrono::duration<double> length) {
  // Warm up, then count whole seconds of continuous sends.
  for (int i = 0; i < 10000; ++i) SendMessage(window, msg, i, 0);
  const auto start = Clock::now();
  std::uint64_t count = 0;
  while (Clock::now() - start < length) {
    for (int i = 0; i < 1000; ++i)
      if (!SendMessage(window, msg, i, 0)) std::abort();
    count += 1000;
  }
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

double ConditionVariableRoundTrips(std::chrono::duration<double> length) {
  std::mutex m;
  std::condition_variable cv;
  bool request = false, answer = false, stop = false;
  std::thread server([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return request || stop; });
      if (stop) return;
      request = false;
      answer = true;
      cv.notify_all();
    }
  });
  const auto start = Clock::now();
  std::uint64_t count = 0;
  while (Clock::now() - start < length) {
    std::unique_lock lock(m);
    request = true;
    cv.notify_all();
    cv.wait(lock, [&] { return answer; });
    answer = false;
    ++count;
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  server.join();
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  QCoreApplication app(argc, argv);
  InstallQtBridge();

  std::vector<char> disk(1 << 20), segment(4096, 'x');
  std::size_t offset = 0;
  const UINT kBare = WM_USER, kSegment = WM_USER + 1;
  HWND ui = CreateWindow([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == kSegment) {
      std::memcpy(disk.data() + offset, segment.data(), segment.size());
      offset = (offset + segment.size()) % disk.size();
    }
    return static_cast<LRESULT>(wp);
  });

  double bare = 0, withSegment = 0, idleCpu = 0, cvRate = 0;
  std::thread worker([&] {
    bare = RoundTrips(ui, kBare, std::chrono::duration<double>(seconds));
    withSegment = RoundTrips(ui, kSegment, std::chrono::duration<double>(seconds));
    // Idle: the UI thread sits in Qt's loop, the worker sleeps; nothing should use the CPU.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    idleCpu = (CpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    cvRate = ConditionVariableRoundTrips(std::chrono::duration<double>(seconds / 2));
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  DestroyWindow(ui);

  std::printf("send round trip, worker -> Qt UI thread:     %12.0f per second\n", bare);
  std::printf("send round trip with a 4 KiB segment copy:  %12.0f per second (%.0f MB/s per stream)\n", withSegment,
              withSegment * 4096 / 1e6);
  std::printf("plain condition-variable round trip:        %12.0f per second (send is %.1fx)\n", cvRate,
              cvRate > 0 ? bare / cvRate : 0.0);
  std::printf("idle CPU while the loop waits:              %12.2f %% of one core\n", idleCpu * 100);
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  return 0;
}
