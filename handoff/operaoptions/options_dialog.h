// The options dialog of qvmHelper_options: the sorted list of sites without the button with Add and
// Remove, when the button shows, and the corner it stands in. OK writes the options block when anything
// changed; Cancel and closing the window change nothing.
#pragma once

#include <QDialog>
#include <string>

#include "handoff/operaoptions/options_block.h"
#include "handoff/operaoptions/options_texts.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;

namespace qv::opera {

class TOptionsDialog : public QDialog {
 public:
  TOptionsDialog(const TOptionsTexts& texts, const TOperaOptions& options, std::string scriptPath,
                 QWidget* parent = nullptr);

  // What OK would store now (also used by the tests).
  std::string ListText() const;  // every entry in list order, each followed by one blank
  int Visibility() const;
  int Alignment() const;
  bool Changed() const { return changed_; }
  // True when OK wrote the script (false also when nothing had changed).
  bool Saved() const { return saved_; }

  void AddClicked();
  void RemoveClicked();
  void OkClicked();

 private:
  TOperaOptions read_;
  std::string path_;
  bool changed_ = false;
  bool saved_ = false;
  QListWidget* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QButtonGroup* visibility_ = nullptr;
  QCheckBox* notOnIgnored_ = nullptr;
  QButtonGroup* alignment_ = nullptr;
};

}  // namespace qv::opera
