// The page host on the worst shapes a page of the largest size a host accepts can take, each also behind
// every form of comment, markup declaration and processing instruction a page can open with: each load
// runs in a child process, which parses the page and runs the page-scanner component on it as a
// browser's document-complete does; the table gives the child's processor time and peak memory, and
// whether the page's link came through.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_helpers.h"
#include "ie/ie_ids.h"
#include "platform/browser/html_page.h"
#include "platform/browser/page_charset.h"
#include "platform/com/server_library.h"
#include "platform/com/site.h"

using namespace platform;

namespace {

// The host the service links name; it reaches the scanner through QVM_WEB_HOST.
constexpr const char* kServiceHost = "quarvel.test";
// Most shapes end with this one link, after their bulk, so finding its group shows the scanner got
// through to the end of the page.
constexpr const char* kLink = "http://quarvel.test/files/last1";
// Time each child gets before SIGALRM ends it; --limit replaces it.
constexpr int kDefaultLimitSeconds = 300;

// name is what the command line selects and the table prints; what describes the shape and is not
// printed.
struct TShape {
  const char* name;
  const char* what;
  // The page of about `size` bytes, and how many link groups the scanner must put in.
  std::function<std::string(std::size_t size, std::size_t& links)> make;
};

// `head`, then `unit(i)` for i = 0, 1, ... as long as `tail` still fits within `size` bytes, then `tail`;
// `units` receives how many went in.
std::string Fill(std::size_t size, const std::string& head, const std::function<std::string(std::size_t)>& unit,
                 const std::string& tail, std::size_t* units = nullptr) {
  // The loop stops at the first unit that would leave no room for tail. For example, size 20, a
  // 10-byte head, 2-byte units and a 5-byte tail take 2 units and give 19 bytes: a third unit
  // would make 21. A head and tail longer than size together still come back whole, with no units.
  std::string page = head;
  // The page grows to at most size bytes, so one reservation covers every append.
  page.reserve(size);
  std::size_t i = 0;
  for (;; ++i) {
    const std::string next = unit(i);
    if (page.size() + next.size() + tail.size() > size) break;
    page += next;
  }
  // i is the index of the unit that did not fit, which equals the count of units that went in.
  if (units) *units = i;
  return page + tail;
}

// What the page opens with, just inside its body: nothing, or one of the forms a browser reads as a
// comment (each ends before the shape begins).
struct TPrefix {
  // What --prefix matches and the table prints; "-" is the row with no prefix.
  const char* name;
  std::string text;
};
// Built once on the first call and shared by every later call.
const std::vector<TPrefix>& Prefixes() {
  static const std::vector<TPrefix> prefixes = {
      {"-", ""},
      {"--!>", "<!-- x --!>"},
      {"<!-->", "<!-->"},
      {"<!--->", "<!--->"},
      {"<!x>", "<!x>"},
      {"<![CDATA[", "<![CDATA[ x ]]>"},
      {"<?x>", "<?x y>"},
      {"<?\xC3\xA9", "<?\xC3\xA9 <script>"},  // a target libxml2 reads, over a start tag a browser never sees
  };
  return prefixes;
}

// The shape's page of `size` bytes in all with `prefix` just after its <body>.
std::string WithPrefix(const TShape& shape, std::size_t size, const std::string& prefix, std::size_t& links) {
  // The shape is built smaller by the prefix's length, so the page with the prefix stays within
  // size. The prefix goes just after the first "<body>" (6 characters). A page without one gets no
  // prefix.
  std::string page = shape.make(size - prefix.size(), links);
  const std::size_t body = page.find("<body>");
  if (body != std::string::npos) page.insert(body + 6, prefix);
  return page;
}

// The i-th piece of a long name: 100 name characters of its own, as libxml2 reads a name 100 at a time.
std::string NamePiece(std::size_t i) {
  // The index comes first and 'x' pads the piece to 100 characters. For example, 7 gives "p7" and
  // then 98 'x'. The index keeps every piece distinct.
  std::string piece = "p" + std::to_string(i);
  piece.resize(100, 'x');
  return piece;
}

// The tail of most shapes: the one counted link, then the page's end tags.
const std::string kEndLink = std::string("<a href=\"") + kLink + "\">last</a></body></html>";

// Each make sets links to the groups the scanner must add. Shapes of many service links take it
// from Fill's unit count; the others expect 1, for the link in their tail.
const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"attributes", "one anchor of distinct attributes, its address last",
       [](std::size_t size, std::size_t& links) {
         // The address sits in the tail, after every generated attribute.
         links = 1;
         return Fill(
             size, "<html><body><a", [](std::size_t i) { return " a" + std::to_string(i) + "=1"; },
             std::string(" href=\"") + kLink + "\">x</a></body></html>");
       }},
      {"attribute name", "one anchor of one attribute whose name runs on in distinct 100-character pieces",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // The pieces follow one another with no blank, so they make up a single name, ended by
         // the href in the tail.
         return Fill(size, "<html><body><a ", NamePiece, std::string(" href=\"") + kLink + "\">x</a></body></html>");
       }},
      {"element name", "one element whose name runs on in distinct 100-character pieces",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // The element's name runs through every piece; ">x</b>" then closes it, before the end
         // link.
         return Fill(size, "<html><body><b", NamePiece, ">x</b>" + kEndLink);
       }},
      {"text links", "plain-text service links in one paragraph",
       [](std::size_t size, std::size_t& links) {
         // One service link per unit, so the unit count is the number of groups expected.
         return Fill(
             size, "<html><body><p>",
             [](std::size_t i) { return "see quarvel.test/files/f" + std::to_string(i) + " and "; },
             "</p></body></html>", &links);
       }},
      {"anchors", "service links written as anchors",
       [](std::size_t size, std::size_t& links) {
         return Fill(
             size, "<html><body><p>",
             [](std::size_t i) {
               // Each anchor already carries its address, so the scanner has only anchors to swap
               // out.
               return "<a href=\"http://quarvel.test/files/f" + std::to_string(i) + "\">f" + std::to_string(i) +
                      "</a> ";
             },
             "</p></body></html>", &links);
       }},
      {"depth", "elements left open, then end tags looked for through all of them",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // The first half of the page opens <div> elements with no tail. The second Fill continues
         // from that page with </i> end tags, up to the full size.
         std::string page = Fill(
             size / 2, "<html><body><i>", [](std::size_t) { return std::string("<div>"); }, "");
         return Fill(
             size, page, [](std::size_t) { return std::string("</i>"); }, kEndLink);
       }},
      {"nesting", "elements left open",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Every <div> stays open up to the end link.
         return Fill(
             size, "<html><body>", [](std::size_t) { return std::string("<div>"); }, kEndLink);
       }},
      {"attribute value", "one attribute value the size of the page",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Units of 64 'v' grow one quoted value to nearly the whole page, closed in the tail.
         return Fill(
             size, "<html><body><p title=\"", [](std::size_t) { return std::string(64, 'v'); }, "\">x</p>" + kEndLink);
       }},
      {"comments", "comments between blanks",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         return Fill(
             size, "<html><body>", [](std::size_t) { return std::string("<!--c--> "); }, kEndLink);
       }},
      {"entities", "character references",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Each unit holds one named, one numeric and one unknown character reference.
         return Fill(
             size, "<html><body><p>", [](std::size_t) { return std::string("&amp;&#65;&nope;"); }, "</p>" + kEndLink);
       }},
      {"paragraphs", "paragraphs left open, each closing the one before",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         return Fill(
             size, "<html><body>", [](std::size_t) { return std::string("<p>x"); }, kEndLink);
       }},
      {"element names", "elements of distinct names, left open",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Each unit opens an element of a new name, none of them closed.
         return Fill(
             size, "<html><body>", [](std::size_t i) { return "<e" + std::to_string(i) + ">"; }, kEndLink);
       }},
      {"attribute names", "elements of one attribute each, of distinct names",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Each unit is a <b> start tag with an attribute of a new name.
         return Fill(
             size, "<html><body>", [](std::size_t i) { return "<b x" + std::to_string(i) + "=1>"; }, kEndLink);
       }},
      {"closed names", "elements of distinct names, each closed by its end tag",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         return Fill(
             size, "<html><body>",
             [](std::size_t i) { return "<e" + std::to_string(i) + "></e" + std::to_string(i) + ">"; }, kEndLink);
       }},
      {"stray end names", "end tags of distinct names that nothing opened",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // None of these names is opened anywhere on the page.
         return Fill(
             size, "<html><body>", [](std::size_t i) { return "</e" + std::to_string(i) + ">"; }, kEndLink);
       }},
      {"entity names", "character references of distinct unknown names",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Each reference has a name of its own, none of them a known one.
         return Fill(
             size, "<html><body><p>", [](std::size_t i) { return "&e" + std::to_string(i) + ";"; }, "</p>" + kEndLink);
       }},
      {"id values", "elements of distinct ids, each closed",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         return Fill(
             size, "<html><body>", [](std::size_t i) { return "<i id=x" + std::to_string(i) + "></i>"; }, kEndLink);
       }},
      {"underscore tags", "a '<' before '_' and distinct names, text to a browser",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // Each unit is a '<' followed by '_' and a numbered name.
         return Fill(
             size, "<html><body><p>", [](std::size_t i) { return "<_" + std::to_string(i) + ">"; }, "</p>" + kEndLink);
       }},
      {"held-back ends", "end tags of an element held open under a table and a nest of fonts",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         std::string head = "<html><body><b><table>";
         // The <b> stays open under the table and 253 <font> elements, and every unit after them
         // is a </b>.
         for (int i = 0; i < 253; ++i) head += "<font>";
         return Fill(
             size, head, [](std::size_t) { return std::string("</b>"); }, kEndLink);
       }},
      {"empty values", "elements whose last attribute has an empty value, then end tags of nothing open",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         // As in depth: the first half is start tags, and the rest is end tags for an element that
         // is never opened.
         std::string page = Fill(
             size / 2, "<html><body>", [](std::size_t) { return std::string("<div y=>"); }, "");
         return Fill(
             size, page, [](std::size_t) { return std::string("</span>"); }, kEndLink);
       }},
      {"blank values", "the same with a blank after the empty value",
       [](std::size_t size, std::size_t& links) {
         links = 1;
         std::string page = Fill(
             size / 2, "<html><body>", [](std::size_t) { return std::string("<div y= >"); }, "");
         return Fill(
             size, page, [](std::size_t) { return std::string("</span>"); }, kEndLink);
       }},
  };
  return shapes;
}

