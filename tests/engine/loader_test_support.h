// Shared set-up of the loader tests: fresh folders, identity and libcurl, a running service emulator
// the service settings point at, a window on the test thread that records every message (adopting the
// records that travel with them, as the main window does), and the log lines of the run.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/closing_flag.h"
#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "engine/service/loader.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/service/quarvel.h"
#include "engine/core/service_settings.h"
#include "engine/core/string_wrapper.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace qvtest {

struct ReceivedMessage {
  platform::UINT msg = 0;
  platform::WPARAM wParam = 0;
  platform::LPARAM lParam = 0;
  std::shared_ptr<qv::TFileInfo> fileInfo;
  std::shared_ptr<qv::TFreeCheckInfo> freeCheck;
  std::shared_ptr<qv::TInitDownloadInfo> initDownload;
  std::string text;  // the TStringWrapper of a failed login; a TDownloadInfo's error text
  long long code() const { return static_cast<long long>(static_cast<platform::LPARAM>(wParam)); }
};

class MessageRecorder {
 public:
  MessageRecorder() {
    window_ = platform::CreateWindow([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
      return Handle(msg, w, l);
    });
  }
  ~MessageRecorder() {
    // Let every request end and hand over what it posted, so nothing it allocated is left behind.
    qv::WaitLoaderThreads(std::chrono::seconds(20));
    platform::queue::PumpPending();
    platform::DestroyWindow(window_);
  }
  platform::HWND window() const { return window_; }

  // Pumps the test thread's queue until `done` holds or the time-out passes.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      platform::queue::PumpOnce(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits for the first message `msg` (after `from` earlier messages) and returns it.
  const ReceivedMessage* WaitFor(platform::UINT msg, std::size_t from = 0) {
    const ReceivedMessage* found = nullptr;
    PumpUntil([&] {
      for (std::size_t i = from; i < messages.size(); ++i)
        if (messages[i].msg == msg) return (found = &messages[i]) != nullptr;
      return false;
    });
    return found;
  }
  // Pumps until every request thread has ended and returns the messages of one kind.
  std::vector<ReceivedMessage> AllOf(platform::UINT msg) {
    PumpUntil([] { return qv::ActiveLoaderThreads() == 0; });
    platform::queue::PumpPending();
    std::vector<ReceivedMessage> out;
    for (auto& m : messages)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
  std::size_t Count(platform::UINT msg) const {
    std::size_t n = 0;
    for (auto& m : messages) n += m.msg == msg;
    return n;
  }

  std::vector<ReceivedMessage> messages;

 private:
  platform::LRESULT Handle(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    ReceivedMessage m;
    m.msg = msg;
    m.wParam = w;
    m.lParam = l;
    switch (msg) {
      case qv::KEL_FILE_INFO:
        m.fileInfo.reset(reinterpret_cast<qv::TFileInfo*>(w));
        break;
      case qv::KEL_CHECK_FREE_STATE:
        m.freeCheck.reset(reinterpret_cast<qv::TFreeCheckInfo*>(w));
        break;
      case qv::KEL_INIT_DOWNLOAD_INFO:
        m.initDownload.reset(reinterpret_cast<qv::TInitDownloadInfo*>(w));
        break;
      case qv::KEL_LOGIN_INFO:
        if (static_cast<platform::LPARAM>(w) == -1 && l) {
          std::unique_ptr<qv::TStringWrapper> wrapper(reinterpret_cast<qv::TStringWrapper*>(l));
          m.text = wrapper->Text;
        }
        break;
      case qv::KEL_DOWNLOAD:
        if (w) m.text = reinterpret_cast<qv::TDownloadInfo*>(w)->ErrorText;
        messages.push_back(std::move(m));
        return -1;
      default:
        break;
    }
    messages.push_back(std::move(m));
    return 0;
  }
  platform::HWND window_ = 0;
};

// Every log line written during the test.
class LogCapture {
 public:
  LogCapture() {
    qv::SetLogListener([this](qv::LogCategory, const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { qv::SetLogListener({}); }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Fresh folders, identity, libcurl, no closing flag, real waits replaced by a recorder.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFreshFolders();
    qv::InitCurlGlobal();
    qv::InitIdentity();
    qv::SetClosing(false);
    qv::SetWaitFunction([this](int seconds) {
      std::lock_guard lock(waitsLock_);
      waits_.push_back(seconds);
      return true;
    });
  }
  void TearDown() override {
    qv::SetClosing(true);  // any request still running ends now
    qv::WaitLoaderThreads(std::chrono::seconds(20));
    qv::SetWaitFunction({});
    qv::SetSleepFunction({});
    qv::SetClosing(false);
  }
  void UseEmulator(const Emulator& emu) {
    qv::SetWebHost(emu.webHost());
    qv::SetApiHost(emu.apiHost());
  }
  std::vector<int> Waits() {
    std::lock_guard lock(waitsLock_);
    return waits_;
  }

  std::mutex waitsLock_;
  std::vector<int> waits_;
};

// A certificate for localhost (and api., s3. and 127.0.0.1) made for this run only.
struct TestCertificate {
  std::string cert, key;
  TestCertificate() {
    const std::string dir = MakeTempDir("tls");
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
        "subjectAltName=DNS:localhost,DNS:api.localhost,DNS:s3.localhost,IP:127.0.0.1 -keyout " +
        qvtest::ShellQuote(key) + " -out " + qvtest::ShellQuote(cert) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl cannot make a test certificate");
  }
};

// A TCP port on loopback that nothing listens on (bound once to learn a free one, then closed).
inline int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qvtest
