/*
 * Builds the options dialog as a category list that drives a stack of eight group-box pages, and
 * keeps every control as a member. Execute fills the language list and the controls from the
 * incoming settings, loads the two column editors from the live download lists and runs the dialog
 * modally. On OK, Fields turns the controls into a TPreferencesFields, and CheckPreferences checks
 * it against the incoming copy. A failure shows the field's page, focus and message; a pass stores
 * the edited copy and accepts. After acceptance Execute applies columns and a changed language,
 * hands the settings back, writes the integration value and refreshes the file manager hooks.
 */
#include "ui/preferences/preferences_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "engine/core/language_file.h"
#include "engine/core/settings_key.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"
#include "handoff/shellext/file_manager_hooks.h"
#include "platform/registry.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "ui/common/qv_application.h"
#include "ui/common/up_down.h"
#include "ui/preferences/plugins_page.h"
#include "ui/preferences/tune_columns.h"

namespace qv {
namespace {

// Limit passed to QLineEdit::setMaxLength on the folder edit: longer typed or pasted text is cut
// to this many characters.
constexpr int kFolderMaxLength = 4096;

// Entry i of these three arrays belongs to list row i, page i and groups_[i], so their order must
// stay the page order that BuildPages fills and CategoryOf numbers. The first array holds
// text-table ids looked up with Text each time the list is filled; the others hold the group
// boxes' object names and tr captions.
const char* const kCategoryTexts[] = {"SDownloadCategory", "SNetworkCategory", "SGUICategory",
                                      "SBehaviorCategory", "SLanguageCategory", "SColumnCategory",
                                      "SFtpUploadCategory", "SPluginCategory"};
const char* const kGroupNames[] = {"DownloadGroup", "NetworkGroup", "GuiGroup", "BahaviorGroup",
                                   "LanguagesGroup", "ColumnsGroup", "FtpUploadGroup", "PluginGroup"};
const char* const kGroupCaptions[] = {"Download", "Network", "GUI", "Behavior", "Languages", "Columns", "Ftp Upload",
                                      "Plugins"};

// Sets the Qt object name and returns the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// Only a DWORD value other than 0 turns integration off; a missing value, any other value type or
// a DWORD 0 all read as on. Example: DWORD 1 gives false, while a string value gives true.
bool ReadIntegrationWithIe() {
  const auto value = platform::RegQueryValue(platform::Hive::CurrentUser, kSettingsKey, kDisableExtensionValue);
  return !(value && value->type == platform::RegType::Dword && value->dword != 0);
}

// Stores the inverse of the switch, 0 for on and 1 for off, matching the read rule above, and
// passes on RegSetDword's success.
bool WriteIntegrationWithIe(bool on) {
  return platform::RegSetDword(platform::Hive::CurrentUser, kSettingsKey, kDisableExtensionValue, on ? 0 : 1);
}

// The pages are built before the category list is filled, so list row i and stack index i name the
// same page.
TPreferencesForm::TPreferencesForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PreferencesForm");
  setWindowTitle(tr("Options"));
  categoryList_ = Named(new QListWidget(this), "CategoryList");
  categoryList_->setFixedWidth(130);
  pages_ = Named(new QStackedWidget(this), "PageControl");
  BuildPages();
  okBtn_ = Named(new QPushButton(this), "OkBtn");
  okBtn_->setDefault(true);
  cancelBtn_ = Named(new QPushButton(this), "CancelBtn");

  auto* body = new QHBoxLayout;
  body->addWidget(categoryList_);
  body->addWidget(pages_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(620, 420);

  for (const char* id : kCategoryTexts) categoryList_->addItem(Q(Text(id)));
  // Row -1 arrives when the list has no current row, as while it is cleared; the shown page is
  // kept then instead of passing an invalid index to the stack.
  connect(categoryList_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) pages_->setCurrentIndex(row);
  });
  connect(okBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { OkBtnClick(); }); });
  // Cancel only rejects: nothing is read from the controls and edited_ stays as it was, so Execute
  // returns false without touching the caller's settings.
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  SelectCategory(0);

  // Default hooks: the folder question is a confirmation box naming the folder, whose yes means
  // create it; failures go to the application's error box.
  AskCreateFolder = [this](const std::string& folder) {
    return ConfirmBox(this, TextFmt("SFolderDoesNotExists", FormatArgs(folder)));
  };
  ShowError = [](const std::string& message) { ShowApplicationError(message); };
}

