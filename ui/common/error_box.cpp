/*
 * Builds the critical message box for errors and the word-joining it shows. JoinWords inserts
 * joiners at in-word line breaks, and TErrorBox shows the joined text while copying the original
 * on Ctrl+C.
 */
#include "ui/common/error_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBoundaryFinder>

#include "ui/common/application_title.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

constexpr char16_t kWordJoiner = u'\u2060';

class TErrorBox : public QMessageBox {
 public:
  explicit TErrorBox(const std::string& message) : message_(Q(message)) {
    setIcon(QMessageBox::Critical);
    setWindowTitle(Q(ApplicationTitle()));
    setTextFormat(Qt::PlainText);
    setText(JoinWords(message_));
    setStandardButtons(QMessageBox::Ok);
    // Without selection the joiners cannot be copied out of the label.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
      label->setTextInteractionFlags(Qt::NoTextInteraction);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      // Copies the text as given, without joiners.
      QGuiApplication::clipboard()->setText(message_);
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

 private:
  QString message_;
};

}  // namespace

QString JoinWords(const QString& text) {
  QString joined;
  // Leaves room for about one joiner per four characters.
  joined.reserve(text.size() + text.size() / 4);
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype from = 0;
  // Boundaries at the start and at the end are skipped; the remaining tail is appended after the
  // loop.
  for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
    joined += QStringView(text).mid(from, at - from);
    // A break that follows a blank is a break between words and is left open.
    if (!text.at(at - 1).isSpace()) joined += QChar(kWordJoiner);
    from = at;
  }
  joined += QStringView(text).mid(from);
  return joined;
}

std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message) { return std::make_unique<TErrorBox>(message); }

}  // namespace qv
