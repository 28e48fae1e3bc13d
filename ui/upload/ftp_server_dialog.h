// The FTP servers dialog: every listed server with its load, measured speed and running uploads, a check
// box per server (cleared: the server is forbidden) and the two server-choice switches.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "engine/upload/ftp_server_list.h"

class QCheckBox;
class QTreeWidget;

namespace qv {

// One row, copied from the server list when the dialog opens. Rows are matched to servers by name, so
// a server-list answer that arrives while the dialog is open cannot shift them.
struct TServerData {
  int Index = 0;
  std::string Name;
  std::string Info;
  double Load = 0;
  bool Forbidden = false;
  std::int32_t Threads = 0;
  double Speed = -1;
};

std::string FtpServerCellText(const TServerData& row, int column);
// The comma text of the forbidden rows' names, followed by the earlier forbidden names that the list
// does not hold now (they stay forbidden).
std::string ForbiddenTextAfter(const std::vector<TServerData>& rows, const std::string& oldText);

class TFtpServersDialog : public QDialog {
 public:
  explicit TFtpServersDialog(QWidget* parent = nullptr);

  // forbiddenText, randomSelect and useForbidden change only on OK.
  bool Execute(TFtpServerList& servers, std::string& forbiddenText, bool& randomSelect, bool& useForbidden);

  QTreeWidget* Tree() const { return vst_; }
  QCheckBox* RandomCheck() const { return randomCheck_; }
  QCheckBox* UseForbiddenCheck() const { return useForbiddenCheck_; }
  const std::vector<TServerData>& Rows() const { return rows_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Fill(const TFtpServerList& servers);
  QTreeWidget* vst_ = nullptr;
  QCheckBox* randomCheck_ = nullptr;
  QCheckBox* useForbiddenCheck_ = nullptr;
  std::vector<TServerData> rows_;
  bool filling_ = false;
};

}  // namespace qv
