// The update reminder (and the final notice of a version the service no longer supports), the
// reminder count's rule, and the about box.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace qv {

class TUpdateDialog : public QDialog {
 public:
  explicit TUpdateDialog(QWidget* parent = nullptr);
  // Shows the text modally.
  void Execute(const std::string& text);
  QLabel* MsgLabel() const { return msg_; }
  QPushButton* GotoDownloadPageBtn() const { return gotoPage_; }
  QPushButton* DownloadNowBtn() const { return downloadNow_; }
  QPushButton* CloseBtn() const { return close_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* msg_ = nullptr;
  QPushButton* gotoPage_ = nullptr;
  QPushButton* downloadNow_ = nullptr;
  QPushButton* close_ = nullptr;
};

// What a version answer does with the reminder count kept in the profile.
struct TVersionDecision {
  enum TAction { ResetCount, Remind, Refuse } Action = ResetCount;
  int NewFailCount = 0;
};
// 1 (this version is current): the count goes back to 0. Anything else (a newer version): below 5 a
// reminder and the count + 1; at 5 or more the final notice and the program closes.
TVersionDecision DecideVersion(long answer, int failCount);
inline constexpr int kMaxUpdateReminders = 5;

class TAboutDialog : public QDialog {
 public:
  explicit TAboutDialog(QWidget* parent = nullptr);
  QLabel* InfoLabel() const { return info_; }
  QLabel* VerLabel() const { return ver_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* info_ = nullptr;
  QLabel* ver_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace qv
