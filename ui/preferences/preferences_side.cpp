#include "ui/preferences/preferences_side.h"

#include <QAbstractItemView>
#include <QTreeView>

#include "engine/core/language_file.h"
#include "ui/app/main_form.h"
#include "ui/download/download_side.h"
#include "ui/preferences/language.h"

namespace qv {

TPreferencesSide::TPreferencesSide(TMainForm& form) : form_(form), langPanel_(new TLangPanel(&form)) {
  langPanel_->OnButtonClick = [this](int, const std::string& path) {
    form_.Downloads()->Preferences.Language = std::filesystem::path(path).filename().string();
    form_.SaveSettings();
    RefreshComposedTexts();
  };
}

TPreferencesSide::~TPreferencesSide() = default;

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
