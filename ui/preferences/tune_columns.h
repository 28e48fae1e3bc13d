// The column-tuning frame (order and visibility of a download list's columns) and its stand-alone
// dialog. The frame edits rows that stand for the tree's columns in display order and writes order and
// visibility back only when applied; widths are never touched.
#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

struct TColumnData {
  int Index = 0;     // the column's index in the tree's header
  int Position = 0;  // its display position when loaded
  int Visible = 0;   // 1 when it was visible when loaded
  int Width = 0;     // its width when loaded
  QString Text;      // its caption
};

class TTuneColumns : public QWidget {
  Q_OBJECT
 public:
  explicit TTuneColumns(QWidget* parent, const char* name);

  void LoadColumns(QTreeView* tree);
  void ApplyColumns();
  void UpdateHeaderText();
  void MoveSelected(int step);  // -1 up, +1 down

  QTreeWidget* ColumnList() const { return columnList_; }
  QPushButton* MoveUpBtn() const { return moveUp_; }
  QPushButton* MoveDownBtn() const { return moveDown_; }
  TColumnData RowData(int row) const;

 private:
  void ExchangeRows(int a, int b);
  void UpdateButtons();
  void SetRow(QTreeWidgetItem* item, const TColumnData& data, bool checked);

  QLabel* label_;
  QTreeWidget* columnList_;
  QPushButton* moveUp_;
  QPushButton* moveDown_;
  QTreeView* tree_ = nullptr;  // not owned
};

class TTuneColumnDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TTuneColumnDialog(QWidget* parent);
  // Loads the tree's columns, shows the dialog; OK applies them and gives true, Cancel leaves the tree.
  bool Execute(QTreeView* tree);
  TTuneColumns* Frame() const { return frame_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TTuneColumns* frame_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace qv
