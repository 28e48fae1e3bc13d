// Models of the upload tab's three lists over the upload controller's files: the column texts, a check
// box per row that mirrors the row's selection, and the row refreshes the controller announces.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <string>

#include "ui/upload/upload_controller.h"

namespace qv {

// The text of one cell; "???" for a column the view does not have.
std::string UploadCellText(TUploadView view, const TUploadFile& file, int column);

class TUploadListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TUploadListModel(TUploadListManager& manager, TUploadView view, QObject* parent = nullptr);

  TUploadView View() const { return view_; }
  TUploadFile* FileAt(int row) const;
  int RowOf(const TUploadFile& file) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void FileChanged(const TUploadFile& file);
  void Reset();

 signals:
  // The user ticked or cleared a row's box: the view selects or deselects the row.
  void CheckToggled(int row, bool checked);

 private:
  TUploadListManager& manager_;
  TUploadView view_;
  QStringList titles_;
};

// Dispatches the controller's announcements to the three models; the controller's observer.
class TUploadListModels : public IUploadListObserver {
 public:
  TUploadListModels(TUploadListManager& manager, QObject* parent);
  ~TUploadListModels() override;
  TUploadListModel* Model(TUploadView view) const { return models_[static_cast<int>(view)]; }

  void UploadFileChanged(const TUploadFile& file) override;
  void UploadListChanged(TUploadView view) override;

 private:
  TUploadListManager& manager_;
  std::array<TUploadListModel*, 3> models_{};
};

}  // namespace qv
