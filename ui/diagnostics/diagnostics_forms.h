// The three diagnostics windows: the HTTP trace window (TVerboseForm), the log window (TLogForm) with
// its filter dialog (TLogFilterForm) and the error-log window (TErrorLogForm). Each is made once, stays
// hidden until shown and keeps its list for the whole run; records arrive as posted window messages,
// so no worker ever waits for these windows.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/diagnostics/diagnostics_lists.h"

class QAbstractItemModel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace qv {

class TMessageWindow;
class TRowsModel;

// Asks for a file to write (filter, default extension); nullopt when cancelled. Replaceable in tests.
using TAskSavePath = std::function<std::optional<std::string>(QWidget* parent, const QString& filter,
                                                              const QString& defaultSuffix)>;
std::optional<std::string> AskSavePathWithDialog(QWidget* parent, const QString& filter, const QString& suffix);
// The same for a file that is added to: no question about replacing an existing one.
std::optional<std::string> AskAppendPathWithDialog(QWidget* parent, const QString& filter, const QString& suffix);

class TVerboseForm : public QWidget {
 public:
  explicit TVerboseForm(QWidget* parent = nullptr);
  ~TVerboseForm() override;

  // The window the trace records are posted to.
  platform::HWND Handle() const;
  TTraceList& Traces() { return traces_; }
  QTreeView* List() const { return list_; }
  QPlainTextEdit* ExData() const { return exData_; }
  QPushButton* FieldButton(TTraceField field) const { return fieldButtons_[field]; }
  void ShowTrace();
  void SaveClick();
  // The whole export: traces, then the log's and the error log's lines.
  void ExportAllClick();
  std::function<std::string()> ExportAllText;
  TAskSavePath AskSavePath = AskSavePathWithDialog;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TraceMessage(unsigned message, std::unique_ptr<TMessageArg> arg);
  TTraceField PressedField() const;

  TTraceList traces_;
  std::unique_ptr<TMessageWindow> window_;
  TRowsModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
  QPlainTextEdit* exData_ = nullptr;
  std::array<QPushButton*, 5> fieldButtons_{};
};

class TLogFilterForm : public QDialog {
 public:
  explicit TLogFilterForm(QWidget* parent = nullptr);
  // Shows the categories and ids of `log`, and on OK writes the choice back into it.
  bool Execute(TLogList& log);
  QListWidget* Types() const { return types_; }
  QListWidget* Ids() const { return ids_; }

 private:
  QListWidget* types_ = nullptr;
  QListWidget* ids_ = nullptr;
};

class TLogForm : public QWidget {
 public:
  explicit TLogForm(QWidget* parent = nullptr);
  ~TLogForm() override;

  platform::HWND Handle() const;
  TLogList& Log() { return log_; }
  QTreeView* List() const { return list_; }
  TLogFilterForm& FilterForm() { return *filter_; }
  void ClearClick();
  void ExportClick();
  void FilterClick();
  // Shows or hides every row by the filter.
  void ApplyFilter();
  TAskSavePath AskSavePath = AskAppendPathWithDialog;

 private:
  TLogList log_;
  std::unique_ptr<TMessageWindow> window_;
  TRowsModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
  std::unique_ptr<TLogFilterForm> filter_;
};

class TErrorLogForm : public QWidget {
 public:
  explicit TErrorLogForm(QWidget* parent = nullptr);
  ~TErrorLogForm() override;

  platform::HWND Handle() const;
  TErrorList& Errors() { return errors_; }
  QTreeView* List() const { return list_; }
  void ClearClick();
  void ExportClick();
  TAskSavePath AskSavePath = AskSavePathWithDialog;

 private:
  TErrorList errors_;
  std::unique_ptr<TMessageWindow> window_;
  TRowsModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
};

}  // namespace qv
