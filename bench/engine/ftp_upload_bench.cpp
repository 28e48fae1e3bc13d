// Upload of one large file to a loopback FTP server (pyftpdlib) through the FTP worker, against
// `curl -T` to the same server in the same run. Prints both wall times and their ratio (target: at
// most 1.2 x curl's).
//
//   bench_ftp_upload [size in MiB, default 1024]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/upload/ftp_upload_message.h"
#include "engine/upload/ftp_worker.h"
#include "platform/window.h"
#include "support/ftp_server.h"
#include "support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

bool MakeFile(const std::string& path, std::int64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (std::int64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
    block[0] = static_cast<char>(done >> 20);  // blocks differ
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      close(fd);
      return false;
    }
    done += static_cast<std::int64_t>(n);
  }
  close(fd);
  return true;
}

double UploadWithWorker(const qvtest::FtpServer& ftp, const std::string& path, std::string& error) {
  std::unique_ptr<qv::TFtpUploadMessage> done;
  const platform::HWND window = platform::CreateWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
    if (msg != qv::FtpUploadMessageId()) return platform::LRESULT{0};
    auto m = qv::AdoptFtpUploadMessage(w);
    if (m->Kind == qv::fmkDone || m->Kind == qv::fmkInit) done = std::move(m);
    return platform::LRESULT{0};
  });
  qv::StartFtpUploadThread(window);
  const auto start = Clock::now();
  qv::UploadFile(ftp.address(), ftp.user(), ftp.password(), path, false, nullptr);
  while (!done) platform::queue::PumpOnce(std::chrono::milliseconds(100));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  error = done->ErrorText;
  qv::StopFtpUploadThread();
  platform::queue::PumpPending();
  platform::DestroyWindow(window);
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
  const std::string source = folders.root + "/upload-source.bin";
  if (!MakeFile(source, size)) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return 1;
  }
  qvtest::FtpServer ftp;

  std::string error;
  const double worker = UploadWithWorker(ftp, source, error);
  if (!error.empty() || std::filesystem::file_size(ftp.path("upload-source.bin")) != static_cast<std::uintmax_t>(size)) {
    std::fprintf(stderr, "worker upload failed: %s\n", error.c_str());
    return 1;
  }
  std::filesystem::remove(ftp.path("upload-source.bin"));
  int status = 0;
  const double curl = UploadWithCurl(ftp, source, status);
  if (status != 0) {
    std::fprintf(stderr, "curl -T failed (status %d)\n", status);
    return 1;
  }
  std::printf("FTP upload of %lld MiB over loopback: worker %.2f s (%.0f MiB/s), curl -T %.2f s (%.0f MiB/s), ratio %.2f (target <= 1.2)\n",
              static_cast<long long>(mib), worker, static_cast<double>(mib) / worker, curl,
              static_cast<double>(mib) / curl, worker / curl);
  return 0;
}
