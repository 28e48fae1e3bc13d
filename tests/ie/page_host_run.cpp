/*
 * Runs the page host through a shell with popen. It writes the page into a fresh temporary folder,
 * quotes every argument, gathers standard output as lines and reads back the document the host
 * wrote with --out. Standard error is dropped. RunPageHost adds --plugin with the built library in
 * front of the given arguments.
 */
#include "page_host_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "support/test_env.h"

namespace qvtest {

namespace {
std::string Quote(const std::string& s) {
  std::string out = "'";
  // Each ' becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

bool TPageRun::Printed(const std::string& line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t TPageRun::Count(const std::string& text) const {
  std::size_t n = 0;
  // The search resumes after each match, so overlaps count once: "aa" in "aaa" gives 1.
  for (std::size_t p = html.find(text); p != std::string::npos; p = html.find(text, p + text.size())) ++n;
  return n;
}

TPageRun RunPageHost(const std::string& html, const std::vector<std::string>& args) {
  std::vector<std::string> all{"--plugin", QVM_IE_LIBRARY};
  all.insert(all.end(), args.begin(), args.end());
  return RunRegisteredPageHost(html, all);
}

TPageRun RunRegisteredPageHost(const std::string& html, const std::vector<std::string>& args) {
  const std::string dir = MakeTempDir("page");
  const std::string page = dir + "/page.html";
  const std::string out = dir + "/out.html";
  std::ofstream(page, std::ios::binary) << html;
  // timeout ends a hung host after 120 s, and the run then reports exit code 124.
  std::string command = "timeout 120 " + Quote(QVM_PAGE_HOST) + " --headless --out " + Quote(out);
  for (const auto& a : args) command += " " + Quote(a);
  command += " " + Quote(page) + " 2>/dev/null";
  TPageRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If popen fails, the result has exit code -1, no lines and an empty document.
  if (!pipe) return run;
  char buffer[4096];
  std::string text;
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const int status = ::pclose(pipe);
  // A host ended by a signal gives -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  // If the host wrote no output file, html stays empty.
  std::ifstream f(out, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  run.html = s.str();
  return run;
}

}  // namespace qvtest
