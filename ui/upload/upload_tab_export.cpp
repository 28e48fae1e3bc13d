/*
 * Produces the text exported for uploaded files and the dialog that shows or copies it.
 * RenderExportLines builds one line per acceptable identifier in one of three forms, and the
 * dialog keeps the identifiers and the chosen form, re-rendering its read-only memo whenever
 * either changes. Execute either shows the dialog modally or, for kinds 1 to 3, switches to the
 * matching form for a single copy and then restores the previous one.
 */
#include "ui/upload/upload_tab_export.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"
#include "engine/core/texts.h"
#include "ui/common/qt_text.h"
#include "ui/intake/vyq_clipboard.h"

namespace qv {
namespace {

bool SafeId(const std::string& id) {
  // Empty identifiers and any byte outside ASCII letters, digits, '-' and '_' fail; the unsigned
  // char keeps bytes above 127 from turning negative.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

std::vector<std::string> RenderExportLines(const std::vector<std::string>& ids, int form) {
  std::vector<std::string> lines;
  for (const auto& id : ids) {
    if (!SafeId(id)) continue;
    const std::string link = WebUrl("/files/" + id);
    // Form 0 and any unknown form fall back to the bare link.
    switch (form) {
      case 1: lines.push_back("[URL=" + link + "]" + link + "[/URL]"); break;
      case 2: lines.push_back("<a href=\"" + link + "\">" + link + "</a>"); break;
      default: lines.push_back(link); break;
    }
  }
  return lines;
}

TExportUploadedDialog::TExportUploadedDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ExportUploadedDialog");
  setWindowTitle(tr("Export Uploaded Links"));
  resize(520, 300);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  const char* names[3] = {"UrlRadio", "ForumRadio", "BlogRadio"};
  const QString captions[3] = {tr("URL"), tr("Forum"), tr("Blog")};
  for (int i = 0; i < 3; ++i) {
    // The three buttons share one parent, so Qt's auto-exclusive radios keep exactly one checked.
    radios_[i] = new QRadioButton(captions[i], this);
    radios_[i]->setObjectName(names[i]);
    radios_[i]->setProperty("Tag", i);
    row->addWidget(radios_[i]);
    connect(radios_[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) SelectForm(i);
    });
  }
  layout->addLayout(row);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("Memo");
  memo_->setReadOnly(true);
  layout->addWidget(memo_, 1);
  auto* buttons = new QHBoxLayout;
  auto* copy = new QPushButton(tr("Copy to clipboard"), this);
  copy->setObjectName("ClibboardBtn");
  auto* close = new QPushButton(this);
  close->setObjectName("CloseBtn");
  buttons->addWidget(copy);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(copy, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Checking the first radio runs SelectForm(0) through toggled, rendering an empty memo before
  // any identifiers exist.
  radios_[0]->setChecked(true);
  CopyText = [](const std::string& text) {
    // The trimmed text is recorded as the program's own clipboard text before it is placed on the
    // system clipboard.
    LastOwnClipboardText() = Trim(text, kLineBlanks);
    QGuiApplication::clipboard()->setText(Q(LastOwnClipboardText()));
  };
}

void TExportUploadedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The close caption is set from the text table on every show.
  if (auto* close = findChild<QPushButton*>("CloseBtn")) close->setText(Q(Text("SClose")));
}

void TExportUploadedDialog::SelectForm(int form) {
  // Out-of-range forms are pinned to 0..2, which also makes the radio index safe.
  form_ = std::clamp(form, 0, 2);
  if (!radios_[form_]->isChecked()) radios_[form_]->setChecked(true);  // comes back here through toggled
  Render();
}

void TExportUploadedDialog::Render() {
  std::string text;
  // Lines are joined with "\n", with no trailing newline.
  for (const auto& line : RenderExportLines(ids_, form_)) text += (text.empty() ? "" : "\n") + line;
  memo_->setPlainText(Q(text));
}

std::string TExportUploadedDialog::MemoText() const { return S(memo_->toPlainText()); }

void TExportUploadedDialog::CopyToClipboard() {
  if (CopyText) CopyText(std::string(Trim(MemoText(), kLineBlanks)));
}

void TExportUploadedDialog::Execute(const std::vector<std::string>& ids, int kind) {
  ids_ = ids;
  Render();
  // Kind 0 shows the memo in whatever form was last chosen and leaves that form in place.
  if (kind == 0) {
    exec();
    return;
  }
  const int remembered = form_;
  struct Restore {
    TExportUploadedDialog& d;
    int form;
    // The destructor restores the previous form even if the copy throws, so a one-off copy never
    // changes the form the dialog shows later.
    ~Restore() { d.SelectForm(form); }
  } restore{*this, remembered};
  // Kinds 1 to 3 map to forms 0 to 2; for example, kind 2 copies the forum form.
  SelectForm(kind - 1);
  CopyToClipboard();
}

}  // namespace qv
