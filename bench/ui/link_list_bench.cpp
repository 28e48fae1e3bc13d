// Importing large link-list files in the real main window (offscreen), the worst shapes a file under the
// 64 MB limit can take: empty lines (LF and CR LF), one row of commas, one quoted field (of plain bytes,
// and of doubled quotes), long lines, many valid links, and the scrambled ".qvlink" form of empty records,
// long records, one escaped record and valid links.
//
// Each shape runs in its own program run (a child process) and reports: the time from the import command
// until the import has announced its batch and told its problems; the longest stall of the user-interface
// thread meanwhile (a 5 ms timer on that thread measures its own lateness); the growth of the process's
// peak memory over what the window held before the import, against the file's size; and the error boxes
// shown and the log lines written by the import.
//
//   bench_link_list [--mib N] [--links N] [--only SHAPE] [--time-limit seconds]
//
// --mib is the size of the refusal shapes (default 60), --links the number of links of the two link
// shapes (default 200,000). The program runs with its list views, log and selection as a user has them;
// the service emulator on loopback answers the file-information requests that follow an import.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_helpers.h"
#include "bench/support/stall_meter.h"
#include "engine/core/closing_flag.h"
#include "engine/core/scrambler.h"
#include "engine/core/service_settings.h"
#include "engine/log/log.h"
#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "platform/qt_bridge.h"
#include "support/emulator.h"
#include "support/test_env.h"
#include "ui/app/main_form.h"
#include "ui/app/single_instance.h"
#include "ui/common/error_display.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qv_application.h"
#include "ui/download/download_side.h"
#include "ui/intake/link_intake.h"
#include "ui/intake/link_list_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a user may wait for a file of the largest size, and the window's longest pause meanwhile.
constexpr double kTimeTargetSeconds = 5;
constexpr double kStallTargetMs = 1000;
// The import's peak memory over the window's own, in sizes of the file.
constexpr double kMemoryTargetFileSizes = 3;
constexpr std::size_t kLongLine = std::size_t{1} << 20;

std::string Id(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "L%07d", i);
  return text;
}

struct TShape {
  const char* Name;
  const char* What;
  const char* Extension;
  bool Links;  // valid links: the items' own memory is no reading cost, so no memory target
  std::function<std::string(std::size_t bytes, int links)> Make;
};

std::string Scrambled(const std::string& text) { return std::string(qv::kQvLinkSignature) + qv::ScrambleText(text); }

std::string LongLines(std::size_t bytes, char end) {
  std::string text;
  text.reserve(bytes + kLongLine);
  while (text.size() + kLongLine + 2 <= bytes) {
    text.append(kLongLine, 'a');
    if (end == '\n')
      text += "\r\n";
    else
      text += std::string(" r c") + '\0';
  }
  return text;
}

std::vector<qv::TLinkRecord> LinkRecords(int links) {
  std::vector<qv::TLinkRecord> records;
  records.reserve(static_cast<std::size_t>(links));
  for (int i = 0; i < links; ++i) records.push_back({Id(i), "http://example.org/list", "bench"});
  return records;
}

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"csv-lf", "CSV, empty lines (LF)", "csv", false,
       [](std::size_t bytes, int) { return std::string(bytes, '\n'); }},
      {"csv-crlf", "CSV, empty lines (CR LF)", "csv", false,
       [](std::size_t bytes, int) {
         std::string text;
         text.reserve(bytes);
         while (text.size() + 2 <= bytes) text += "\r\n";
         return text;
       }},
      {"csv-commas", "CSV, one row of commas", "csv", false,
       [](std::size_t bytes, int) { return std::string(bytes, ','); }},
      {"csv-quoted", "CSV, one quoted field", "csv", false,
       [](std::size_t bytes, int) { return '"' + std::string(bytes - 2, 'a') + '"'; }},
      {"csv-quotes", "CSV, a header and one field of doubled quotes", "csv", false,
       [](std::size_t bytes, int) {
         std::string text = "ID,Referer,Comment\r\n\"";
         text.append((bytes - text.size() - 1) / 2 * 2, '"');
         return text + '"';
       }},
      {"csv-semicolons-lines", "CSV, short rows of separators", "csv", false,
       [](std::size_t bytes, int) {
         std::string text;
         text.reserve(bytes);
         while (text.size() + 5 <= bytes) text += ",;,\r\n";
         return text;
       }},
      {"csv-long", "CSV, 1 MiB lines", "csv", false, [](std::size_t bytes, int) { return LongLines(bytes, '\n'); }},
      {"csv-links", "CSV, valid links", "csv", true,
       [](std::size_t, int links) { return qv::FormatCsvLinks(LinkRecords(links)); }},
      {"qvlink-empty", ".qvlink, empty records", "qvlink", false,
       [](std::size_t bytes, int) { return Scrambled(std::string(bytes - qv::kQvLinkSignature.size(), '\0')); }},
      {"qvlink-long", ".qvlink, 1 MiB records", "qvlink", false,
       [](std::size_t bytes, int) { return Scrambled(LongLines(bytes, '\0')); }},
      {"qvlink-escaped", ".qvlink, one escaped record", "qvlink", false,
       [](std::size_t bytes, int) {
         std::string record = "%";
         while (record.size() + 3 < bytes - qv::kQvLinkSignature.size()) record += "%25";
         return Scrambled(record + '\0');
       }},
      {"qvlink-links", ".qvlink, valid links", "qvlink", true,
       [](std::size_t, int links) { return qv::FormatQvLinks(LinkRecords(links)); }},
  };
  return shapes;
}

