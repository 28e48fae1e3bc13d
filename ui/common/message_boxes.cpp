/*
 * Every box is logged, then answered by the test handler if one is set, else by the installed
 * display, else as a closed box. A Yes/No question with neither installed gives mbNo.
 */
#include "ui/common/message_boxes.h"

#include "engine/log/log.h"

namespace qv {
namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

TMessageBoxDisplay& Display() {
  static TMessageBoxDisplay display;
  return display;
}

}  // namespace

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

void SetMessageBoxDisplay(TMessageBoxDisplay display) { Display() = std::move(display); }

int MessageBox(QWidget* parent, TBoxIcon icon, const std::string& text, int buttons) {
  Log(LOG_SYS, "MessageBox", text);
  if (Handler()) return Handler()(icon, text, buttons);
  if (Display()) return Display()(parent, icon, text, buttons);
  return ClosedBoxAnswer(buttons);
}

}  // namespace qv
