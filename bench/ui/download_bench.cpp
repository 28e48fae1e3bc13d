// The download controller against curl and aria2c on one loopback nginx, in one run:
//   1. the same file (1 GiB by default) unthrottled: QV Manager's controller with the default settings
//      (4,096-byte segments, the default streams per file) against `curl -o` and `aria2c -x8 -s8`;
//   2. a server that limits every connection to 10 MiB/s: a premium download with 8 streams against
//      the ideal (8 x 10 MiB/s) and `aria2c -x8 -s8`;
// plus the peak memory (maximum resident set) of each QV Manager run. The controller runs the real path:
// the service emulator's link page, its download server redirecting to nginx, the loader's streams, the
// Qt event loop with the platform bridge, and the segment writes into the partial file.
//
//   bench_download [size-MiB] [--time-limit seconds]
//
// Each QV Manager run is a child process (so its peak memory is its own). Every result is compared with
// the source byte for byte. The whole run ends after the time limit (default 900 s) whatever happens.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_helpers.h"
#include "engine/core/closing_flag.h"
#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "engine/profile/preferences.h"
#include "engine/service/quarvel.h"
#include "engine/core/service_settings.h"
#include "platform/process.h"
#include "platform/qt_bridge.h"
#include "support/emulator.h"
#include "support/test_env.h"
#include "ui/download/download_controller.h"
#include "ui/common/message_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kThrottle = 10 * kMiB;  // nginx "limit_rate 10m"

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

void MakeSource(const std::string& path, std::int64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(4 * kMiB / 8);
  std::mt19937_64 gen(20261214);
  for (std::int64_t done = 0; done < size;) {
    for (auto& w : chunk) w = gen();
    const auto n = std::min<std::int64_t>(size - done, 4 * kMiB);
    out.write(reinterpret_cast<const char*>(chunk.data()), n);
    done += n;
  }
  out.close();
  // On disk before anything is timed, so the kernel's write-out of the source does not run during
  // (and slow down) the measured downloads.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(4 * kMiB), bb(4 * kMiB);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
  }
}

using TRun = qvbench::TChildRun;
using qvbench::RunChild;

int Exec(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::execvp(args[0], args.data());
  return 127;
}

// One QV Manager download in this (child) process: login as the premium account, add the link, let
// admission, the page walk, the streams and the segment writes run in Qt's event loop until the file
// is finished.
int QvDownload(const qvtest::Emulator& emu, const std::string& id, const std::string& folder, int threads) {
  int argc = 1;
  char name[] = "bench_download";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  qv::InitCurlGlobal();
  qv::InitIdentity();
  platform::InstallQtBridge();
  qv::SetWebHost(emu.webHost());
  qv::SetApiHost(emu.apiHost());

  qv::TDownloadManager manager;
  qv::TPreferences prefs;
  qv::TLoginInfo login;
  qv::SetDefaultPreferences(prefs, login);
  prefs.Folder = folder;
  if (threads > 0) prefs.ThreadPerFile = threads;
  qv::TMessageWindow window;
  auto loader = std::make_shared<qv::TFreeBrenmorLoader>(window.Handle());
  loader->SetSegmentBatch(qv::TDownloadController::kSegmentBatch);  // as the program does
  qv::TDownloadController controller(manager, prefs, login, loader, window.Handle());
  controller.Bind(window);
  controller.Hooks.StartArchiveTest = [](const std::string&) {};

  login.UserName = login.Password = "vexa";
  login.State = qv::asLoggingIn;
  loader->CheckLogin("vexa", "vexa");
  bool added = false;
  int result = 1;
  QTimer tick;
  const auto begin = Clock::now();
  double loggedIn = -1, downloading = -1;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (loggedIn < 0 && login.State == qv::asVexa) loggedIn = Seconds(Clock::now() - begin);
    if (qv::TFileData* it = manager.FindById(id); it && downloading < 0 && it->State == qv::fsDownloading)
      downloading = Seconds(Clock::now() - begin);
    if (!added && login.State == qv::asVexa) {
      added = true;
      manager.Add(id);
      manager.FindById(id)->State = qv::fsCheckAndQueue;
      controller.PostCheckInfo();
    }
    qv::TFileData* item = manager.FindById(id);
    if (item && (item->State == qv::fsDone || item->State == qv::fsError)) {
      result = item->State == qv::fsDone ? 0 : 2;
      if (std::getenv("QVM_BENCH_PHASES"))
        std::fprintf(stdout, "    (logged in %.2f s, downloading %.2f s, done %.2f s)\n", loggedIn, downloading,
                     Seconds(Clock::now() - begin));
      std::fflush(stdout);
      app.quit();
    }
  });
  // The harness looks every 5 ms, so its own polling adds next to nothing to the measured time.
  tick.start(5);
  QTimer second;  // the one-second duties, as the program's timer runs them
  QObject::connect(&second, &QTimer::timeout, [&] { controller.SecondTick(); });
  second.start(1000);
  app.exec();
  qv::SetClosing(true);
  qv::WaitLoaderThreads(std::chrono::seconds(5));
  return result;
}

