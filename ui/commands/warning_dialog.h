// The warnings list (damaged archives found by the archive test), and the clear-links dialog.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "engine/core/format.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace qv {

struct TWarningData {
  std::string Text;
  std::string Link;  // a file path; may be empty
};

class TWarningDialog : public QDialog {
 public:
  explicit TWarningDialog(QWidget* parent = nullptr);

  void AddWarning(const std::string& text, const std::string& link);
  void AddWarningFmt(const std::string& format, const FormatArgs& args, const std::string& link);
  bool HasWarnings() const { return !rows_.empty(); }
  void ShowWarnings();
  void Clear();
  const std::vector<TWarningData>& Rows() const { return rows_; }
  QTreeWidget* List() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<TWarningData> rows_;
  QTreeWidget* list_ = nullptr;
  QPushButton* clearBtn_ = nullptr;
  QPushButton* closeBtn_ = nullptr;
};

// Adds the four rows of a damaged archive ("The RAR archive CRC fail:", the name, the folder, an
// empty separator); nothing for any other result.
void AddArchiveWarnings(TWarningDialog& dialog, int result, const std::string& file);

class TClearLinksDialog : public QDialog {
 public:
  explicit TClearLinksDialog(QWidget* parent = nullptr);
  // -1 on Cancel, else the bit set 1 invalid, 2 errors, 4 finished whose file is gone, 8 all finished.
  // The boxes keep their state between uses.
  int Execute();
  QCheckBox* InvalidCheck() const { return invalid_; }
  QCheckBox* ErrorCheck() const { return error_; }
  QCheckBox* DeletedCheck() const { return deleted_; }
  QCheckBox* AcceptedCheck() const { return accepted_; }
  int Bits() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCheckBox* invalid_ = nullptr;
  QCheckBox* error_ = nullptr;
  QCheckBox* deleted_ = nullptr;
  QCheckBox* accepted_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
