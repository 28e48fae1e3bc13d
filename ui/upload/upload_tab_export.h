// Export of uploaded files' links: plain links, forum code or blog markup, shown in a dialog or put
// straight on the clipboard. Only the identifiers and the service's web host reach the text.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QRadioButton;

namespace qv {

// One line per identifier: form 0 the link, 1 "[URL=link]link[/URL]", 2 "<a href="link">link</a>".
// Identifiers come from the service's pages; one holding anything but letters, digits, "-" and "_" is
// left out, so nothing can break out of the markup.
std::vector<std::string> RenderExportLines(const std::vector<std::string>& ids, int form);

class TExportUploadedDialog : public QDialog {
 public:
  explicit TExportUploadedDialog(QWidget* parent = nullptr);

  // Puts a text on the clipboard (the clipboard monitor's SetText); tests replace it.
  std::function<void(const std::string&)> CopyText;

  // Kind 0 shows the dialog; 1, 2, 3 copy the links, forum or blog form straight to the clipboard.
  void Execute(const std::vector<std::string>& ids, int kind);
  void SelectForm(int form);
  int Form() const { return form_; }
  std::string MemoText() const;
  void CopyToClipboard();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Render();
  std::vector<std::string> ids_;
  int form_ = 0;
  QPlainTextEdit* memo_ = nullptr;
  QRadioButton* radios_[3] = {};
};

}  // namespace qv
