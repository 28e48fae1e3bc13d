// The program's command line as the start-up reads it.
#pragma once

#include <string>
#include <vector>

namespace qv {

// What `qv-manager --help` (or -h) prints to standard output before it ends, without starting anything.
extern const char* const kProgramUsage;

// The parameters after the program name, as given.
std::vector<std::string> ProgramParams(int argc, char** argv);

// True when some parameter is exactly "-minimize" (case-sensitive, whole parameter): the main window
// then starts hidden.
bool HasMinimizeSwitch(const std::vector<std::string>& params);

// The files named on the first instance's command line: every parameter that is not empty and does not
// begin with '-', in order.
std::vector<std::string> CommandLineFiles(const std::vector<std::string>& params);

}  // namespace qv