// Processor time of the calling thread alone, taken from CLOCK_THREAD_CPUTIME_ID.
double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// In the child: builds the page, loads it in a fresh browser window with the scanner attached, and
// checks the groups. 0 when the page came through whole.
int LoadInChild(const TShape& shape, const TPrefix& prefix, std::size_t size, const std::string& resultFile) {
  // Building the page here puts its memory in the child's peak resident set, which the parent
  // reports.
  std::size_t links = 0;
  const std::string html = WithPrefix(shape, size, prefix.text, links);
  std::string error;
  auto lib = TComServerLibrary::Load(QVM_IE_LIBRARY, &error);
  if (!lib) {
    std::fprintf(stderr, "bench_page_shapes: %s\n", error.c_str());
    return 2;
  }
  auto browser = MakeComObject<TWebBrowser>();
  auto scanner = lib->CreateInstance<IObjectWithSite>(qv::ie::CLASS_Brenmor_IE_BHO);
  // Exit 2 marks a setup failure, as against 1 for lost links; the parent only checks for 0.
  if (!scanner || Failed(scanner->SetSite(browser->Identity()))) return 2;
  // Only Navigate is timed; loading the library and attaching the scanner come before the clock
  // starts.
  const double start = ThreadCpuSeconds();
  browser->Navigate(html, "http://page.test/list.html");
  const double cpu = ThreadCpuSeconds() - start;
  const std::size_t groups =
      browser->Host()->FindElements([](IHTMLElement& e) { return e.ClassName() == qv::ie::kMainSpanClass; }).size();
  // Writes processor seconds, groups found, groups expected and page bytes for the parent to read.
  // A file that cannot be opened leaves the row shown as unfinished.
  if (FILE* f = std::fopen(resultFile.c_str(), "w")) {
    std::fprintf(f, "%.3f %zu %zu %zu\n", cpu, groups, links, html.size());
    std::fclose(f);
  }
  scanner->SetSite(nullptr);
  // Exits 0 only when the groups found equal the groups expected.
  return groups == links ? 0 : 1;
}

}  // namespace