TPreferencesForm::~TPreferencesForm() = default;

// Creates the eight group boxes first, each tagged with its index in the property qvCategory and
// added to the stack in that order, then fills each page in the same order. The loop count must
// match the arrays above.
void TPreferencesForm::BuildPages() {
  for (int i = 0; i < 8; ++i) {
    auto* group = Named(new QGroupBox(tr(kGroupCaptions[i]), pages_), kGroupNames[i]);
    group->setProperty("qvCategory", i);
    groups_.push_back(group);
    pages_->addWidget(group);
  }
  // Download
  {
    auto* form = new QFormLayout(groups_[0]);
    folder_ = Named(new QLineEdit(groups_[0]), "Folder");
    folder_->setMaxLength(kFolderMaxLength);
    // The folder row's browse button calls SelectFolderClick.
    const TFolderRow folderRow = MakeFolderRow(groups_[0], folder_, [this] { SelectFolderClick(); });
    selectFolder_ = folderRow.SelectFolder;
    form->addRow(NamedLabel(tr("Download folder:"), "FolderLabel", groups_[0]), folderRow.Layout);
    threadPerFile_ = Named(new QLineEdit(groups_[0]), "ThreadPerFile");
    // Each count edit gets an up-down. Their ranges are set at the end of BuildPages, once all
    // three exist.
    const TUpDownRow threadRow = MakeUpDownRow(threadPerFile_, "ThreadPerFileUpDown", groups_[0]);
    threadPerFileUpDown_ = threadRow.UpDown;
    form->addRow(NamedLabel(tr("Threads per file:"), "ThreadPerFileLabel", groups_[0]), threadRow.Layout);
    maxDownloadFiles_ = Named(new QLineEdit(groups_[0]), "MaxDownloadFiles");
    const TUpDownRow filesRow = MakeUpDownRow(maxDownloadFiles_, "MaxDownloadFilesUpDown", groups_[0]);
    maxDownloadFilesUpDown_ = filesRow.UpDown;
    form->addRow(NamedLabel(tr("Max download files:"), "MaxDownloadFilesLabel", groups_[0]), filesRow.Layout);
    segmentSize_ = Named(new QLineEdit(groups_[0]), "SegmentSize");
    form->addRow(NamedLabel(tr("Segment size:"), "SegmentSizeLabel", groups_[0]), segmentSize_);
    // Leaving either count field brings a number above its up-down's maximum down to it.
    connect(threadPerFile_, &QLineEdit::editingFinished, this, [this] {
      // The limit is the up-down's current maximum, which showEvent re-applies on each show.
      threadPerFile_->setText(Q(ClampCountText(S(threadPerFile_->text()), threadPerFileUpDown_->Maximum())));
    });
    connect(maxDownloadFiles_, &QLineEdit::editingFinished, this, [this] {
      maxDownloadFiles_->setText(Q(ClampCountText(S(maxDownloadFiles_->text()), maxDownloadFilesUpDown_->Maximum())));
    });
  }
  // Network
  {
    QWidget* g = groups_[1];
    auto* form = new QFormLayout(g);
    useProxy_ = Named(new QCheckBox(tr("Use proxy"), g), "UseProxy");
    form->addRow(useProxy_);
    proxyNode_ = Named(new QLineEdit(g), "ProxyNode");
    auto* nodeLabel = NamedLabel(tr("Proxy host:"), "ProxyNodeLabel", g);
    form->addRow(nodeLabel, proxyNode_);
    proxyPort_ = Named(new QLineEdit(g), "ProxyPort");
    auto* portLabel = NamedLabel(tr("Port:"), "ProxyPortLabel", g);
    form->addRow(portLabel, proxyPort_);
    proxyType_ = Named(new QComboBox(g), "ProxyType");
    // Combo row i shows ProxyTypes[i]. ProxyTypeRow in the fields is set and read as this row
    // index, so the combo's order must follow ProxyTypes.
    for (const auto& t : ProxyTypes) proxyType_->addItem(QString::fromUtf8(t.Name.data(), static_cast<int>(t.Name.size())));
    auto* typeLabel = NamedLabel(tr("Proxy type:"), "ProxyTypeLabel", g);
    form->addRow(typeLabel, proxyType_);
    proxyAuthorization_ = Named(new QCheckBox(tr("Authorization"), g), "ProxyAuthorization");
    form->addRow(proxyAuthorization_);
    proxyUser_ = Named(new QLineEdit(g), "ProxyUser");
    auto* userLabel = NamedLabel(tr("User:"), "ProxyUserLabel", g);
    form->addRow(userLabel, proxyUser_);
    proxyPassword_ = Named(new QLineEdit(g), "ProxyPassword");
    proxyPassword_->setEchoMode(QLineEdit::Password);
    auto* passwordLabel = NamedLabel(tr("Password:"), "ProxyPasswordLabel", g);
    form->addRow(passwordLabel, proxyPassword_);
    // The labels are listed with their edits so they grey out together. User and password form a
    // separate set because they also need Authorization.
    proxyControls_ = {proxyNode_, proxyPort_, proxyType_, nodeLabel, portLabel, typeLabel, proxyAuthorization_};
    proxyCredentialControls_ = {proxyUser_, proxyPassword_, userLabel, passwordLabel};
    connect(useProxy_, &QCheckBox::toggled, this, [this] { UpdateProxyControls(); });
    connect(proxyAuthorization_, &QCheckBox::toggled, this, [this] { UpdateProxyControls(); });
  }
  // GUI
  {
    QWidget* g = groups_[2];
    auto* layout = new QVBoxLayout(g);
    showIndicator_ = Named(new QCheckBox(tr("Show indicator"), g), "ShowIndicatorCheck");
    layout->addWidget(showIndicator_);
    layout->addWidget(NamedLabel(tr("Indicator transparency:"), "IndicatorTransparentLabel", g));
    transparency_ = Named(new QSlider(Qt::Horizontal, g), "IndicatorTransparent");
    // Positions 0..24; TransparencyPosition and AlphaFromPosition convert between a position and
    // the stored value.
    transparency_->setRange(0, kTransparencyPositions - 1);
    layout->addWidget(transparency_);
    // Set on any value change, including FillControls' own setValue, which is why FillControls
    // clears it right after; from then on it records only the user's moves.
    connect(transparency_, &QSlider::valueChanged, this, [this] { transparencyMoved_ = true; });
    bigIcon_ = Named(new QCheckBox(tr("Big icons"), g), "BigIconCheck");
    layout->addWidget(bigIcon_);
    integrationWithIe_ = Named(new QCheckBox(tr("Integration with IE"), g), "IntegrationWithIe");
    layout->addWidget(integrationWithIe_);
    layout->addStretch(1);
  }
  // Behavior
  {
    QWidget* g = groups_[3];
    auto* layout = new QVBoxLayout(g);
    layout->addWidget(NamedLabel(tr("Clipboard monitoring:"), "ClipboardMonitoringLabel", g));
    clipboardNothing_ = Named(new QRadioButton(tr("Do nothing"), g), "ClipbardNothingRadio");
    clipboardDialog_ = Named(new QRadioButton(tr("Show dialog"), g), "ClipboardDialogRadio");
    clipboardPaste_ = Named(new QRadioButton(tr("Add links without dialog"), g), "ClipboardPaste");
    // The three buttons share one parent, so Qt's auto-exclusivity makes them one group.
    for (QRadioButton* r : {clipboardNothing_, clipboardDialog_, clipboardPaste_}) layout->addWidget(r);
    clipboardOneLink_ = Named(new QCheckBox(tr("Add a single link too"), g), "ClipboardOneLink");
    layout->addWidget(clipboardOneLink_);
    extendedAddMode_ = Named(new QCheckBox(tr("Extended add mode"), g), "ExtendedAddModeCheck");
    layout->addWidget(extendedAddMode_);
    noMessageInTray_ = Named(new QCheckBox(tr("No messages in tray"), g), "NoMessageInTrayCheck");
    layout->addWidget(noMessageInTray_);
    layout->addStretch(1);
  }
  // Languages
  {
    QWidget* g = groups_[4];
    auto* layout = new QVBoxLayout(g);
    layout->addWidget(NamedLabel(tr("Language list:"), "LanguageListLabel", g));
    langList_ = Named(new QListWidget(g), "LangList");
    layout->addWidget(langList_, 1);
  }
  // Columns
  {
    QWidget* g = groups_[5];
    auto* layout = new QHBoxLayout(g);
    urlColumns_ = new TTuneColumns(g, "UrlColumns");
    fileColumns_ = new TTuneColumns(g, "FileColumns");
    layout->addWidget(urlColumns_);
    layout->addWidget(fileColumns_);
  }
  // Ftp Upload
  {
    QWidget* g = groups_[6];
    auto* form = new QFormLayout(g);
    ftpPassword_ = Named(new QLineEdit(g), "FtpPasswordEdit");
    ftpPassword_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("FTP password:"), ftpPassword_);
    ftpThreads_ = Named(new QLineEdit(g), "FtpThreadsEdit");
    const TUpDownRow threadsRow = MakeUpDownRow(ftpThreads_, "FtpThreadsUpDown", g);
    ftpThreadsUpDown_ = threadsRow.UpDown;
    form->addRow(tr("FTP threads:"), threadsRow.Layout);
    ftpSafeMode_ = Named(new QCheckBox(tr("Safe Mode"), g), "FtpSafeModeCheck");
    form->addRow(ftpSafeMode_);
  }
  // Plugins
  plugins_ = std::make_unique<TPluginsPage>(groups_[7]);

  // Ranges are set here because only now do all three up-downs exist; showEvent later resets the
  // maxima from the same limits.
  threadPerFileUpDown_->SetRange(MinThreadPerFile, MaxThreadPerFile);
  maxDownloadFilesUpDown_->SetRange(MinMaxDownloadFiles, MaxMaxDownloadFiles);
  ftpThreadsUpDown_->SetRange(MinFtpThreads, MaxFtpThreads);
}

