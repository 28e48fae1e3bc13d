// The Add URL dialog: one link in a single-line edit, or many in a memo; the view the user picks stays
// for the rest of the run.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class TAddUrlsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAddUrlsForm(QWidget* parent = nullptr);

  // Shows the dialog modally; on OK fills `lines` with what the user typed (the memo's lines, or the
  // edit's one text) and returns true.
  bool Execute(std::vector<std::string>& lines);
  bool IsMultiView() const { return multi_; }
  void SetMultiView(bool multi);

  QLineEdit* Url = nullptr;
  QPlainTextEdit* Urls = nullptr;
  QPushButton* MultiView = nullptr;
  QPushButton* SingleView = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;

 private:
  void LayOut();
  bool multi_ = false;
};

}  // namespace qv
