// The program's standard message boxes (information, warning, error, question) with texts from the
// language table. Every box of the queue commands, the account dialogs and the timer goes through
// here, so that tests answer them instead of a person. Free of Qt: the application object installs
// the boxes a person sees (TQvApplication).
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace qv {

enum class TBoxIcon { Information, Warning, Error, Question };

// Buttons as a bit set; the answer is one of them.
enum TBoxButton : int { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8, mbRetry = 16 };

// Shows a modal box and returns the pressed button (mbCancel or mbNo when it was closed otherwise).
int MessageBox(QWidget* parent, TBoxIcon icon, const std::string& text, int buttons);

// A box with one OK button.
inline void InfoBox(QWidget* parent, const std::string& text) { MessageBox(parent, TBoxIcon::Information, text, mbOK); }
inline void WarningBox(QWidget* parent, const std::string& text) { MessageBox(parent, TBoxIcon::Warning, text, mbOK); }
inline void ErrorBox(QWidget* parent, const std::string& text) { MessageBox(parent, TBoxIcon::Error, text, mbOK); }
// Yes/No question; true for Yes.
inline bool ConfirmBox(QWidget* parent, const std::string& text) {
  return MessageBox(parent, TBoxIcon::Question, text, mbYes | mbNo) == mbYes;
}

// The answer of a box with these buttons that was closed without pressing one.
inline int ClosedBoxAnswer(int buttons) { return (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : mbOK; }

// Replaces the boxes (tests): the handler sees the icon, the text and the buttons and answers. An
// empty handler restores the real boxes.
using TMessageBoxHandler = std::function<int(TBoxIcon icon, const std::string& text, int buttons)>;
void SetMessageBoxHandler(TMessageBoxHandler handler);

// The boxes a person sees, installed by the application object. Without them (and without a
// handler) a box is only logged and answered as if it were closed.
using TMessageBoxDisplay = std::function<int(QWidget* parent, TBoxIcon icon, const std::string& text, int buttons)>;
void SetMessageBoxDisplay(TMessageBoxDisplay display);

}  // namespace qv