// An index outside 0..groups_.size()-1 is ignored, leaving list and page as they were; otherwise
// both are set so they agree.
void TPreferencesForm::SelectCategory(int index) {
  if (index < 0 || index >= static_cast<int>(groups_.size())) return;
  categoryList_->setCurrentRow(index);
  pages_->setCurrentIndex(index);
}

int TPreferencesForm::SelectedCategory() const { return pages_->currentIndex(); }

// Runs on every show because the language can change between showings: the category texts, button
// texts and column headers are re-read from the text table. The list is refilled with signals
// blocked so clearing and refilling it does not switch pages, and the page shown before is
// selected again. Plugin state and the up-down maxima are refreshed as well.
void TPreferencesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const int shown = pages_->currentIndex();
  categoryList_->blockSignals(true);
  categoryList_->clear();
  for (const char* id : kCategoryTexts) categoryList_->addItem(Q(Text(id)));
  categoryList_->setCurrentRow(shown);
  categoryList_->blockSignals(false);
  plugins_->RefreshPluginState();
  threadPerFileUpDown_->SetMaximum(MaxThreadPerFile);
  maxDownloadFilesUpDown_->SetMaximum(MaxMaxDownloadFiles);
  ftpThreadsUpDown_->SetMaximum(MaxFtpThreads);
  okBtn_->setText(Q(Text("SOK")));
  cancelBtn_->setText(Q(Text("SCancel")));
  urlColumns_->UpdateHeaderText();
  fileColumns_->UpdateHeaderText();
}

