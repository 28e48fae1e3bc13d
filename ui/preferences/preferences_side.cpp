/*
 * Holds the main window's language toolbar panel, options dialog and column-tuning dialog, all
 * created with the main window as parent, and wires them together in the constructor. A language
 * can be applied in three ways: at start from the Language setting, by a toolbar click, or from
 * the options dialog. Each way refreshes the texts the window composes. The options command runs
 * the dialog on the download side's settings and, on OK, pushes each changed area to the window
 * before saving.
 */
#include "ui/preferences/preferences_side.h"

#include <QAbstractItemView>
#include <QAction>
#include <QTreeView>

#include "engine/core/language_file.h"
#include "ui/app/main_form.h"
#include "ui/app/bind_action.h"
#include "ui/download/download_side.h"
#include "ui/common/qv_application.h"
#include "ui/commands/command_side.h"
#include "ui/preferences/language.h"
#include "ui/preferences/preferences_form.h"
#include "ui/preferences/plugins_page.h"
#include "ui/preferences/tune_columns.h"
#include "ui/upload/upload_tab.h"

namespace qv {

TPreferencesSide::TPreferencesSide(TMainForm& form)
    : form_(form),
      langPanel_(new TLangPanel(&form)),
      preferencesForm_(std::make_unique<TPreferencesForm>(&form)),
      tuneColumnDialog_(std::make_unique<TTuneColumnDialog>(&form)) {
  // Only the file name part of the dialog's value is used, so the file is always taken from the
  // language folder.
  preferencesForm_->ApplyLanguage = [this](const std::string& fileName) {
    SwitchLanguage(LanguageFolder() / std::filesystem::path(fileName).filename());
  };
  preferencesForm_->Plugins()->LanguageFile = [this] { return form_.Downloads()->Preferences.Language; };
  auto bind = [this](const char* name, std::function<void()> fn) { BindAction(form_, name, std::move(fn), true, this); };
  bind("PreferencesAction", [this] { PreferencesActionExecute(); });
  bind("TuneColumnsAction", [this] { TuneColumnsActionExecute(); });
  // A toolbar click stores just the file name in Language and saves the settings at once.
  langPanel_->OnButtonClick = [this](int, const std::string& path) {
    form_.Downloads()->Preferences.Language = std::filesystem::path(path).filename().string();
    form_.SaveSettings();
    RefreshComposedTexts();
  };
}

TPreferencesSide::~TPreferencesSide() = default;

void TPreferencesSide::PreferencesActionExecute() {
  TDownloadSide& d = *form_.Downloads();
  d.StoreColumnLayouts();
  // Kept from before the dialog so a change can be detected afterwards.
  const bool safeMode = d.Preferences.FtpSafeMode;
  // Cancel returns here with nothing applied or saved.
  if (!preferencesForm_->Execute(d.Preferences, form_.UrlList(), form_.FileList())) return;
  // The column layouts as the dialog left them.
  d.StoreColumnLayouts();
  form_.UpdateSheetCaptions();
  if (TUploadTab* uploads = form_.Uploads()) uploads->TakeCredentials();
  d.ApplyProxy();
  if (TCommandSide* commands = form_.Commands()) commands->ApplyIndicatorSettings();
  // Triggers the action that matches the chosen icon size; a missing action is skipped.
  if (QAction* icons = form_.Action(d.Preferences.BigIcon ? "BigIconAction" : "SmallIconAction")) icons->trigger();
  if (QAction* show = form_.Action("ShowIndicatorAction")) show->setChecked(d.Preferences.Indicator.Visible);
  form_.UpdateTierDisplay();
  if (TCommandSide* commands = form_.Commands()) commands->RefreshFileInfo();
  // The service is told about safe mode only when it changed and an account is logged in.
  const TAccountState state = d.Login.State;
  if (form_.Uploads() && d.Preferences.FtpSafeMode != safeMode && (state == asVexa || state == asFree))
    form_.Uploads()->Manager().SetSafeMode(d.Preferences.FtpSafeMode);
  // Written at once, so that a crash does not lose the new settings.
  form_.SaveSettings();
}

// The column dialog works on the URL list when its page is shown, otherwise on the file list.
// Layouts are stored and saved only on OK.
void TPreferencesSide::TuneColumnsActionExecute() {
  QTreeView* target = form_.IsUrlListPage() ? form_.UrlList() : form_.FileList();
  if (!target) return;
  if (tuneColumnDialog_->Execute(target)) {
    form_.Downloads()->StoreColumnLayouts();
    form_.SaveSettings();
  }
}

void TPreferencesSide::LoadLanguageTables() {
  LoadDefaultStrings(&form_);
  langPanel_->BuildButtons(form_.LanguageToolBar(), LanguageFolder());
}

void TPreferencesSide::ApplyStartLanguage() {
  const std::string language = form_.Downloads()->Preferences.Language;
  // An empty setting keeps the built-in texts loaded by LoadLanguageTables.
  if (language.empty()) return;
  // The setting names a file of the "lang" folder; anything else in it is ignored.
  langPanel_->ApplyLanguageFile(LanguageFolder() / std::filesystem::path(language).filename());
  RefreshComposedTexts();
}

void TPreferencesSide::SwitchLanguage(const std::filesystem::path& path) {
  langPanel_->ApplyLanguageFile(path);
  RefreshComposedTexts();
}

// Recomposes captions, tier display and actions from the current text table.
void TPreferencesSide::RefreshComposedTexts() {
  form_.UpdateSheetCaptions();
  form_.UpdateTierDisplay();
  form_.RefreshActions();
  // Lists compose their state words from the text table when they paint.
  for (QTreeView* list : {form_.UrlList(), form_.FileList(), form_.UploadFileList(), form_.UploadedFileList(),
                          form_.FinishedFileList(), form_.AcountList()})
    if (list) list->viewport()->update();
}

}  // namespace qv
