// Runs the steps of the deferred start-up, each in its own guard: a step that throws is reported and
// the start goes on with the next one, so one damaged piece (a bad profile, a missing language file)
// never keeps the program from coming up.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

struct TStartStep {
  std::string Name;             // for the log
  std::function<void()> Run;    // empty: the step has nothing to do (yet)
};

// Receives the step's name and the text of the error it raised.
using TStepErrorSink = std::function<void(const std::string& step, const std::string& message)>;

// Runs every step in order and returns how many failed. `stop` is asked before each step; when it
// answers true the remaining steps are skipped (the program is closing).
int RunStartSteps(const std::vector<TStartStep>& steps, const TStepErrorSink& onError,
                  const std::function<bool()>& stop = {});

}  // namespace qv
