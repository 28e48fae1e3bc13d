// The download queue at scale, in the real main window (offscreen) against the service emulator:
//   1. 1,000 links handed over in one links payload by a sender process (LinkBatch, as the browser
//      component and the links-file program send them);
//   2. 1,000 links from a ".qvlink" link-list file opened by the program;
//   3. 10,000 links from a CSV link-list file, for the peak memory.
// For each: the time until every new item has its file information, against the emulator's measured
// per-request time (the chain asks one item at a time, so the floor is items x per-request time); the
// longest stall of the user-interface thread while the chain runs (a 5 ms timer on that thread measures
// its own lateness, and the stretch since its last tick when the batch is done; for the hand-off from
// before the links are sent); and the program's peak memory (maximum resident set of its process).
//
//   bench_queue [--delay ms] [--time-limit seconds]
//
// --delay is the emulator's answer delay for each file-information request (default 20 ms). The
// program runs with its one-second timer, list views, log and profile saves as a user has them.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "bench/support/bench_helpers.h"
#include "bench/support/stall_meter.h"
#include "engine/core/closing_flag.h"
#include "engine/core/service_settings.h"
#include "engine/download/download_manager.h"
#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "engine/service/qv_regexp.h"
#include "handoff/linkbatch/link_batch.h"
#include "handoff/linkbatch/qv_manager_window.h"
#include "platform/qt_bridge.h"
#include "support/emulator.h"
#include "support/test_env.h"
#include "ui/app/main_form.h"
#include "ui/app/single_instance.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qv_application.h"
#include "ui/download/download_side.h"
#include "ui/intake/link_list_format.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kBatch = 1000;
constexpr int kMemoryItems = 10000;
constexpr double kStallTargetMs = 100;
constexpr double kMemoryTargetMiB = 100;
// Time to file information for N items at most this many times N x the per-request time.
constexpr double kChainTargetRatio = 1.10;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Id(char kind, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%05d", kind, i);
  return text;
}

// What a program run reports back to the bench (a shared page: the run is a child process).
struct TShared {
  std::atomic<std::int64_t> handOffSent{0};  // steady-clock ticks when the sender began, 0 before
  std::atomic<int> windowReady{0};
  struct TPhase {
    double seconds = -1;      // until every item of the batch had its file information; -1 not reached
    double stallMs = 0;       // the longest stall of the user-interface thread while the chain ran
    int stallsOver = 0;       // stalls longer than the stall target
    int items = 0;
  } handOff, import, memory;
};

// The items of one batch (identifiers starting with `kind`): how many exist and how many are informed.
// The watch runs on the user-interface thread too, so it skips the items it already found informed.
class TBatchCounter {
 public:
  void Reset(char kind) {
    kind_ = kind;
    scanned_ = 0;
    informed_ = 0;
  }
  // True once `expected` items of the batch exist and every one is informed.
  bool Done(const qv::TDownloadManager& manager, int expected) {
    const auto& items = manager.Items();
    while (scanned_ < items.size()) {
      const qv::TFileData& item = *items[scanned_];
      if (!item.FileId.empty() && item.FileId[0] == kind_) {
        if (!Informed(item)) return false;
        ++informed_;
      }
      ++scanned_;
    }
    return informed_ >= expected;
  }
  int Informed() const { return informed_; }

 private:
  static bool Informed(const qv::TFileData& item) {
    return item.State != qv::fsCheckAndQueue && item.State != qv::fsCheckAndHold;
  }
  char kind_ = 0;
  std::size_t scanned_ = 0;
  int informed_ = 0;
};

std::string WriteListFile(const std::string& folder, const std::string& name, char kind, int count, bool csv) {
  std::vector<qv::TLinkRecord> records;
  for (int i = 0; i < count; ++i) records.push_back({Id(kind, i), "http://example.org/list", "bench"});
  const std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary) << (csv ? qv::FormatCsvLinks(records) : qv::FormatQvLinks(records));
  return path;
}

