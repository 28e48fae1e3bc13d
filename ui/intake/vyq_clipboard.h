// The clipboard monitor: follows the desktop clipboard's changes (Qt's dataChanged, the clipboard
// proper, not the X11 selection) and reads its HTML and text for the link intake. The program's own
// copies (SetText) are remembered so that the monitor never takes them as new links.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "ui/intake/link_intake.h"

namespace qv {

// The text the program itself last put on the clipboard.
std::string& LastOwnClipboardText();

class TVyqClipboard : public QObject {
  Q_OBJECT
 public:
  // `changed` gets, for every change, whether the clipboard holds text or HTML (TMainForm.UpdateClipboard).
  explicit TVyqClipboard(std::function<void(bool hasTextOrHtml)> changed, QObject* parent = nullptr);
  ~TVyqClipboard() override;

  // HTML (up to its first NUL), text, and the address the HTML came from. False when the clipboard
  // holds neither, or only the program's own last copy.
  bool GetText(std::string& html, std::string& text, std::string& sourceUrl) const;
  std::optional<TClipboardText> Read() const;
  // Puts the trimmed text on the clipboard as plain text and remembers it as the program's own.
  void SetText(const std::string& text);
  void ClipboardChanged();

 private:
  std::function<void(bool)> changed_;
};

}  // namespace qv
