// Switching the interface language: the built-in English texts, applying a language file to the text
// table and to every form, and the language toolbar of the main window with its six slots.
#pragma once

#include <QObject>
#include <QPixmap>
#include <array>
#include <functional>
#include <string>

#include "engine/core/language_file.h"

class QToolBar;
class QWidget;

namespace qv {

// Every text and every form key back to the built-in English defaults, on `root` and the forms below it.
void LoadDefaultStrings(QWidget* root);

struct TLangInfo {
  std::string Name;      // empty: a free slot
  std::string FileName;  // full path of the language file
};

// The language toolbar: one button per filled slot, pressed for the language applied last.
class TLangPanel : public QObject {
  Q_OBJECT
 public:
  explicit TLangPanel(QWidget* root);

  // Fills the slots from the "*.lang" files of `folder` (sorted by name; a later file takes a slot
  // from an earlier one) and makes their buttons on `toolBar`, left to right by slot.
  void BuildButtons(QToolBar* toolBar, const std::filesystem::path& folder);
  // Presses the button of a slot and releases the others (-1 or an empty slot: none pressed).
  void MarkLanguageButton(int slot);
  int MarkedSlot() const;
  const std::array<TLangInfo, kLanguageSlots>& Slots() const { return slots_; }

  // Resets to the defaults, applies one file to the texts and the forms, marks its slot and records the
  // path in the registry. Returns what was read.
  TLanguageFile ApplyLanguageFile(const std::filesystem::path& path);

  // A language button was clicked (slot): the owner stores the setting and refreshes what the forms
  // compose from texts.
  std::function<void(int slot, const std::string& path)> OnButtonClick;

  static QPixmap FlagImage(int slot);

 private:
  QWidget* root_;
  QToolBar* toolBar_ = nullptr;
  std::array<TLangInfo, kLanguageSlots> slots_{};
};

}  // namespace qv