// One run of the program in this (child) process. `memoryRun`: import the 10,000-link CSV file only;
// else wait for the hand-off, then open the 1,000-link ".qvlink" file.
int ProgramRun(TShared& shared, const std::string& folder, bool memoryRun, int limitSeconds) {
  const std::string home = qvtest::MakeTempDir(memoryRun ? "home-memory" : "home");
  ::setenv("QVM_HOME", home.c_str(), 1);
  int argc = 1;
  char name[] = "bench_queue";
  char* argv[] = {name, nullptr};
  qv::TQvApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  qv::InitCurlGlobal();
  qv::InitIdentity();
  platform::InstallQtBridge();
  qv::SetApplicationTitle(qv::kApplicationTitle);
  int boxes = 0;
  qv::SetMessageBoxHandler([&boxes](qv::TBoxIcon, const std::string& text, int buttons) {
    if (++boxes <= 3) std::fprintf(stderr, "box: %s\n", text.c_str());
    return (buttons & qv::mbYes) ? qv::mbYes : qv::mbOK;
  });
  qv::SetErrorDisplay([](const std::string& text) { std::fprintf(stderr, "error: %s\n", text.c_str()); });

  auto form = std::make_unique<qv::TMainForm>(std::vector<std::string>{});
  if (form->IsTerminating()) return 3;
  QTimer::singleShot(0, form.get(), [&] { form->RunStart(true); });

  qvbench::TStallMeter stalls(kStallTargetMs);
  const qv::TDownloadManager& manager = form->Downloads()->Manager();
  enum class TStep { Starting, WaitHandOff, HandOff, Import, Memory, Done } step = TStep::Starting;
  Clock::time_point phaseStart{};
  TShared::TPhase* phase = nullptr;
  TBatchCounter counter;
  int expected = 0;
  int result = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);

  // `metered`: the stall meter already runs for this batch.
  auto begin = [&](TShared::TPhase& p, char k, int count, Clock::time_point start, bool metered = false) {
    phase = &p;
    counter.Reset(k);
    expected = count;
    phaseStart = start;
    if (!metered) stalls.Begin();
  };
  auto startImport = [&](const std::string& path) {
    QTimer::singleShot(0, form.get(), [&form, path] { form->OpenFiles({path}); });
  };

  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "time limit reached\n");
      result = 2;
      step = TStep::Done;
      form->FormClose();
      return;
    }
    switch (step) {
      case TStep::Starting:
        if (!form->isVisible()) return;
        if (memoryRun) {
          begin(shared.memory, 'm', kMemoryItems, Clock::now());
          startImport(WriteListFile(folder, "memory.csv", 'm', kMemoryItems, true));
          step = TStep::Memory;
        } else {
          // The meter runs before the sender is let go: the window takes the links in as soon as they
          // come, often before this watch has seen that they were sent.
          stalls.Begin();
          shared.windowReady = 1;
          step = TStep::WaitHandOff;
        }
        return;
      case TStep::WaitHandOff:
        if (const std::int64_t sent = shared.handOffSent.load()) {
          begin(shared.handOff, 'h', kBatch, Clock::time_point(Clock::duration(sent)), true);
          step = TStep::HandOff;
        }
        return;
      default: break;
    }
    if (!phase) return;
    if (!counter.Done(manager, expected)) return;
    phase->seconds = Seconds(Clock::now() - phaseStart);
    phase->items = counter.Informed();
    phase->stallMs = stalls.End();
    phase->stallsOver = stalls.StallsOver();
    phase = nullptr;
    if (step == TStep::HandOff) {
      const std::string path = WriteListFile(folder, "import.qvlink", 'i', kBatch, false);
      begin(shared.import, 'i', kBatch, Clock::now());
      startImport(path);
      step = TStep::Import;
      return;
    }
    step = TStep::Done;
    // A last second of the timer and the list refresh with every item shown, then the close.
    QTimer::singleShot(1500, form.get(), [&form] { form->FormClose(); });
  });
  watch.start(20);
  app.exec();
  qv::SetClosing(true);
  form.reset();
  qv::ReleaseInstanceMutex();
  return result;
}

using TRun = qvbench::TChildRun;
using qvbench::RunChild;

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// The emulator's time for one file-information request as the loader makes it: a new connection and
// a new handle each time. The mean of `count` requests.
double PerRequestSeconds(const std::string& webHost, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    CURL* curl = curl_easy_init();
    const std::string url = "http://" + webHost + "/api/get_download_info.php?id=" + Id('h', i) + "&format=json";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const auto start = Clock::now();
    curl_easy_perform(curl);
    times.push_back(Seconds(Clock::now() - start));
    curl_easy_cleanup(curl);
  }
  double sum = 0;
  for (double t : times) sum += t;
  return sum / count;
}

void PrintPhase(const char* what, const TShared::TPhase& phase, double perRequest, int items, bool timeTarget = true) {
  std::printf("\n%s (%d items):\n", what, items);
  if (phase.seconds < 0) {
    std::printf("  did not finish   NOT MET\n");
    return;
  }
  const double floor = items * perRequest;
  const double ratio = phase.seconds / floor;
  std::printf("  time to file information for every item  %8.2f s  (%d x %.2f ms = %.2f s floor)\n", phase.seconds,
              items, perRequest * 1000, floor);
  if (timeTarget)
    std::printf("  %-58s %7.3f   (target <= %.2f)%s\n", "time / (items x per-request time)", ratio, kChainTargetRatio,
                ratio <= kChainTargetRatio ? "" : "   NOT MET");
  else
    std::printf("  %-58s %7.3f   (no target: the program's own time per request dominates)\n",
                "time / (items x per-request time)", ratio);
  std::printf("  %-58s %7.1f ms (target < %.0f ms)%s\n", "longest user-interface stall while the chain ran",
              phase.stallMs, kStallTargetMs, phase.stallMs < kStallTargetMs ? "" : "   NOT MET");
  if (phase.stallsOver > 0) std::printf("  stalls over %.0f ms: %d\n", kStallTargetMs, phase.stallsOver);
}

}  // namespace

