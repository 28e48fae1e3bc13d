/*
 * Runs a list of named start-up steps in order, with each step's failure kept apart from the
 * others. A step that throws is reported to a callback with its name and message and counted, and
 * the steps after it still run. A step with no function is neither run nor counted. An error
 * display that throws itself does not stop the start. An optional closing predicate, once true
 * after a step, skips every step that remains.
 */
#include "ui/app/start_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_env.h"

namespace qv {
namespace {

struct Failure {
  std::string step, message;
};

TEST(StartSteps, AStepThatThrowsDoesNotStopTheStepsAfterIt) {
  qvtest::UseFreshFolders();
  std::vector<std::string> ran;
  std::vector<Failure> failures;
  std::vector<TStartStep> steps = {
      {"profile", [&] { ran.push_back("profile"); throw std::runtime_error("Profile damaged"); }},
      {"proxy", [&] { ran.push_back("proxy"); }},
      {"not built yet", {}},
      {"login", [&] { ran.push_back("login"); throw 42; }},
      {"files", [&] { ran.push_back("files"); }},
  };
  // failed is 2: "profile" threw a standard exception with its text, and "login" threw a plain
  // int. The empty "not built yet" step appears neither in ran nor in failures.
  int failed = RunStartSteps(steps, [&](const std::string& s, const std::string& m) { failures.push_back({s, m}); });

  EXPECT_EQ(failed, 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"profile", "proxy", "login", "files"}));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].step, "profile");
  EXPECT_EQ(failures[0].message, "Profile damaged");
  EXPECT_EQ(failures[1].step, "login");
  // A thrown int carries no text, yet the reported message is still not empty.
  EXPECT_FALSE(failures[1].message.empty());
}

TEST(StartSteps, AnErrorDisplayThatThrowsDoesNotStopTheStart) {
  qvtest::UseFreshFolders();
  int after = 0;
  std::vector<TStartStep> steps = {
      {"a", [] { throw std::runtime_error("first"); }},
      {"b", [&] { ++after; }},
  };
  // The display throws on the failure of "a", yet "b" still runs.
  RunStartSteps(steps, [](const std::string&, const std::string&) { throw std::runtime_error("display"); });
  EXPECT_EQ(after, 1);
}

TEST(StartSteps, ClosingSkipsTheRemainingSteps) {
  qvtest::UseFreshFolders();
  bool closing = false;
  std::vector<std::string> ran;
  std::vector<TStartStep> steps = {
      {"a", [&] { ran.push_back("a"); }},
      {"b", [&] { ran.push_back("b"); closing = true; }},
      {"c", [&] { ran.push_back("c"); }},
  };
  // No display is given. The predicate becomes true inside "b", so "c" is skipped even though "b"
  // itself succeeded.
  RunStartSteps(steps, {}, [&] { return closing; });
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace qv
