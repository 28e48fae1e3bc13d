// Modal dialogs in tests. A dialog's modal loop blocks the test until someone closes it, so:
// - every hook that answers a dialog has a time limit and fails the test, naming the dialog it waited
//   for, when the dialog never came up;
// - a dialog that stays modal longer than the limit with nobody answering it is closed, and the test
//   fails naming it;
// - a dialog still showing when a test ends is closed, and the test fails naming it; a hook that was
//   never used fails it too.
// MakeOffscreenApp starts the guard, so every test program that shows widgets has it.
#pragma once

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cxxabi.h>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "support/wait_limit.h"

namespace qvtest {

// Starts watching the modal dialogs of `app` (once per application object).
void GuardDialogs(QApplication& app);
// How long a modal dialog may stay open unanswered (kWaitLimit unless a test of the guard changes it);
// returns the previous value.
std::chrono::milliseconds SetUnansweredDialogLimit(std::chrono::milliseconds limit);

// The dialog's class, object name and title, to name it in a failure.
std::string DescribeDialog(const QWidget& dialog);

// Closes every dialog still showing and drops the hooks never used, failing the running test for each.
// The guard calls it when a test ends; fixtures whose windows own dialogs call it before they destroy
// them.
void CloseLeftDialogs();

// Calls `act` once, from inside the dialog's modal loop, on the first modal widget that `match`
// accepts. Fails the running test naming `what` when none came up within `limit`.
void WhenModalWidget(std::string what, std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act,
                     std::chrono::milliseconds limit = kWaitLimit);

// The readable name of a type, for failures.
template <class T>
std::string TypeName() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && name ? name.get() : typeid(T).name();
}

// Calls `act` once on the first modal dialog of type T that comes up within `limit`.
template <class T>
void WhenModal(std::function<void(T*)> act, std::chrono::milliseconds limit = kWaitLimit) {
  WhenModalWidget(
      "the modal dialog " + TypeName<T>(), [](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; },
      [act = std::move(act)](QWidget* w) { act(dynamic_cast<T*>(w)); }, limit);
}

// Calls `act` once `dialog` shows (from inside its modal loop), within `limit`.
void WhenShown(QWidget& dialog, std::function<void()> act, std::chrono::milliseconds limit = kWaitLimit);

}  // namespace qvtest
