/*
 * Installs handlers for SIGTERM, SIGINT and SIGHUP that only write one byte into a non-blocking
 * pipe. A QSocketNotifier, owned by the application object, watches the pipe's read end, so the
 * close callback runs under Guarded on the event-loop thread rather than inside the handler.
 */
#include "ui/app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "ui/common/qv_application.h"

namespace qv {
namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe wakes the event loop.
extern "C" void OnTerminationSignal(int) {
  // The write can change errno, so it is put back and the interrupted code sees its own value.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CloseOnTerminationSignals(std::function<void()> close) {
  if (g_signalPipe[0] >= 0) return;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
    char buffer[64];
    // Every waiting byte is read until the pipe is empty, so several signals arriving before the
    // loop wakes lead to one close call.
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    Guarded(close);
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace qv
