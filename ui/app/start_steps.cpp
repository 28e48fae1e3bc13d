#include "ui/app/start_steps.h"

#include <exception>

namespace qv {

int RunStartSteps(const std::vector<TStartStep>& steps, const TStepErrorSink& onError,
                  const std::function<bool()>& stop) {
  int failed = 0;
  for (const auto& step : steps) {
    if (stop && stop()) break;
    if (!step.Run) continue;
    std::string message;
    bool threw = false;
    try {
      step.Run();
    } catch (const std::exception& e) {
      threw = true;
      message = e.what();
    } catch (...) {
      threw = true;
      message = "Unknown error";
    }
    if (!threw) continue;
    ++failed;
    if (!onError) continue;
    // The sink shows a message box; its own failure must not end the start either.
    try {
      onError(step.Name, message);
    } catch (...) {
    }
  }
  return failed;
}

}  // namespace qv