int main(int argc, char** argv) {
  int delayMs = 20;
  int timeLimit = 600;
  std::string only;  // "queue" or "memory": one of the two runs (for profiling)
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--delay") delayMs = std::atoi(argv[i + 1]);
    if (a == "--time-limit") timeLimit = std::atoi(argv[i + 1]);
    if (a == "--only") only = argv[i + 1];
  }
  ::alarm(static_cast<unsigned>(timeLimit + 20));  // the cap on the whole run
  qvtest::UseFreshFolders();
  const std::string folder = qvtest::MakeTempDir("queue");

  json config = qvtest::Emulator::DefaultConfig();
  for (int i = 0; i < kBatch; ++i) config["files"].push_back({{"id", Id('h', i)}, {"name", Id('h', i) + ".rar"}, {"size", 4096}});
  for (int i = 0; i < kBatch; ++i) config["files"].push_back({{"id", Id('i', i)}, {"name", Id('i', i) + ".rar"}, {"size", 4096}});
  for (int i = 0; i < kMemoryItems; ++i)
    config["files"].push_back({{"id", Id('m', i)}, {"name", Id('m', i) + ".rar"}, {"size", 4096}});
  qvtest::Emulator emu(config);
  emu.script({{"path", "/api/get_download_info.php"}, {"delayMs", delayMs}});
  qv::SetWebHost(emu.webHost());
  qv::SetApiHost(emu.apiHost());
  ::setenv("QVM_WEB_HOST", emu.webHost().c_str(), 1);
  ::setenv("QVM_API_HOST", emu.apiHost().c_str(), 1);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const double perRequest = PerRequestSeconds(emu.webHost(), 50);
  std::printf("queue benchmark: emulator answer delay %d ms, measured per-request time %.2f ms\n", delayMs,
              perRequest * 1000);

  auto* shared = static_cast<TShared*>(
      ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (shared) TShared();

  // Run 1: the hand-off, then the link-list file.
  TRun queue{.Ok = true}, memory{.Ok = true};
  if (only != "memory") queue = RunChild([&] { return ProgramRun(*shared, folder, false, timeLimit / 2); }, 0,
                              [&](pid_t pid) {
                                const auto end = Clock::now() + std::chrono::seconds(60);
                                while (!shared->windowReady && Clock::now() < end) {
                                  if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
                                  ::usleep(20000);
                                }
                                qv::handoff::LinkBatch batch;
                                for (int i = 0; i < kBatch; ++i)
                                  batch.Add(qv::FileIdToUrl(Id('h', i)).c_str(), "http://example.org/page", nullptr);
                                shared->handOffSent = Clock::now().time_since_epoch().count();
                                const int code = batch.Send(1);
                                if (code != 0) std::printf("hand-off failed with code %d\n", code);
                              });
  if (only != "memory") {
  PrintPhase("1,000 links in one hand-off", shared->handOff, perRequest, kBatch);
  PrintPhase("1,000 links from a link-list file", shared->import, perRequest, kBatch);
  std::printf("  peak memory of this run: %.1f MiB\n", queue.MaxRssKiB / 1024.0);
  }
  if (only == "queue") return queue.Ok ? 0 : 1;

  // Run 2: 10,000 links for the peak memory; the chain runs at the emulator's undelayed pace.
  emu.script({{"path", "/api/get_download_info.php"}, {"delayMs", 0}});
  const double fastRequest = PerRequestSeconds(emu.webHost(), 50);
  memory = RunChild([&] { return ProgramRun(*shared, folder, true, timeLimit / 2); });
  PrintPhase("10,000 links from a CSV link-list file, no answer delay", shared->memory, fastRequest, kMemoryItems,
             false);
  const double mib = memory.MaxRssKiB / 1024.0;
  std::printf("  %-58s %7.1f MiB (target < %.0f MiB)%s\n", "peak memory with 10,000 items", mib, kMemoryTargetMiB,
              mib < kMemoryTargetMiB && memory.Ok ? "" : "   NOT MET");
  return queue.Ok && memory.Ok ? 0 : 1;
}