// Example: with Use proxy off, every proxy control is disabled whatever Authorization says. With
// it on and Authorization off, host, port, type and the Authorization box are enabled, but user
// and password stay disabled.
void TPreferencesForm::UpdateProxyControls() {
  const bool on = useProxy_->isChecked();
  for (QWidget* w : proxyControls_) w->setEnabled(on);
  for (QWidget* w : proxyCredentialControls_) w->setEnabled(on && proxyAuthorization_->isChecked());
}

// Rebuilds languages_ and the list from the language folder, pairing each file's display name with
// its full path. current is a file name only and is compared to each path's file name; the
// matching row becomes current (the last one if several match), and no row is current if nothing
// matches. List rows follow languages_, so row i and languages_[i] describe the same file.
void TPreferencesForm::FillLanguageList(const std::string& current) {
  languages_.clear();
  langList_->clear();
  for (const auto& path : ListLanguageFiles(LanguageFolder())) {
    const TLanguageFile info = ReadLanguageInfo(path);
    languages_.emplace_back(info.Name, info.Path);
  }
  // Byte-wise, case-sensitive order of the display names.
  std::stable_sort(languages_.begin(), languages_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, path] : languages_) {
    langList_->addItem(Q(name));
    if (std::filesystem::path(path).filename().string() == current) langList_->setCurrentRow(langList_->count() - 1);
  }
}

// Display names in list row order, as sorted by FillLanguageList.
std::vector<std::string> TPreferencesForm::LanguageNames() const {
  std::vector<std::string> names;
  for (const auto& l : languages_) names.push_back(l.first);
  return names;
}

