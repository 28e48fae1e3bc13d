// Upload of one large file through the whole upload queue (the controller asks the service emulator
// for its server list, chooses the server, runs the FTP worker and takes every progress message)
// against `curl -T` to the same loopback FTP server in the same run. Prints both wall times and the
// ratio (target: at most 1.2 x curl's).
//
//   bench_upload_queue [size in MiB, default 1024]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_helpers.h"
#include "engine/service/curl.h"
#include "engine/core/service_settings.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "ui/upload/upload_controller.h"

namespace {

using qvbench::Clock;
using qvbench::MakeFile;
using qvbench::UploadWithCurl;

// Returns the seconds from the start command to the file on the uploaded page; -1 on failure.
double UploadWithQueue(const qvtest::FtpServer& ftp, const std::string& path, std::int64_t& progressMessages) {
  qv::TUploadOptions options;
  options.RunTimer = false;
  qv::TUploadListManager m(options);
  m.UserName = ftp.user();
  m.Password = "bench-account";
  m.FtpPassword = ftp.password();
  m.AccountState = qv::asVexa;
  m.FtpThreads = 1;
  struct Counter : qv::IUploadListObserver {
    std::int64_t changes = 0;
    void UploadFileChanged(const qv::TUploadFile&) override { ++changes; }
    void UploadListChanged(qv::TUploadView) override {}
  } counter;
  m.SetObserver(&counter);
  m.Setup();
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (m.ServerCount() == 0 && Clock::now() < limit) platform::queue::PumpOnce(std::chrono::milliseconds(20));
  if (m.ServerCount() == 0 || !m.AddFile(path)) return -1;
  const auto start = Clock::now();
  m.StartAll();
  while (m.Files(qv::TUploadView::Uploaded).empty()) {
    platform::queue::PumpOnce(std::chrono::milliseconds(100));
    const auto& files = m.Files(qv::TUploadView::Files);
    if (!files.empty() && files[0]->States.Contains(qv::ufsError)) return -1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  progressMessages = counter.changes;
  m.SetObserver(nullptr);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const std::int64_t size = mib << 20;
  const auto& folders = qvtest::UseFreshFolders();
  qv::InitCurlGlobal();
  const std::string source = folders.root + "/queue-source.bin";
  if (!MakeFile(source, size)) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return 1;
  }
  qvtest::FtpServer ftp;
  qvtest::Emulator emulator;
  qv::SetWebHost(emulator.webHost());
  emulator.configure({{"upload", {{"ftpServers", {{{"name", ftp.address()}, {"load", 10}}}}}}});

  std::int64_t messages = 0;
  const double queue = UploadWithQueue(ftp, source, messages);
  if (queue < 0 || std::filesystem::file_size(ftp.path("queue-source.bin")) != static_cast<std::uintmax_t>(size)) {
    std::fprintf(stderr, "queue upload failed\n");
    return 1;
  }
  std::filesystem::remove(ftp.path("queue-source.bin"));
  int status = 0;
  const double curl = UploadWithCurl(ftp, source, status);
  if (status != 0) {
    std::fprintf(stderr, "curl -T failed (status %d)\n", status);
    return 1;
  }
  std::printf(
      "Upload queue, %lld MiB over loopback FTP: controller %.2f s (%.0f MiB/s, %lld row updates), curl -T %.2f s "
      "(%.0f MiB/s), ratio %.2f (target <= 1.2)\n",
      static_cast<long long>(mib), queue, static_cast<double>(mib) / queue, static_cast<long long>(messages), curl,
      static_cast<double>(mib) / curl, queue / curl);
  return 0;
}
