// Running a built program the way a person or a script runs it: its own process, a working folder,
// extra environment, standard output and error collected, and a time limit after which it is killed
// (the run then says so instead of hanging the test).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

struct TRunOptions {
  std::string workDir;                                     // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;    // set (an empty value unsets)
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  std::string input;                                       // standard input (then closed)
};

struct TProgramRun {
  int exitCode = -1;     // the exit code; 128 + the signal when a signal ended it
  bool timedOut = false;  // killed at the time limit
  std::string out;
  std::string err;
};

// argv[0] is the program's path.
TProgramRun RunProgram(const std::vector<std::string>& argv, const TRunOptions& options = {});

// `text` as one word of a shell command line, whatever it holds (a checkout's path may hold blanks).
std::string ShellQuote(const std::string& text);

}  // namespace qvtest
