// The program's error box, as the application object installs it behind ShowApplicationError (a refused
// start shows its reason there): its lines break only between words, so a path or a command it names
// stays whole on one line, and Ctrl+C copies the message exactly as the program wrote it.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <string>
#include <vector>

#include "support/qt_app.h"
#include "ui/common/error_display.h"
#include "ui/common/qt_text.h"
#include "ui/common/qv_application.h"

namespace qv {
namespace {

struct TShown {
  QString text;                // what the label holds
  int width = 0;               // the width it lays its lines out in
  std::vector<QString> lines;  // as laid out at that width
  Qt::TextFormat format = Qt::AutoText;
  Qt::TextInteractionFlags interaction;
  QString copied;  // the clipboard after Ctrl+C
};

// The label's lines, laid out as the label lays out its plain text: its font, its width, broken at the
// places Qt may break a line.
std::vector<QString> LinesOf(const QLabel& label) {
  QTextDocument document;
  document.setDefaultFont(label.font());
  document.setDocumentMargin(0);
  document.setPlainText(label.text());
  document.setTextWidth(label.contentsRect().width());
  document.documentLayout()->documentSize();  // lays the text out
  std::vector<QString> lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
      lines.push_back(block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()));
  }
  return lines;
}

// Shows `message` through the program's error display, reads the box while it is up and presses Ctrl+C
// in it, then closes it.
TShown ShowAndRead(const std::string& message) {
  TShown shown;
  QGuiApplication::clipboard()->clear();
  qvtest::WhenModal<QMessageBox>([&](QMessageBox* box) {
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) {
      ADD_FAILURE() << "the box has no text label";
    } else {
      shown.text = label->text();
      shown.width = label->contentsRect().width();
      shown.lines = LinesOf(*label);
      shown.format = label->textFormat();
      shown.interaction = label->textInteractionFlags();
    }
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(box, &copy);
    shown.copied = QGuiApplication::clipboard()->text();
    box->accept();
  });
  ShowApplicationError(message);
  return shown;
}

// Every word of `text` (split at blanks), without the joiners that the box adds.
std::vector<std::string> Words(const QString& text) {
  std::vector<std::string> words;
  for (const QString& word : QString(text).remove(QChar(0x2060)).split(u' ', Qt::SkipEmptyParts))
    words.push_back(S(word));
  return words;
}

class ErrorBox : public testing::Test {
 protected:
  static void SetUpTestSuite() { qvtest::OffscreenApp<TQvApplication>("ui_common_error_box_test"); }
};

TEST_F(ErrorBox, BreaksItsLinesOnlyBetweenWordsSoPathsAndCommandsStayWhole) {
  const std::string longPath = "/home/alice-with-a-long-name/.config/qv-manager-of-the-second-desktop/settings";
  const std::string cases[] = {
      // As the start shows it: the path used to break after its first "/".
      "QV Manager cannot use its data folder, so it does not start: folder /home/alice/.config/qv-manager is "
      "reached through /home/alice/.config, which may be written to by other users (mode 0775, group alice is "
      "not this user's alone); it is not used. Make it private with: chmod go-w '/home/alice/.config'",
      // A path longer than the box's usual width: the box grows instead of breaking it.
      "QV Manager cannot use its registry, so it does not start: file " + longPath +
          "/registry.db may be written to by other users (mode 0666); it is not used. Make it private with: "
          "chmod go-w '" +
          longPath + "/registry.db'",
      "folder /run/user/1000/qv-manager is reached through /run/user/1000, which belongs to user alice, not to "
      "this user (root); it is not used. Use a login shell (su - or sudo -H), or set QVM_RUNTIME_DIR to a "
      "folder of your own",
  };
  for (const std::string& message : cases) {
    SCOPED_TRACE(message);
    const TShown shown = ShowAndRead(message);
    ASSERT_FALSE(shown.lines.empty());
    std::vector<std::string> seen;
    for (const QString& line : shown.lines) {
      SCOPED_TRACE(S(line));
      // A line ends after a blank or at the end of the text, never inside a word.
      EXPECT_TRUE(&line == &shown.lines.back() || line.endsWith(u' '));
      for (const std::string& word : Words(line)) seen.push_back(word);
    }
    EXPECT_EQ(seen, Words(Q(message))) << "the words as shown differ from the message's";
  }
}

TEST_F(ErrorBox, CopiesTheMessageAsWrittenAndReadsNoMarkup) {
  const std::string message =
      "folder /tmp/<b>not bold</b>/qv-manager-of-alice may be written to by other users (mode 0777); it is "
      "not used. Make it private with: chmod go-w '/tmp/<b>not bold</b>/qv-manager-of-alice'";
  const TShown shown = ShowAndRead(message);
  EXPECT_EQ(S(shown.copied), message);
  EXPECT_EQ(shown.format, Qt::PlainText);
  EXPECT_EQ(S(QString(shown.text).remove(QChar(0x2060))), message);
  // What a selection would copy holds the joiners: the text is not selectable, Ctrl+C copies it.
  EXPECT_FALSE(shown.interaction & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

}  // namespace
}  // namespace qv
