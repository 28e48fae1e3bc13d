// Running qv-page-host as a person's browser would run the component: on a page file, with actions, and
// reading what it printed and the document it wrote.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

struct TPageRun {
  int exitCode = -1;
  std::vector<std::string> lines;  // what the host printed, line by line
  std::string html;                // the decorated document
  bool Printed(const std::string& line) const;
  std::size_t Count(const std::string& text) const;  // occurrences of `text` in the document
};

// Writes `html` to a fresh file and runs the host on it headless with `args` before the page. The host
// is given the built component as its --plugin, so the run does not depend on the registry.
TPageRun RunPageHost(const std::string& html, const std::vector<std::string>& args = {});
// The same, without --plugin: the host loads what the registry says is registered for it, as a
// browser does.
TPageRun RunRegisteredPageHost(const std::string& html, const std::vector<std::string>& args = {});

}  // namespace qvtest
