// ShowQvMessage: the Continue/Abort box for a file that cannot be uploaded (outside the size limits).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

namespace qv {

inline constexpr int mrAbort = 3;
inline constexpr int mrContinue = 5;

class TQvShowMessageDialog : public QDialog {
 public:
  explicit TQvShowMessageDialog(const std::string& text, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the box modally: mrContinue (5) or mrAbort (3; also when closed otherwise).
int ShowQvMessage(const std::string& text);
// Replaces the box (tests); an empty handler restores it.
void SetQvMessageHandler(std::function<int(const std::string&)> handler);

}  // namespace qv
