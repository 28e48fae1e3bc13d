/*
 * Watches the system clipboard and reads it for the link search, ignoring what the program copied
 * itself. Each dataChanged signal reaches ClipboardChanged, which tells the callback whether text
 * or HTML is present; GetText or Read then fetch the contents. SetText records the trimmed text it
 * copies in a process-wide string, and GetText gives nothing while the clipboard text equals it.
 */
#include "ui/intake/vyq_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "engine/log/log.h"
#include "ui/common/qt_text.h"
#include "ui/intake/drop_data.h"
#include "engine/service/link_search.h"
#include "ui/common/qv_application.h"
#include "engine/core/text_ops.h"

namespace qv {

std::string& LastOwnClipboardText() {
  static std::string text;
  return text;
}

TVyqClipboard::TVyqClipboard(std::function<void(bool)> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, [this] { Guarded([this] { ClipboardChanged(); }); });
}

// Cleared on destruction so a later clipboard object does not skip a text copied under this one.
TVyqClipboard::~TVyqClipboard() { LastOwnClipboardText().clear(); }

void TVyqClipboard::ClipboardChanged() {
  Log(LOG_CLIPBOARD, "VyqClipboard", "WM_DRAWCLIPBOARD message was received.");
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  const bool hasTextOrHtml = data && (data->hasText() || data->hasHtml());
  if (changed_) changed_(hasTextOrHtml);
}

bool TVyqClipboard::GetText(std::string& html, std::string& text, std::string& sourceUrl) const {
  html.clear();
  text.clear();
  sourceUrl.clear();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  if (!data) return false;
  if (data->hasHtml()) {
    html = S(data->html());
    // The HTML is cut at its first zero byte; nothing after it is kept.
    if (const auto nul = html.find('\0'); nul != std::string::npos) html.resize(nul);
    sourceUrl = SourceUrlOfMime(data, html);
  }
  if (data->hasText()) {
    text = S(data->text());
    // The clipboard still holding the program's own copy blanks all three outputs, HTML and source
    // URL included, so the call returns false.
    if (text == LastOwnClipboardText()) {
      html.clear();
      text.clear();
      sourceUrl.clear();
    }
  }
  return !html.empty() || !text.empty();
}

std::optional<TClipboardText> TVyqClipboard::Read() const {
  TClipboardText clip;
  if (!GetText(clip.Html, clip.Text, clip.SourceUrl)) return std::nullopt;
  return clip;
}

void TVyqClipboard::SetText(const std::string& text) {
  // The value remembered is the trimmed text, exactly what goes on the clipboard, so GetText's
  // comparison matches it.
  const std::string trimmed = std::string(Trim(text));
  LastOwnClipboardText() = trimmed;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(Q(trimmed), QClipboard::Clipboard);
}

}  // namespace qv
