// Puts the form key table (engine/core/form_texts.h) on the controls it names: each key's form is
// found by object name (the main window or a dialog below it, or a registered form), its component by
// object name inside the form, and its property is set in the way the control shows it (window title,
// label or button text, group box or menu title, tab text, action text and tool tip, column title).
#pragma once

#include <QVariant>
#include <optional>
#include <string_view>

class QAbstractItemModel;
class QLabel;
class QWidget;

namespace qv {

// A label carrying a form key's component name.
QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent);

// Sets every key whose form is `root` or lies below it (or is registered) to the current text: the
// language file's, else the built-in default, else the text the control was built with.
void ApplyFormTexts(QWidget* root);
// What the control of a key shows now; nothing when the key's form or control does not exist.
std::optional<QString> ReadFormText(QWidget* root, std::string_view key);
// A form that is not a child of the main window but carries form keys; forgotten when it is destroyed.
void RegisterLanguageForm(QWidget* form);
// The column title a language set on a model that keeps its titles itself; an invalid value when none.
// Models call it first in headerData.
QVariant HeaderTitleOverride(const QAbstractItemModel* model, int section);

}  // namespace qv
