#include "ui/preferences/preferences_side.h"

#include <QAbstractItemView>
#include <QAction>
#include <QTreeView>

#include "engine/core/language_file.h"
#include "ui/app/main_form.h"
#include "ui/common/bind_action.h"
#include "ui/download/download_side.h"
#include <QMimeData>

#include "engine/service/messages.h"
#include "platform/window.h"
#include "ui/commands/indicator.h"
#include "ui/common/qv_application.h"
#include "ui/intake/drop_data.h"
#include "ui/intake/link_intake.h"
#include "ui/commands/command_side.h"
#include "ui/preferences/language.h"
#include "ui/preferences/preferences_form.h"
#include "ui/preferences/plugins_page.h"
#include "ui/preferences/tune_columns.h"
#include "ui/upload/upload_controller.h"
#include "ui/upload/upload_tab.h"

namespace qv {
namespace {

// The tray's message code for a right button released over it.
constexpr platform::LPARAM kTrayRightButtonUp = 516;

}  // namespace

TPreferencesSide::TPreferencesSide(TMainForm& form)
    : form_(form),
      langPanel_(new TLangPanel(&form)),
      preferencesForm_(std::make_unique<TPreferencesForm>(&form)),
      tuneColumnDialog_(std::make_unique<TTuneColumnDialog>(&form)) {
  preferencesForm_->ApplyLanguage = [this](const std::string& fileName) {
    SwitchLanguage(LanguageFolder() / std::filesystem::path(fileName).filename());
  };
  preferencesForm_->Plugins()->LanguageFile = [this] { return form_.Downloads()->Preferences.Language; };
  auto bind = [this](const char* name, std::function<void()> fn) { BindAction(form_, name, std::move(fn), true, this); };
  bind("PreferencesAction", [this] { PreferencesActionExecute(); });
  bind("TuneColumnsAction", [this] { TuneColumnsActionExecute(); });
  langPanel_->OnButtonClick = [this](int, const std::string& path) {
    form_.Downloads()->Preferences.Language = std::filesystem::path(path).filename().string();
    form_.SaveSettings();
    RefreshComposedTexts();
  };
}

TPreferencesSide::~TPreferencesSide() {
  if (TCommandSide* commands = form_.Commands()) {
    commands->UpdateIndicator = {};
    commands->ShowIndicator = {};
    commands->IndicatorMoved = {};
  }
}

void TPreferencesSide::CreateIndicator() {
  indicator_ = std::make_unique<TIndicator>();
  TIndicator& ind = *indicator_;
  TDownloadSide& d = *form_.Downloads();
  ind.MoveTo(d.Preferences.Indicator.X, d.Preferences.Indicator.Y);
  ind.SetAlphaBlend(d.Preferences.Indicator.AlphaBlend);
  const platform::HWND owner = form_.Handle();
  ind.OnMoved = [owner] { platform::PostMessage(owner, KEL_INDICATOR_MOVE, 0, 0); };
  ind.OnRightClick = [owner] { platform::PostMessage(owner, KEL_TRAY, 0, kTrayRightButtonUp); };
  ind.OnDoubleClick = [this] { form_.ActivateFromOutside(); };
  ind.AcceptsData = [](const QMimeData& data) { return GetDataObjectKind(&data) != ddNothing; };
  ind.OnDrop = [this](const QMimeData& data) {
    Guarded([&] {
      if (TLinkIntake* intake = form_.LinkIntake()) intake->DropData(&data);
    });
  };
  SetIndicatorAlphaBlend = [this](int alpha) { indicator_->SetAlphaBlend(alpha); };
  SetIndicatorVisible = [this](bool visible) { indicator_->SetVisible(visible); };
  if (TCommandSide* commands = form_.Commands()) {
    commands->UpdateIndicator = [this](double sample, int image) {
      if (image != indicator_->ImageIndex()) indicator_->SetImageIndex(image);
      indicator_->AddSample(sample);
    };
    commands->ShowIndicator = [this](bool visible) { indicator_->SetVisible(visible); };
    commands->IndicatorMoved = [this] {
      const QPoint p = indicator_->GetPosition();
      form_.Downloads()->Preferences.Indicator.X = p.x();
      form_.Downloads()->Preferences.Indicator.Y = p.y();
    };
  }
  if (QAction* show = form_.Action("ShowIndicatorAction")) {
    show->setEnabled(true);
    show->setChecked(d.Preferences.Indicator.Visible);
  }
  ind.SetVisible(d.Preferences.Indicator.Visible);
}

void TPreferencesSide::PreferencesActionExecute() {
  TDownloadSide& d = *form_.Downloads();
  d.StoreColumnLayouts();
  const bool safeMode = d.Preferences.FtpSafeMode;
  if (!preferencesForm_->Execute(d.Preferences, form_.UrlList(), form_.FileList())) return;
  // The column layouts as the dialog left them.
  d.StoreColumnLayouts();
  form_.UpdateSheetCaptions();
  if (TUploadTab* uploads = form_.Uploads()) uploads->TakeCredentials();
  d.ApplyProxy();
  if (SetIndicatorAlphaBlend) SetIndicatorAlphaBlend(d.Preferences.Indicator.AlphaBlend);
  if (QAction* icons = form_.Action(d.Preferences.BigIcon ? "BigIconAction" : "SmallIconAction")) icons->trigger();
  if (SetIndicatorVisible) SetIndicatorVisible(d.Preferences.Indicator.Visible);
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
  if (language.empty()) return;
  // The setting names a file of the "lang" folder; anything else in it is ignored.
  langPanel_->ApplyLanguageFile(LanguageFolder() / std::filesystem::path(language).filename());
  RefreshComposedTexts();
}

void TPreferencesSide::SwitchLanguage(const std::filesystem::path& path) {
  langPanel_->ApplyLanguageFile(path);
  RefreshComposedTexts();
}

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
