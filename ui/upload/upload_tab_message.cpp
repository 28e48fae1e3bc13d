/*
 * Shows the upload error message with Continue and Abort buttons and returns which one the user
 * chose. A handler installed through SetQvMessageHandler replaces the dialog entirely.
 */
#include "ui/upload/upload_tab_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/core/texts.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

std::function<int(const std::string&)>& Handler() {
  // Created empty on first use, so the dialog is shown until a handler is installed.
  static std::function<int(const std::string&)> handler;
  return handler;
}

}  // namespace

TQvShowMessageDialog::TQvShowMessageDialog(const std::string& text, QWidget* parent) : QDialog(parent) {
  setObjectName("QvShowMessageDialog");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(Q(text), this);
  label->setObjectName("MessageLabel");
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  auto* cont = new QPushButton(tr("Continue"), this);
  cont->setObjectName("ContinueBtn");
  auto* abort = new QPushButton(tr("Abort"), this);
  abort->setObjectName("AbortBtn");
  row->addStretch(1);
  row->addWidget(cont);
  row->addWidget(abort);
  layout->addLayout(row);
  connect(cont, &QPushButton::clicked, this, [this] { done(mrContinue); });
  connect(abort, &QPushButton::clicked, this, [this] { done(mrAbort); });
}

void TQvShowMessageDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The title is set from the text table each time the dialog is shown.
  setWindowTitle(Q(Text("SError")));
}

int ShowQvMessage(const std::string& text) {
  if (Handler()) return Handler()(text);
  TQvShowMessageDialog dialog(text);
  const int result = dialog.exec();
  // Any result other than Continue, such as closing the window, counts as Abort.
  return result == mrContinue ? mrContinue : mrAbort;
}

void SetQvMessageHandler(std::function<int(const std::string&)> handler) { Handler() = std::move(handler); }

}  // namespace qv