// Text values come from FieldsFromPreferences, up-down positions from the raw settings. The
// language list is not touched here; Execute fills it separately.
void TPreferencesForm::FillControls(const TPreferences& settings) {
  const TPreferencesFields f = FieldsFromPreferences(settings);
  folder_->setText(Q(f.Folder));
  // The up-downs take the stored counts within their ranges; the edits show them as stored.
  threadPerFileUpDown_->SetPosition(settings.ThreadPerFile);
  threadPerFile_->setText(Q(f.ThreadPerFile));
  maxDownloadFilesUpDown_->SetPosition(settings.MaxDownloadFiles);
  maxDownloadFiles_->setText(Q(f.MaxDownloadFiles));
  segmentSize_->setText(Q(f.SegmentSize));
  useProxy_->setChecked(f.UseProxy);
  proxyNode_->setText(Q(f.ProxyNode));
  proxyPort_->setText(Q(f.ProxyPort));
  proxyType_->setCurrentIndex(f.ProxyTypeRow);
  proxyAuthorization_->setChecked(f.ProxyAuthorization);
  proxyUser_->setText(Q(f.ProxyUser));
  proxyPassword_->setText(Q(f.ProxyPassword));
  // Called explicitly because toggled fires only when a check state changes; if both boxes already
  // held these states, the enabling would not be redone.
  UpdateProxyControls();
  bigIcon_->setChecked(f.BigIcon);
  showIndicator_->setChecked(f.ShowIndicator);
  transparency_->setValue(f.TransparencyPosition);
  // setValue above may have set the flag through valueChanged. Clearing it here means a position
  // the user never moved counts as not moved.
  transparencyMoved_ = false;
  // No radio button checked for a stored value outside 0..2.
  for (QRadioButton* r : {clipboardNothing_, clipboardDialog_, clipboardPaste_}) r->setAutoExclusive(false);
  clipboardNothing_->setChecked(f.ClipboardBehavior == 0);
  clipboardDialog_->setChecked(f.ClipboardBehavior == 1);
  clipboardPaste_->setChecked(f.ClipboardBehavior == 2);
  // Exclusivity returns only after the states are set, so user clicks again uncheck the others.
  // Example: a stored 5 leaves all three off, and Fields then reports -1.
  for (QRadioButton* r : {clipboardNothing_, clipboardDialog_, clipboardPaste_}) r->setAutoExclusive(true);
  clipboardOneLink_->setChecked(f.ClipboardOneLink);
  extendedAddMode_->setChecked(f.ExtendedAddMode);
  noMessageInTray_->setChecked(f.NoMessageInTray);
  ftpPassword_->setText(Q(f.FtpPassword));
  ftpThreadsUpDown_->SetPosition(settings.FtpThreads);
  ftpThreads_->setText(Q(f.FtpThreads));
  ftpSafeMode_->setChecked(f.FtpSafeMode);
  // The integration box reflects the registry value, not the settings passed in.
  integrationWithIe_->setChecked(ReadIntegrationWithIe());
}

// Takes a snapshot of the controls as text and flags. Nothing is parsed or checked here; that is
// left to CheckPreferences.
TPreferencesFields TPreferencesForm::Fields() const {
  TPreferencesFields f;
  f.Folder = S(folder_->text());
  f.ThreadPerFile = S(threadPerFile_->text());
  f.MaxDownloadFiles = S(maxDownloadFiles_->text());
  f.SegmentSize = S(segmentSize_->text());
  f.UseProxy = useProxy_->isChecked();
  f.ProxyNode = S(proxyNode_->text());
  f.ProxyPort = S(proxyPort_->text());
  f.ProxyTypeRow = proxyType_->currentIndex();
  f.ProxyAuthorization = proxyAuthorization_->isChecked();
  f.ProxyUser = S(proxyUser_->text());
  f.ProxyPassword = S(proxyPassword_->text());
  f.ShowIndicator = showIndicator_->isChecked();
  f.TransparencyPosition = transparency_->value();
  f.TransparencyMoved = transparencyMoved_;
  f.BigIcon = bigIcon_->isChecked();
  f.IntegrationWithIe = integrationWithIe_->isChecked();
  // Tested from paste down to nothing; -1 when no button is checked.
  f.ClipboardBehavior = clipboardPaste_->isChecked() ? 2 : clipboardDialog_->isChecked() ? 1 : clipboardNothing_->isChecked() ? 0 : -1;
  f.ClipboardOneLink = clipboardOneLink_->isChecked();
  f.ExtendedAddMode = extendedAddMode_->isChecked();
  f.NoMessageInTray = noMessageInTray_->isChecked();
  f.FtpPassword = S(ftpPassword_->text());
  f.FtpThreads = S(ftpThreads_->text());
  f.FtpSafeMode = ftpSafeMode_->isChecked();
  const int row = langList_->currentRow();
  // A language counts only when the current row is in range and also selected; otherwise
  // LanguageFile stays empty. Only the file name of the full path is returned, matching how
  // Language is stored.
  if (row >= 0 && row < static_cast<int>(languages_.size()) && langList_->item(row)->isSelected())
    f.LanguageFile = std::filesystem::path(languages_[row].second).filename().string();
  return f;
}

