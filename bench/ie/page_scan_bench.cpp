// The page scanner turns plain-text links into link groups; a paragraph of many of them must cost no
// more than the same links written as anchors, which the scanner only swaps out. Prints the best load
// time of each page and their ratio.
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ie/ie_ids.h"
#include "platform/browser/html_page.h"
#include "platform/com/server_library.h"
#include "platform/com/site.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServiceHost = "quarvel.test";

std::string AnchorPage(int links) {
  std::string body;
  for (int i = 0; i < links; ++i)
    body += "see <a href=\"http://quarvel.test/files/f" + std::to_string(i) + "\">quarvel.test/files/f" +
            std::to_string(i) + "</a> and ";
  return "<html><head><title>anchors</title></head><body><p>" + body + "the end</p></body></html>";
}

std::string TextPage(int links) {
  std::string body;
  for (int i = 0; i < links; ++i) body += "see quarvel.test/files/f" + std::to_string(i) + " and ";
  return "<html><head><title>text</title></head><body><p>" + body + "the end</p></body></html>";
}

// The load runs on this thread alone, so its processor time is its cost even on a busy machine, where
// the wall time also counts the waits for a processor.
double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TLoad {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // this thread's processor time
  std::size_t groups = 0;
};

// One load of the page in a fresh browser window with the scanner attached.
TLoad Load(const TComServerLibrary& lib, const std::string& html) {
  auto browser = MakeComObject<TWebBrowser>();
  auto scanner = lib.CreateInstance<IObjectWithSite>(qv::ie::CLASS_Brenmor_IE_BHO);
  if (!scanner || Failed(scanner->SetSite(browser->Identity()))) {
    std::fprintf(stderr, "bench_page_scan: the page scanner did not attach\n");
    std::exit(2);
  }
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  browser->Navigate(html, "http://page.test/list.html");
  TLoad load{std::chrono::duration<double>(Clock::now() - start).count(), ThreadCpuSeconds() - cpuStart, 0};
  load.groups = browser->Host()
                    ->FindElements([](IHTMLElement& e) { return e.ClassName() == qv::ie::kMainSpanClass; })
                    .size();
  scanner->SetSite(nullptr);
  return load;
}

// The best wall time and the best processor time of `runs` loads.
TLoad Best(const TComServerLibrary& lib, const std::string& html, int runs) {
  TLoad best;
  for (int i = 0; i < runs; ++i) {
    const TLoad load = Load(lib, html);
    best.groups = load.groups;
    if (i == 0 || load.seconds < best.seconds) best.seconds = load.seconds;
    if (i == 0 || load.cpuSeconds < best.cpuSeconds) best.cpuSeconds = load.cpuSeconds;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // Folders of its own, so the run meets no user's options or running program.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_page_scan.XXXXXX";
  if (!::mkdtemp(base.data())) return 2;
  const std::string dir = base;
  ::mkdir((dir + "/home").c_str(), 0700);
  ::mkdir((dir + "/run").c_str(), 0700);
  ::setenv("QVM_HOME", (dir + "/home").c_str(), 1);
  ::setenv("QVM_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("QVM_REGISTRY", (dir + "/registry.db").c_str(), 1);
  ::setenv("QVM_WEB_HOST", kServiceHost, 1);

  int status = 0;
  {
    std::string error;
    auto lib = TComServerLibrary::Load(QVM_IE_LIBRARY, &error);
    if (!lib) {
      std::fprintf(stderr, "bench_page_scan: %s\n", error.c_str());
      return 2;
    }
    std::printf("%6s  %11s  %11s  %11s  %11s  %8s\n", "links", "anchors (s)", "text (s)", "anchors cpu", "text cpu",
                "text/anchors cpu");
    double ratio = 0;
    for (const int links : {2000, 8000, 16000}) {
      const TLoad anchors = Best(*lib, AnchorPage(links), runs);
      const TLoad text = Best(*lib, TextPage(links), runs);
      if (anchors.groups != static_cast<std::size_t>(links) || text.groups != static_cast<std::size_t>(links)) {
        std::fprintf(stderr, "bench_page_scan: %d links gave %zu groups as anchors and %zu as text\n", links,
                     anchors.groups, text.groups);
        status = 2;
      }
      ratio = text.cpuSeconds / anchors.cpuSeconds;
      std::printf("%6d  %11.3f  %11.3f  %11.3f  %11.3f  %8.2f\n", links, anchors.seconds, text.seconds,
                  anchors.cpuSeconds, text.cpuSeconds, ratio);
      std::fflush(stdout);
    }
    const bool met = ratio <= 1.0;
    std::printf("16000 text links %s than the same page of anchors (processor time ratio %.2f, target at most 1.00)\n",
                met ? "take no longer" : "take LONGER", ratio);
    if (!met && status == 0) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