// bench_page_shapes [--limit=SECONDS] [--prefix=NAME]... [MiB] [shape...]
int main(int argc, char** argv) {
  int limitSeconds = kDefaultLimitSeconds;
  std::vector<std::string> onlyPrefixes;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // rfind at position 0 tests for a prefix. A --limit below 1, or one that is not a number,
    // becomes 1.
    if (arg.rfind("--limit=", 0) == 0)
      limitSeconds = std::max(1, std::atoi(arg.c_str() + 8));
    else if (arg.rfind("--prefix=", 0) == 0)
      onlyPrefixes.push_back(arg.substr(9));
    else
      positional.push_back(arg);
  }
  // The first positional argument is always the size in MiB. atoi gives 0 for text that is not a
  // number, and max raises that to 1; the default is 16.
  const std::size_t mib =
      positional.empty() ? 16 : static_cast<std::size_t>(std::max(1, std::atoi(positional.front().c_str())));
  // Capped at the largest page a host accepts. For example, 16 MiB gives 16777216 bytes unless the
  // cap is lower.
  const std::size_t size = std::min(mib << 20, kMaxHtmlPageBytes);
  // Every positional argument after the size names a shape; min keeps an empty list from starting
  // past its end.
  const std::vector<std::string> only(positional.begin() + std::min<std::size_t>(positional.size(), 1),
                                      positional.end());

  // Folders of its own, so the run meets no user's options or running program.
  char base[] = "/tmp/bench_page_shapes.XXXXXX";
  // mkdtemp replaces the XXXXXX in base in place, which is why base is a writable array.
  if (!::mkdtemp(base)) return 2;
  const std::string dir = base;
  ::mkdir((dir + "/home").c_str(), 0700);
  ::mkdir((dir + "/run").c_str(), 0700);
  ::setenv("QVM_HOME", (dir + "/home").c_str(), 1);
  ::setenv("QVM_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("QVM_REGISTRY", (dir + "/registry.db").c_str(), 1);
  ::setenv("QVM_WEB_HOST", kServiceHost, 1);

  std::printf("%-16s %-10s %9s %10s %12s %14s  %s\n", "shape", "prefix", "page MiB", "cpu (s)", "peak MiB",
              "peak per byte", "links");
  int status = 0;
  for (const auto& shape : Shapes()) {
    // With no shape names given, every shape runs.
    if (!only.empty() && std::find(only.begin(), only.end(), shape.name) == only.end()) continue;
    for (const auto& prefix : Prefixes()) {
      if (!onlyPrefixes.empty() &&
          std::find(onlyPrefixes.begin(), onlyPrefixes.end(), prefix.name) == onlyPrefixes.end())
        continue;
      // Each child writes to the same file, which is removed first. A child that dies before
      // writing then leaves no file, instead of the previous row's numbers.
      const std::string resultFile = dir + "/result";
      std::remove(resultFile.c_str());
      // One child per shape and prefix, ended by SIGALRM after limitSeconds.
      const auto run = qvbench::RunChild([&] { return LoadInChild(shape, prefix, size, resultFile); }, limitSeconds);
      double cpu = 0;
      std::size_t groups = 0, links = 0, bytes = size;
      bool finished = false;
      if (FILE* f = std::fopen(resultFile.c_str(), "r")) {
        // A row counts as finished only when all four numbers were read.
        finished = std::fscanf(f, "%lf %zu %zu %zu", &cpu, &groups, &links, &bytes) == 4;
        std::fclose(f);
      }
      // The peak resident set arrives in KiB; dividing by 1024 gives MiB.
      const double peakMiB = static_cast<double>(run.MaxRssKiB) / 1024.0;
      if (finished) {
        // Peak per byte divides peak resident bytes by page bytes: a 64 MiB peak on a 16 MiB page
        // gives 4.0. LINKS LOST marks a child that wrote its numbers but did not exit 0.
        std::printf("%-16s %-10s %9.1f %10.2f %12.0f %14.1f  %zu of %zu%s\n", shape.name, prefix.name,
                    bytes / 1048576.0, cpu, peakMiB, run.MaxRssKiB * 1024.0 / static_cast<double>(bytes), groups, links,
                    run.Ok ? "" : "  LINKS LOST");
      } else {
        // Printed for any child that left no complete result, whether the alarm ended it or it
        // exited early.
        std::printf("%-16s %-10s %9.1f %10s %12.0f %14s  (did not finish within %d s)\n", shape.name, prefix.name,
                    size / 1048576.0, "-", peakMiB, "-", limitSeconds);
      }
      std::fflush(stdout);
      // Any child that does not exit 0 makes the whole run return 1, while the remaining rows
      // still run.
      if (!run.Ok) status = 1;
    }
  }
  // Removes the folders the run made, the result file among them.
  std::filesystem::remove_all(dir);
  return status;
}
