// Upload of one large file through the whole upload queue (the controller asks the service emulator
// for its server list, chooses the server, runs the FTP worker and takes every progress message)
// against `curl -T` to the same loopback FTP server in the same run. Prints both wall times and the
// ratio (target: at most 1.2 x curl's).
//
//   bench_upload_queue [size in MiB, default 1024]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/service/curl.h"
#include "engine/core/service_settings.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "ui/upload/upload_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

bool MakeFile(const std::string& path, std::int64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (std::int64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
    block[0] = static_cast<char>(done >> 20);
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      close(fd);
      return false;
    }
    done += static_cast<std::int64_t>(n);
  }
  close(fd);
  return true;
}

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

double UploadWithCurl(const qvtest::FtpServer& ftp, const std::string& path, int& status) {
  const std::string url = "ftp://" + ftp.address() + "/curl-copy.bin";
  const std::string auth = ftp.user() + ":" + ftp.password();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-S", "-T", path.c_str(), "-u", auth.c_str(), url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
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
