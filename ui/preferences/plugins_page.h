// The Plugins page of the options dialog: for the page-scanner component, Opera and Chrome whether the
// plug-in is installed and on, with one button that switches it at once (OK and Cancel do not undo
// it); the Firefox row opens the extension's page. The component is registered by the registration
// tool, run in the background with the buttons disabled until it ends.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace qv {

class TPluginsPage : public QObject {
  Q_OBJECT
 public:
  explicit TPluginsPage(QWidget* group);
  ~TPluginsPage() override;

  void RefreshPluginState();
  void IeTurnOnClick();
  void OperaTurnOnClick();
  void ChromeTurnOnClick();
  void FirefoxPluginLinkLabelClick();
  bool Registering() const { return registering_; }

  // Shows a switch's failure (an error box by default); replaceable in tests.
  std::function<void(const std::string& message)> ShowError;
  // The current language file name and the dialog's caption (the Opera installer's language).
  std::function<std::string()> LanguageFile;
  // Runs when a registration has ended (tests wait for it).
  std::function<void(std::uint32_t code)> OnRegistered;

  QLabel* IeDescLabel() const { return ieDesc_; }
  QPushButton* IeTurnOn() const { return ieTurnOn_; }
  QLabel* OperaDescLabel() const { return operaDesc_; }
  QPushButton* OperaTurnOn() const { return operaTurnOn_; }
  QLabel* ChromeDescLabel() const { return chromeDesc_; }
  QPushButton* ChromeTurnOn() const { return chromeTurnOn_; }

 private:
  void SetRow(QLabel* label, QPushButton* button, bool on, const char* onText, const char* offText);
  void PollRegistration();
  void RegistrationEnded(std::uint32_t code);
  void SetButtonsEnabled(bool enabled);

  QWidget* group_;
  QLabel* ieDesc_;
  QPushButton* ieTurnOn_;
  QLabel* operaDesc_;
  QPushButton* operaTurnOn_;
  QLabel* chromeDesc_;
  QPushButton* chromeTurnOn_;
  QLabel* firefoxDesc_;
  QLabel* firefoxLink_;
  // The registration tool while it runs (-1: none, or it did not start).
  bool registering_ = false;
  pid_t child_ = -1;
  QTimer* poll_ = nullptr;
};

}  // namespace qv