// The wall time of `streams` streams at `rate` bytes/s each where stream i starts i x `stagger` seconds
// after the first (the program's stagger between stream starts): a short file ends before the last ones
// would start.
double StaggeredIdeal(std::int64_t bytes, int streams, double rate, double stagger) {
  for (int started = 1; started <= streams; ++started) {
    // With `started` streams running by time t: bytes = rate x sum_{i<started} (t - i x stagger).
    const double t = (bytes / rate + stagger * started * (started - 1) / 2.0) / started;
    if (started == streams || t <= started * stagger) return t;
  }
  return 0;
}

void Report(const char* what, double seconds, std::int64_t bytes) {
  std::printf("  %-44s %8.2f s  %8.1f MiB/s\n", what, seconds, seconds > 0 ? bytes / seconds / kMiB : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t sizeMiB = 1024;
  int timeLimit = 900;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--time-limit" && i + 1 < argc)
      timeLimit = std::atoi(argv[++i]);
    else
      sizeMiB = std::atoll(a.c_str());
  }
  ::alarm(static_cast<unsigned>(timeLimit));  // the cap on the whole run
  const std::int64_t size = sizeMiB * kMiB;

  qvtest::UseFreshFolders();
  const std::string root = qvtest::MakeTempDir("bench");
  ::chmod(root.c_str(), 0755);
  const std::string www = root + "/www";
  ::mkdir(www.c_str(), 0755);
  const std::string source = www + "/big.bin";
  std::printf("download benchmark: %lld MiB file, loopback nginx\n", static_cast<long long>(sizeMiB));
  MakeSource(source, size);
  // A short file, where the stagger between stream starts dominates.
  const std::int64_t shortSize = std::min<std::int64_t>(64 * kMiB, size);
  const std::string shortSource = www + "/short.bin";
  MakeSource(shortSource, shortSize);

  // nginx: one plain server and one that limits every connection to 10 MiB/s.
  const int plainPort = FreePort(), slowPort = FreePort();
  const std::string conf = root + "/nginx.conf";
  {
    std::ofstream c(conf);
    if (::geteuid() == 0) c << "user root;\n";
    c << "worker_processes 4;\nerror_log " << root << "/nginx-error.log;\npid " << root << "/nginx.pid;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  default_type application/octet-stream;\n"
      << "  client_body_temp_path " << root << "/cb; proxy_temp_path " << root << "/pt;\n"
      << "  fastcgi_temp_path " << root << "/ft; uwsgi_temp_path " << root << "/ut; scgi_temp_path " << root
      << "/st;\n"
      << "  server { listen 127.0.0.1:" << plainPort << "; root " << www << "; }\n"
      << "  server { listen 127.0.0.1:" << slowPort << "; root " << www << "; limit_rate 10m; }\n}\n";
  }
  const pid_t nginx =
      platform::StartProcess({"/usr/sbin/nginx", "-p", root, "-c", conf, "-g", "daemon off;"}, root);
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plainPort) + "/big.bin";
  const std::string slowUrl = "http://127.0.0.1:" + std::to_string(slowPort) + "/big.bin";
  const std::string slowShortUrl = "http://127.0.0.1:" + std::to_string(slowPort) + "/short.bin";
  for (int i = 0; i < 100 && RunChild([&] { return Exec({"curl", "-sf", "-r", "0-0", "-o", "/dev/null", plainUrl}); },
                                      5)
                                     .Seconds < 0;
       ++i)
    ::usleep(50000);

  // The emulator's download servers send the transfers on to nginx.
  json config = qvtest::Emulator::DefaultConfig();
  config["files"].push_back({{"id", "plain1"}, {"name", "big.bin"}, {"size", size}, {"redirectTo", plainUrl}});
  config["files"].push_back({{"id", "slow1"}, {"name", "big.bin"}, {"size", size}, {"redirectTo", slowUrl}});
  config["files"].push_back(
      {{"id", "short1"}, {"name", "short.bin"}, {"size", shortSize}, {"redirectTo", slowShortUrl}});
  qvtest::Emulator emu(config);

  int failures = 0;
  auto check = [&](const char* what, const TRun& run, const std::string& path, const std::string* from = nullptr) {
    const bool same = run.Seconds >= 0 && SameBytes(from ? *from : source, path);
    if (!same) {
      std::printf("  %-44s FAILED (%s)\n", what, run.Seconds < 0 ? "did not finish" : "bytes differ");
      ++failures;
    }
    ::unlink(path.c_str());
    return same;
  };
  auto fresh = [&](const char* name) {
    std::string dir = root + "/" + name;
    ::mkdir(dir.c_str(), 0755);
    return dir;
  };
  const int each = std::max(60, timeLimit / 3);

  std::printf("\nunthrottled (same file, same server):\n");
  const std::string curlDir = fresh("curl");
  TRun curl = RunChild([&] { return Exec({"curl", "-sf", "-o", curlDir + "/big.bin", plainUrl}); }, each);
  if (check("curl -o", curl, curlDir + "/big.bin")) Report("curl -o", curl.Seconds, size);
  const std::string ariaDir = fresh("aria");
  auto aria = [&](const std::string& url) {
    return RunChild(
        [&] {
          return Exec({"aria2c", "-x8", "-s8", "--file-allocation=falloc", "--allow-overwrite=true",
                       "--auto-file-renaming=false", "--console-log-level=error", "--summary-interval=0",
                       "-d", ariaDir, "-o", "big.bin", url});
        },
        each);
  };
  TRun ariaPlain = aria(plainUrl);
  if (check("aria2c -x8 -s8", ariaPlain, ariaDir + "/big.bin")) Report("aria2c -x8 -s8", ariaPlain.Seconds, size);
  const std::string qvDir = fresh("qv");
  TRun qvPlain = RunChild([&] { return QvDownload(emu, "plain1", qvDir, 0); }, each);
  if (check("QV Manager (default settings)", qvPlain, qvDir + "/big.bin"))
    Report("QV Manager (default settings, 4096 B segments)", qvPlain.Seconds, size);

  std::printf("\nthrottled to 10 MiB/s per connection:\n");
  TRun ariaSlow = aria(slowUrl);
  if (check("aria2c -x8 -s8", ariaSlow, ariaDir + "/big.bin")) Report("aria2c -x8 -s8", ariaSlow.Seconds, size);
  TRun qvSlow = RunChild([&] { return QvDownload(emu, "slow1", qvDir, 8); }, each);
  if (check("QV Manager premium, 8 streams", qvSlow, qvDir + "/big.bin"))
    Report("QV Manager premium, 8 streams", qvSlow.Seconds, size);
  const double ideal = static_cast<double>(size) / (8.0 * kThrottle);
  const double staggered = StaggeredIdeal(size, 8, kThrottle, 0.5);
  Report("ideal (8 x 10 MiB/s)", ideal, size);
  Report("ideal with the 0.5 s stagger between starts", staggered, size);
  const std::string ariaShortDir = ariaDir;
  TRun ariaShort = RunChild(
      [&] {
        return Exec({"aria2c", "-x8", "-s8", "--file-allocation=falloc", "--allow-overwrite=true",
                     "--auto-file-renaming=false", "--console-log-level=error", "--summary-interval=0", "-d",
                     ariaShortDir, "-o", "short.bin", slowShortUrl});
      },
      each);
  if (check("aria2c -x8 -s8, short file", ariaShort, ariaShortDir + "/short.bin", &shortSource))
    Report("aria2c -x8 -s8, 64 MiB", ariaShort.Seconds, shortSize);
  TRun qvShort = RunChild([&] { return QvDownload(emu, "short1", qvDir, 8); }, each);
  if (check("QV Manager premium, 8 streams, short file", qvShort, qvDir + "/short.bin", &shortSource))
    Report("QV Manager premium, 8 streams, 64 MiB", qvShort.Seconds, shortSize);
  const double shortStaggered = StaggeredIdeal(shortSize, 8, kThrottle, 0.5);
  Report("ideal with the stagger, 64 MiB", shortStaggered, shortSize);
  Report("ideal (8 x 10 MiB/s), 64 MiB", static_cast<double>(shortSize) / (8.0 * kThrottle), shortSize);

  const double gib = static_cast<double>(size) / (1024.0 * kMiB);
  std::printf("\nCPU time (user + system) per GiB, unthrottled: QV %.2f s, curl %.2f s\n",
              qvPlain.CpuSeconds / gib, curl.CpuSeconds / gib);
  std::printf("\nratios (measured in this run):\n");
  auto line = [](const char* what, double value, const char* target, bool met) {
    std::printf("  %-58s %6.3f   (target %s)%s\n", what, value, target, met ? "" : "   NOT MET");
  };
  if (qvPlain.Seconds > 0 && curl.Seconds > 0)
    line("QV wall time / curl wall time (unthrottled)", qvPlain.Seconds / curl.Seconds, "<= 1.05",
         qvPlain.Seconds / curl.Seconds <= 1.05);
  if (qvPlain.Seconds > 0 && ariaPlain.Seconds > 0)
    line("QV wall time / aria2c wall time (unthrottled)", qvPlain.Seconds / ariaPlain.Seconds, "< 1",
         qvPlain.Seconds < ariaPlain.Seconds);
  if (qvSlow.Seconds > 0) {
    line("QV throughput / staggered ideal (throttled, 8 streams)", staggered / qvSlow.Seconds, ">= 0.97",
         staggered / qvSlow.Seconds >= 0.97);
    std::printf("  %-58s %6.3f\n", "QV throughput / plain ideal (throttled, 8 streams)", ideal / qvSlow.Seconds);
  }
  if (qvSlow.Seconds > 0 && ariaSlow.Seconds > 0)
    line("QV throughput / aria2c throughput (throttled)", ariaSlow.Seconds / qvSlow.Seconds, ">= 1",
         ariaSlow.Seconds >= qvSlow.Seconds);
  if (ariaSlow.Seconds > 0)
    std::printf("  %-58s %6.3f\n", "aria2c throughput / plain ideal (throttled)", ideal / ariaSlow.Seconds);
  if (qvShort.Seconds > 0) {
    line("QV throughput / staggered ideal (throttled, 64 MiB)", shortStaggered / qvShort.Seconds, ">= 0.97",
         shortStaggered / qvShort.Seconds >= 0.97);
    if (ariaShort.Seconds > 0)
      line("QV throughput / aria2c throughput (throttled, 64 MiB)", ariaShort.Seconds / qvShort.Seconds, ">= 1",
           ariaShort.Seconds >= qvShort.Seconds);
  }
  std::printf("  QV peak memory: unthrottled %.1f MiB, throttled %.1f MiB   (target < 100 MiB)\n",
              qvPlain.MaxRssKiB / 1024.0, qvSlow.MaxRssKiB / 1024.0);

  ::kill(nginx, SIGTERM);
  ::waitpid(nginx, nullptr, 0);
  ::unlink(source.c_str());
  ::unlink(shortSource.c_str());
  return failures == 0 ? 0 : 1;
}