// What a program run reports back (a shared page: the run is a child process).
struct TResult {
  double seconds = -1;  // until the import was over; -1 when it never was
  double stallMs = 0;
  double rssBeforeMiB = 0;
  double peakAfterMiB = 0;
  int boxes = 0;
  int logLines = 0;
  int items = 0;
  char firstBox[512] = {};
};

// "VmRSS" or "VmHWM" of this process, in MiB.
double ProcMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key) + 1) / 1024.0;
  return 0;
}

// `home`: a folder of its own, so no run finds the items of another.
int ProgramRun(TResult& result, const std::string& path, const std::string& home, int limitSeconds) {
  ::setenv("QVM_HOME", home.c_str(), 1);
  int argc = 1;
  char name[] = "bench_link_list";
  char* argv[] = {name, nullptr};
  qv::TQvApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  qv::InitCurlGlobal();
  qv::InitIdentity();
  platform::InstallQtBridge();
  qv::SetApplicationTitle(qv::kApplicationTitle);
  bool importing = false;
  auto box = [&](const std::string& text) {
    if (!importing) return;
    if (result.boxes++ == 0) std::snprintf(result.firstBox, sizeof result.firstBox, "%s", text.c_str());
  };
  qv::SetMessageBoxHandler([&](qv::TBoxIcon, const std::string& text, int buttons) {
    box(text);
    return (buttons & qv::mbYes) ? qv::mbYes : qv::mbOK;
  });
  qv::SetErrorDisplay(box);
  std::atomic<int> logLines{0};
  std::atomic<bool> counting{false};
  qv::SetLogListener([&](qv::LogCategory, const std::string&) {
    if (counting) ++logLines;
  });

  auto form = std::make_unique<qv::TMainForm>(std::vector<std::string>{});
  if (form->IsTerminating()) return 3;
  QTimer::singleShot(0, form.get(), [&] { form->RunStart(true); });

  qvbench::TStallMeter stalls;
  Clock::time_point start{};
  bool started = false;
  int code = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  auto finish = [&] {
    qv::SetLogListener({});
    counting = false;
    result.logLines = logLines;
    importing = false;
    result.peakAfterMiB = ProcMiB("VmHWM:");
    result.stallMs = stalls.End();
    result.items = static_cast<int>(form->Downloads()->Manager().Count());
    // A moment for the deferred selection and the list refresh, then the close.
    QTimer::singleShot(300, form.get(), [&form] { form->FormClose(); });
  };

  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "time limit reached\n");
      code = 2;
      watch.stop();
      finish();
      return;
    }
    if (started || !form->isVisible()) return;
    started = true;
    qv::TLinkIntake* intake = form->LinkIntake();
    if (!intake) {
      code = 4;
      form->FormClose();
      return;
    }
    // The import's last step announces the batch; the turn after it, its box has been shown too.
    auto announce = intake->Hooks.PostCheckInfo;
    intake->Hooks.PostCheckInfo = [&, announce] {
      if (announce) announce();
      if (result.seconds >= 0 || !importing) return;
      QTimer::singleShot(0, form.get(), [&] {
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        watch.stop();
        finish();
      });
    };
    result.rssBeforeMiB = ProcMiB("VmRSS:");
    QTimer::singleShot(0, form.get(), [&, path] {
      importing = true;
      counting = true;
      stalls.Begin();
      start = Clock::now();
      form->OpenFiles({path});
    });
  });
  watch.start(20);
  app.exec();
  qv::SetClosing(true);
  form.reset();
  qv::ReleaseInstanceMutex();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 60;
  int links = 200000;
  int timeLimit = 300;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--mib") mib = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    if (a == "--links") links = std::atoi(argv[i + 1]);
    if (a == "--time-limit") timeLimit = std::atoi(argv[i + 1]);
    if (a == "--only") only = argv[i + 1];
  }
  qvtest::UseFreshFolders();
  const std::string folder = qvtest::MakeTempDir("lists");

  qvtest::Emulator emu(qvtest::Emulator::DefaultConfig());
  qv::SetWebHost(emu.webHost());
  qv::SetApiHost(emu.apiHost());
  ::setenv("QVM_WEB_HOST", emu.webHost().c_str(), 1);
  ::setenv("QVM_API_HOST", emu.apiHost().c_str(), 1);

  auto* results = static_cast<TResult*>(
      ::mmap(nullptr, sizeof(TResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::printf("link-list import benchmark: refusal shapes of %zu MiB, link shapes of %d links\n", mib, links);
  std::printf("%-22s %9s %9s %10s %11s %8s %6s %6s %9s\n", "shape", "file MiB", "time s", "stall ms", "peak+ MiB",
              "x file", "boxes", "log", "items");
  bool allOk = true;
  for (const TShape& shape : Shapes()) {
    if (!only.empty() && only != shape.Name) continue;
    const std::string path = folder + "/" + shape.Name + "." + shape.Extension;
    std::size_t fileBytes = 0;
    {
      const std::string bytes = shape.Make(mib << 20, links);
      fileBytes = bytes.size();
      std::ofstream(path, std::ios::binary) << bytes;
    }
    new (results) TResult();
    const std::string home = qvtest::MakeTempDir(std::string("home-") + shape.Name);
    const qvbench::TChildRun run =
        qvbench::RunChild([&] { return ProgramRun(*results, path, home, timeLimit); }, timeLimit + 30);
    const TResult& r = *results;
    const double fileMiB = static_cast<double>(fileBytes) / (1 << 20);
    const double growth = r.peakAfterMiB - r.rssBeforeMiB;
    const bool timeOk = r.seconds >= 0 && (shape.Links || r.seconds <= kTimeTargetSeconds);
    const bool stallOk = r.seconds >= 0 && r.stallMs <= kStallTargetMs;
    const bool memoryOk = shape.Links || growth <= kMemoryTargetFileSizes * fileMiB;
    const bool ok = run.Ok && timeOk && stallOk && memoryOk;
    allOk = allOk && ok;
    std::printf("%-22s %9.1f %9.2f %10.1f %11.1f %8.2f %6d %6d %9d%s\n", shape.Name, fileMiB, r.seconds, r.stallMs,
                growth, growth / fileMiB, r.boxes, r.logLines, r.items,
                ok ? "" : (run.Ok ? "   NOT MET" : "   FAILED"));
    if (r.boxes > 0) {
      std::string first = r.firstBox;
      for (char& c : first)
        if (c == '\r' || c == '\n') c = '|';
      std::printf("    box: %.160s\n", first.c_str());
    }
    std::remove(path.c_str());
  }
  std::printf(
      "targets: refusal shapes within %.0f s and %.0f x the file's size over the window's memory; "
      "the window never stalls longer than %.0f ms; link shapes: time and memory shown, no target\n",
      kTimeTargetSeconds, kMemoryTargetFileSizes, kStallTargetMs);
  return allOk ? 0 : 1;
}
