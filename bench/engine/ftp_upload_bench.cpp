// Upload of one large file to a loopback FTP server (pyftpdlib) through the FTP worker, against
// `curl -T` to the same server in the same run. Prints both wall times and their ratio (target: at
// most 1.2 x curl's).
//
//   bench_ftp_upload [size in MiB, default 1024]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/bench_helpers.h"
#include "engine/upload/ftp_upload_message.h"
#include "engine/upload/ftp_worker.h"
#include "platform/window.h"
#include "support/ftp_server.h"
#include "support/test_env.h"

namespace {

using qvbench::Clock;
using qvbench::MakeFile;
using qvbench::UploadWithCurl;

// Times one upload through the FTP worker thread. A window receives the worker's messages, and the
// loop pumps the queue until a done or init message has arrived. error receives that message's
// error text. The seconds run from the UploadFile call to that message.
double UploadWithWorker(const qvtest::FtpServer& ftp, const std::string& path, std::string& error) {
  std::unique_ptr<qv::TFtpUploadMessage> done;
  const platform::HWND window = platform::CreateWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
    if (msg != qv::FtpUploadMessageId()) return platform::LRESULT{0};
    // The message travels as the WPARAM and is taken over here, so each one is freed whether it is
    // kept or not.
    auto m = qv::AdoptFtpUploadMessage(w);
    // Only these two kinds end the wait; progress and other kinds are dropped.
    if (m->Kind == qv::fmkDone || m->Kind == qv::fmkInit) done = std::move(m);
    return platform::LRESULT{0};
  });
  // The thread starts before the clock, so its startup is not timed.
  qv::StartFtpUploadThread(window);
  const auto start = Clock::now();
  qv::UploadFile(ftp.address(), ftp.user(), ftp.password(), path, false, nullptr);
  while (!done) platform::queue::PumpOnce(std::chrono::milliseconds(100));
  // The time is read before the thread is stopped, so shutdown is not timed.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  error = done->ErrorText;
  qv::StopFtpUploadThread();
  // Messages the worker posted before it stopped are delivered here, while the window still
  // exists.
  platform::queue::PumpPending();
  platform::DestroyWindow(window);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // atoll gives 0 for text that is not a number, which makes a file of 0 bytes. The default of
  // 1024 MiB shifts to 1024 << 20 = 1073741824 bytes.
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
  // The upload counts only when there is no error text and the server's copy has exactly the
  // source's size.
  if (!error.empty() || std::filesystem::file_size(ftp.path("upload-source.bin")) != static_cast<std::uintmax_t>(size)) {
    std::fprintf(stderr, "worker upload failed: %s\n", error.c_str());
    return 1;
  }
  // The worker's copy is removed before curl writes its own copy under another name.
  std::filesystem::remove(ftp.path("upload-source.bin"));
  int status = 0;
  const double curl = UploadWithCurl(ftp, source, status);
  if (status != 0) {
    std::fprintf(stderr, "curl -T failed (status %d)\n", status);
    return 1;
  }
  // The ratio is only printed: the exit status is 0 whether or not it meets the target.
  std::printf("FTP upload of %lld MiB over loopback: worker %.2f s (%.0f MiB/s), curl -T %.2f s (%.0f MiB/s), ratio %.2f (target <= 1.2)\n",
              static_cast<long long>(mib), worker, static_cast<double>(mib) / worker, curl,
              static_cast<double>(mib) / curl, worker / curl);
  return 0;
}