// None and any unlisted value give nullptr, so ShowInvalidField then only changes the page.
QWidget* TPreferencesForm::FieldWidget(TPreferencesField field) const {
  switch (field) {
    case TPreferencesField::Folder: return folder_;
    case TPreferencesField::ThreadPerFile: return threadPerFile_;
    case TPreferencesField::MaxDownloadFiles: return maxDownloadFiles_;
    case TPreferencesField::SegmentSize: return segmentSize_;
    case TPreferencesField::ProxyPort: return proxyPort_;
    case TPreferencesField::FtpThreads: return ftpThreads_;
    case TPreferencesField::None: break;
  }
  return nullptr;
}

// The page comes from CategoryOf; the focus goes to the refused field's edit when it has one.
void TPreferencesForm::ShowInvalidField(TPreferencesField field) {
  SelectCategory(CategoryOf(field));
  if (QWidget* w = FieldWidget(field)) w->setFocus();
}

void TPreferencesForm::OkBtnClick() {
  // Checks the fields against incoming_, the copy taken by Execute, so settings the dialog does
  // not show keep their values.
  const TPreferencesCheck check = CheckPreferences(incoming_, Fields(), AskCreateFolder);
  // On failure the dialog stays open: the page and focus come first, then the message if a
  // ShowError hook is set.
  if (!check.Ok) {
    ShowInvalidField(check.Field);
    if (ShowError) ShowError(check.Message);
    return;
  }
  // edited_ must be set before accept, since Execute reads it as soon as exec returns.
  edited_ = check.Edited;
  accept();
}

void TPreferencesForm::SelectFolderClick() {
  std::error_code ec;
  const std::string current = S(folder_->text()).c_str();
  // The picker starts in the typed folder only if it exists as a directory. A missing path, or a
  // filesystem error (caught in ec, not thrown), starts it with no folder.
  const QString start = std::filesystem::is_directory(current, ec) ? Q(current) : QString();
  // Qt's own dialog: it has the "new folder" button and an edit box on every desktop.
  const QString chosen = QFileDialog::getExistingDirectory(this, Q(Text("SSelectFolder")), start,
                                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // An empty result means the picker was cancelled, so the edit keeps its text.
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

// incoming_ is taken before the controls are filled and the dialog runs. The column editors read
// the live lists, so the Columns page starts from what the user sees.
bool TPreferencesForm::Execute(TPreferences& settings, QTreeView* urlList, QTreeView* fileList) {
  FillLanguageList(settings.Language);
  incoming_ = settings;
  FillControls(settings);
  urlColumns_->LoadColumns(urlList);
  fileColumns_->LoadColumns(fileList);
  if (exec() != QDialog::Accepted) return false;
  // Everything below runs only after OK; the columns are applied to the live lists first.
  urlColumns_->ApplyColumns();
  fileColumns_->ApplyColumns();
  // A language is applied only when one was picked, it differs from the incoming file name, and
  // the owner set ApplyLanguage.
  if (!edited_.Language.empty() && edited_.Language != incoming_.Language && ApplyLanguage)
    ApplyLanguage(edited_.Language);
  settings = edited_;
  // Fields() still reads the closed dialog's controls, so this is the box's state at OK. A failed
  // write is only logged, and Execute still returns true.
  if (!WriteIntegrationWithIe(Fields().IntegrationWithIe))
    Log(LOG_OPTION, "Preferences", "DisableExtension could not be written");
  // The file managers show the item through hook files: they follow the switch at once.
  shellext::UpdateFileManagerHooks();
  return true;
}

}  // namespace qv
