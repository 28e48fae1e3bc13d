// A stand-in for the main program's hand-off receiver: a window titled "QV Manager" in a process of its
// own that takes the three hand-off messages through the shared readers and appends what it got to a
// file, one block per message ("message <kind>" ... "end"). Bytes outside printable ASCII are written
// as \xNN.
//
//   handoff_test_receiver --out FILE [--window-delay MS] [--lifetime MS]
//
// It ends on WM_CLOSE, or by itself after --lifetime (default 60 s) so that it never outlives a test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "handoff/linkbatch/handoff_protocol.h"
#include "receiver_escape.h"
#include "handoff/linkbatch/handoff_receipt.h"
#include "platform/atoms.h"
#include "platform/window.h"

namespace {

using qvtest::EscapeReceived;

std::string outPath;

void AppendBlock(const std::string& block) {
  const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per block, so that a reader sees whole blocks.
  [[maybe_unused]] const auto written = ::write(fd, block.data(), block.size());
  ::close(fd);
}

std::string Cwd() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The sender may already have added its next atom, which can reuse the number just freed, so an atom
// counts as gone when its number no longer names what was read through it.
std::string AtomGone(platform::WPARAM wParam, const std::optional<std::string>& readName) {
  const auto name = platform::GlobalGetAtomName(static_cast<platform::ATOM>(wParam));
  return name && (!readName || *name == *readName) ? "0" : "1";
}

}  // namespace

int main(int argc, char** argv) {
  long windowDelayMs = 0;
  long lifetimeMs = 60000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--out") == 0) outPath = argv[i + 1];
    if (std::strcmp(argv[i], "--window-delay") == 0) windowDelayMs = std::stol(argv[i + 1]);
    if (std::strcmp(argv[i], "--lifetime") == 0) lifetimeMs = std::stol(argv[i + 1]);
  }
  if (outPath.empty()) return 64;

  const platform::UINT openFile = platform::RegisterWindowMessage(qv::handoff::kOpenFileMessageName);
  const platform::UINT openUrl = platform::RegisterWindowMessage(qv::handoff::kOpenUrlMessageName);
  const platform::UINT uploadFiles = platform::RegisterWindowMessage(qv::handoff::kUploadFilesMessageName);
  qv::handoff::SetHandoffLogSink([](const std::string& line) { AppendBlock("log " + EscapeReceived(line) + "\n"); });

  if (windowDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(windowDelayMs));

  constexpr std::uintptr_t kLifetimeTimer = 1;
  const auto proc = [&](platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
    std::string block;
    std::optional<std::string> atomName = platform::GlobalGetAtomName(static_cast<platform::ATOM>(wParam));
    if (msg == openUrl) {
      const auto receipt = qv::handoff::ReceiveLinksPayload(wParam, lParam);
      block = "message links\nstatus " + std::string(qv::handoff::ReceiveStatusName(receipt.status)) + "\n";
      if (receipt.status == qv::handoff::ReceiveStatus::Ok) {
        const auto& c = receipt.content;
        block += "count " + std::to_string(c.count) + "\nflag " + std::to_string(c.flag) + "\n";
        block += "referrer " + EscapeReceived(c.referrer) + "\n";
        for (const auto& link : c.links) block += "link " + EscapeReceived(link) + "\n";
        block += "truncated " + std::to_string(c.truncated ? 1 : 0) + "\n";
        block += "dropped " + std::to_string(c.droppedRecords) + "\n";
      }
    } else if (msg == uploadFiles) {
      const auto receipt = qv::handoff::ReceiveUploadPayload(wParam, lParam);
      block = "message upload\nstatus " + std::string(qv::handoff::ReceiveStatusName(receipt.status)) + "\n";
      block += "size " + std::to_string(lParam) + "\n";
      for (const auto& path : receipt.paths) block += "path " + EscapeReceived(path) + "\n";
      if (receipt.status == qv::handoff::ReceiveStatus::Ok)
        block += "truncated " + std::to_string(receipt.truncated ? 1 : 0) + "\n";
    } else if (msg == openFile) {
      const auto path = qv::handoff::ReceiveFileAtom(wParam);
      block = "message file\nstatus " + std::string(path ? "ok" : "atom-unreadable") + "\n";
      if (path) block += "path " + EscapeReceived(*path) + "\n";
    } else if (msg == platform::WM_CLOSE || (msg == platform::WM_TIMER && wParam == kLifetimeTimer)) {
      platform::queue::PostQuitMessage(0);
      return 0;
    } else {
      return 0;
    }
    // When it arrived, on the system's monotonic clock, so that a test can compare arrivals without its
    // own polling (late under load) standing between them.
    const auto arrived = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    block += "atom-gone " + AtomGone(wParam, atomName) + "\ncwd " + EscapeReceived(Cwd()) + "\nreceived-ms " +
             std::to_string(arrived.count()) + "\nend\n";
    AppendBlock(block);
    return 0;
  };
  const platform::HWND window = platform::CreateWindow(proc, qv::handoff::kQvManagerWindowTitle);
  if (!window) return 1;
  platform::SetTimer(window, kLifetimeTimer, std::chrono::milliseconds(lifetimeMs));
  const int code = platform::queue::Run();
  platform::DestroyWindow(window);
  return code;
}
