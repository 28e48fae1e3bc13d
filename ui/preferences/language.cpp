/*
 * Switches the interface language. The language toolbar's buttons each apply one language file,
 * either the built-in English defaults or one read from disk. BuildButtons fills the slot table
 * from the language folder and creates one checkable action per filled slot. A click reads that
 * slot's path from the table, applies the file through ApplyLanguageFile, and then calls
 * OnButtonClick. ApplyLanguageFile installs the file's tables, re-texts the forms under root_,
 * checks the file's button, records the path and updates the file-manager hooks, in that order.
 */
#include "ui/preferences/language.h"

#include <QAction>
#include <QActionGroup>
#include <QPainter>
#include <QToolBar>

#include "engine/core/ini_file.h"
#include "engine/log/log.h"
#include "handoff/shellext/file_manager_hooks.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {

// The default texts and an empty form table replace the tables in use before the forms are
// re-texted, so the forms read the new tables.
void LoadDefaultStrings(QWidget* root) {
  TLanguageFile defaults;
  defaults.Texts = BuildDefaultTexts();
  defaults.FormTexts = std::make_shared<const FormTextTable>();
  UseLanguageTables(defaults);
  ApplyFormTexts(root);
}

TLangPanel::TLangPanel(QWidget* root) : QObject(root), root_(root) {}

QPixmap TLangPanel::FlagImage(int slot) {
  // Three stripes per slot; the pictures are only told apart, they name no country.
  static const QColor stripes[kLanguageSlots][3] = {
      {QColor(0, 36, 125), QColor(255, 255, 255), QColor(207, 20, 43)},  // horizontal
      {QColor(255, 255, 255), QColor(0, 57, 166), QColor(213, 43, 30)},
      {QColor(198, 11, 30), QColor(255, 196, 0), QColor(198, 11, 30)},
      {QColor(0, 102, 0), QColor(255, 0, 0), QColor(255, 0, 0)},
      {QColor(0, 146, 70), QColor(255, 255, 255), QColor(206, 43, 55)},
      {QColor(0, 0, 0), QColor(221, 0, 0), QColor(255, 206, 0)},
  };
  QPixmap pixmap(18, 12);
  QPainter p(&pixmap);
  // The double modulo keeps a negative slot in range, so slot -1 picks the last row and slot
  // kLanguageSlots picks row 0.
  const auto& s = stripes[(slot % kLanguageSlots + kLanguageSlots) % kLanguageSlots];
  // Each stripe is 4 pixels high, so the three stripes fill the 12-pixel height. The outline is
  // drawn to 17 by 11 because a drawn rectangle covers one pixel more than its size.
  for (int i = 0; i < 3; ++i) p.fillRect(0, i * 4, 18, 4, s[i]);
  p.setPen(QColor(96, 96, 96));
  p.drawRect(0, 0, 17, 11);
  return pixmap;
}

void TLangPanel::BuildButtons(QToolBar* toolBar, const std::filesystem::path& folder) {
  toolBar_ = toolBar;
  // The table is cleared first, so a slot whose file has gone stays empty after a rebuild. Files
  // with an ImageIndex outside 0..kLanguageSlots-1 are skipped.
  slots_ = {};
  for (const auto& path : ListLanguageFiles(folder)) {
    const TLanguageFile info = ReadLanguageInfo(path);
    if (info.ImageIndex >= 0 && info.ImageIndex < kLanguageSlots) slots_[info.ImageIndex] = {info.Name, info.Path};
  }
  // Without a toolbar only the slot table is filled.
  if (!toolBar_) return;
  auto* group = new QActionGroup(toolBar_);
  // ExclusiveOptional lets at most one button be checked but also allows none, which
  // MarkLanguageButton(-1) relies on.
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int slot = 0; slot < kLanguageSlots; ++slot) {
    if (slots_[slot].Name.empty()) continue;
    auto* action = new QAction(QIcon(FlagImage(slot)), Q(slots_[slot].Name), toolBar_);
    action->setObjectName(QStringLiteral("LanguageButton%1").arg(slot));
    action->setCheckable(true);
    action->setData(slot);
    group->addAction(action);
    toolBar_->addAction(action);
    connect(action, &QAction::triggered, this, [this, slot] {
      // The path is read from slots_ at click time rather than captured, so the lambda uses
      // whatever the table holds when the button is clicked.
      const std::string path = slots_[slot].FileName;
      ApplyLanguageFile(path);
      if (OnButtonClick) OnButtonClick(slot, path);
    });
  }
}

void TLangPanel::MarkLanguageButton(int slot) {
  if (!toolBar_) return;
  // Only checkable actions are touched. Each one is compared against the slot stored in its data
  // by BuildButtons.
  for (QAction* action : toolBar_->actions())
    if (action->isCheckable()) action->setChecked(action->data().toInt() == slot);
}

int TLangPanel::MarkedSlot() const {
  if (!toolBar_) return -1;
  for (QAction* action : toolBar_->actions())
    if (action->isCheckable() && action->isChecked()) return action->data().toInt();
  return -1;
}

TLanguageFile TLangPanel::ApplyLanguageFile(const std::filesystem::path& path) {
  TLanguageFile file = ReadLanguageFile(path);
  // A warning or a refused text is only logged; the rest of the file is still applied.
  if (file.Warning) Log(LOG_SYS, "Language", path.string() + ": " + *file.Warning);
  for (const auto& id : file.Refused)
    Log(LOG_SYS, "Language", path.string() + ": " + id + " keeps its default: the placeholders differ");
  UseLanguageTables(file);
  ApplyFormTexts(root_);
  // The button follows the file's own ImageIndex. An index with no matching button leaves every
  // button released.
  MarkLanguageButton(file.ImageIndex);
  if (!RecordLanguagePath(file.Path)) Log(LOG_OPTION, "Language", "cannot record the language in the registry");
  // The file managers' item carries its label in hook files: they follow the language at once.
  shellext::UpdateFileManagerHooks();
  return file;
}

}  // namespace qv
