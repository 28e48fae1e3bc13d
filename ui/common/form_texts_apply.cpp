/*
 * Applies the form key table to live Qt controls. Each key is split at dots and resolved to a
 * control and a kind (caption, hint or column title), and Read and Write then pick the property by
 * the control's type. The first time a key is applied, the control's built-in text is stored in a
 * dynamic property, so a key without a language text falls back to it on every later call. Forms
 * outside the root's tree are reached through a list of guarded pointers.
 */
#include "ui/common/form_texts_apply.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QWidget>
#include <string>
#include <vector>

#include "engine/core/form_texts.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// Name of the QStringList property that holds titles for models whose setHeaderData refuses them;
// SetHeader writes it and HeaderTitleOverride reads it.
constexpr const char* kHeaderTitlesProperty = "qvHeaderTitles";

// A QPointer entry turns null when its form is destroyed, so FindForm skips stale entries and
// RegisterLanguageForm drops them.
std::vector<QPointer<QWidget>>& ExtraForms() {
  static std::vector<QPointer<QWidget>> forms;
  return forms;
}

// Splits at every dot and keeps empty parts: "Main.Ok.Caption" gives three parts, an empty key
// gives one empty part, and "a..b" gives a, an empty part and b.
std::vector<std::string> Split(const std::string& key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

QWidget* FindForm(QWidget* root, const QString& name) {
  if (root->objectName() == name) return root;
  if (auto* w = root->findChild<QWidget*>(name)) return w;
  for (const auto& form : ExtraForms())
    if (form && form->objectName() == name) return form;
  return nullptr;
}

// A tab page's direct parent is the tab widget's internal stack, so ancestors are walked until one
// whose indexOf finds the page.
QTabWidget* TabOwner(QWidget* page) {
  for (QWidget* p = page->parentWidget(); p; p = p->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(p); tabs && tabs->indexOf(page) >= 0) return tabs;
  return nullptr;
}

// The casts run from the most specific type to plain QWidget, so a menu or a button reports its
// own text and not a window title. Rich and link labels report plain text, which is the form
// SetCaption expects back.
QString GetCaption(QObject* obj, bool isForm) {
  if (auto* a = qobject_cast<QAction*>(obj)) return a->text();
  if (auto* m = qobject_cast<QMenu*>(obj)) return m->title();
  if (auto* g = qobject_cast<QGroupBox*>(obj)) return g->title();
  if (auto* b = qobject_cast<QAbstractButton*>(obj)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(obj)) {
    if (l->textFormat() == Qt::RichText || l->text().startsWith("<a "))
      return QTextDocumentFragment::fromHtml(l->text()).toPlainText();
    return l->text();
  }
  if (auto* w = qobject_cast<QWidget*>(obj)) {
    if (isForm || w->isWindow()) return w->windowTitle();
    if (auto* tabs = TabOwner(w)) return tabs->tabText(tabs->indexOf(w));
  }
  return {};
}

void SetCaption(QObject* obj, bool isForm, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(obj)) return a->setText(text);
  if (auto* m = qobject_cast<QMenu*>(obj)) return m->setTitle(text);
  if (auto* g = qobject_cast<QGroupBox*>(obj)) return g->setTitle(text);
  if (auto* b = qobject_cast<QAbstractButton*>(obj)) return b->setText(text);
  if (auto* l = qobject_cast<QLabel*>(obj)) {
    // A text from a file is never markup: rich labels get it escaped, the others show it plain.
    if (l->textFormat() == Qt::RichText || l->text().startsWith("<a ")) {
      // Escaping first keeps any markup in the text literal; newlines become <br> because rich
      // text ignores them.
      QString html = text.toHtmlEscaped().replace("\n", "<br>");
      if (l->text().startsWith("<a ")) html = "<a href=\"#\">" + html + "</a>";  // a link label stays a link
      l->setTextFormat(Qt::RichText);
      return l->setText(html);
    }
    l->setTextFormat(Qt::PlainText);
    return l->setText(text);
  }
  if (auto* w = qobject_cast<QWidget*>(obj)) {
    if (isForm || w->isWindow()) return w->setWindowTitle(text);
    if (auto* tabs = TabOwner(w)) return tabs->setTabText(tabs->indexOf(w), text);
  }
}

QString GetHint(QObject* obj) {
  if (auto* a = qobject_cast<QAction*>(obj)) return a->toolTip();
  if (auto* w = qobject_cast<QWidget*>(obj)) return w->toolTip();
  return {};
}

void SetHint(QObject* obj, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(obj)) {
    a->setToolTip(text);  // never a status tip: the status bar's panels stay in sight
  } else if (auto* w = qobject_cast<QWidget*>(obj)) {
    w->setToolTip(text);
  }
}

QString GetHeader(QAbstractItemView* view, int column) {
  if (!view->model()) return {};
  return view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Returns early when the title already matches, so repeated applies emit no change signal.
// Otherwise the model's own setHeaderData is tried first.
void SetHeader(QAbstractItemView* view, int column, const QString& text) {
  QAbstractItemModel* model = view->model();
  if (!model || column < 0) return;
  const QString shown = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  if (shown == text) return;
  if (model->setHeaderData(column, Qt::Horizontal, text, Qt::DisplayRole)) return;
  // A model that keeps its titles itself reads them back through HeaderTitleOverride.
  QStringList titles = model->property(kHeaderTitlesProperty).toStringList();
  while (titles.size() <= column) titles << QString();
  // The padding above uses null strings, which HeaderTitleOverride treats as unset: setting column
  // 2 on an empty list gives {null, null, text}.
  titles[column] = text;
  model->setProperty(kHeaderTitlesProperty, titles);
  // The model's data did not change, so views repaint the column only because of this signal.
  emit model->headerDataChanged(Qt::Horizontal, column, column);
}

// The control a key names and how to read and set its text.
struct TTarget {
  QObject* Object = nullptr;
  enum { Caption, Hint, Header } Kind = Caption;
  bool IsForm = false;
  int Column = -1;
};

// Keys take the form Form.Child...Property, each child looked up below the previous one. For
// "Main.List.Header.Columns[2].Caption" the header branch takes column 2 and ends the child walk
// before "Header", so only List is searched. A two-part key such as "Main.Caption" targets the
// form itself.
std::optional<TTarget> Resolve(QWidget* root, const std::string& key) {
  const auto parts = Split(key);
  if (parts.size() < 2) return std::nullopt;
  QWidget* form = FindForm(root, Q(parts[0]));
  if (!form) return std::nullopt;
  TTarget t;
  std::size_t last = parts.size() - 1;
  const std::string& property = parts[last];
  if (parts.size() >= 5 && parts[last - 2] == "Header" && parts[last - 1].rfind("Columns[", 0) == 0) {
    t.Kind = TTarget::Header;
    // Skips the eight characters of "Columns["; atoi stops at the closing bracket, so
    // "Columns[12]" gives 12.
    t.Column = std::atoi(parts[last - 1].c_str() + 8);
    last -= 2;
  } else if (property == "Hint") {
    t.Kind = TTarget::Hint;
  } else if (property != "Caption") {
    return std::nullopt;
  }
  QObject* obj = form;
  for (std::size_t i = 1; i < last; ++i) {
    obj = obj->findChild<QObject*>(Q(parts[i]));
    if (!obj) return std::nullopt;
  }
  t.Object = obj;
  t.IsForm = obj == form;
  // A header key on a control that is not an item view is rejected here, which lets Read and Write
  // cast statically.
  if (t.Kind == TTarget::Header && !qobject_cast<QAbstractItemView*>(obj)) return std::nullopt;
  return t;
}

QString Read(const TTarget& t) {
  switch (t.Kind) {
    case TTarget::Caption: return GetCaption(t.Object, t.IsForm);
    case TTarget::Hint: return GetHint(t.Object);
    case TTarget::Header: return GetHeader(static_cast<QAbstractItemView*>(t.Object), t.Column);
  }
  return {};
}

void Write(const TTarget& t, const QString& text) {
  switch (t.Kind) {
    case TTarget::Caption: return SetCaption(t.Object, t.IsForm, text);
    case TTarget::Hint: return SetHint(t.Object, text);
    case TTarget::Header: return SetHeader(static_cast<QAbstractItemView*>(t.Object), t.Column, text);
  }
}

}  // namespace

// A key that does not resolve is skipped without notice, so a later call applies it once its form
// exists.
void ApplyFormTexts(QWidget* root) {
  if (!root) return;
  for (const TFormKey& k : FormKeys()) {
    const auto target = Resolve(root, k.Key);
    if (!target) continue;
    // The text the control was built with is the default of a key without one of its own; it is kept
    // on the control the first time, before any language changes it.
    const QByteArray designName = QByteArray("qvDesign:") + k.Key;
    QVariant design = target->Object->property(designName.constData());
    if (!design.isValid()) {
      design = Read(*target);
      // Stored before the first Write, so the control's own design text survives any number of
      // language changes.
      target->Object->setProperty(designName.constData(), design);
    }
    const auto text = FormText(k.Key);
    // Language texts may carry CRLF line ends; they become LF so that labels and the <br>
    // conversion in SetCaption see single breaks.
    Write(*target, text ? Q(*text).replace("\r\n", "\n") : design.toString());
  }
}

QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

std::optional<QString> ReadFormText(QWidget* root, std::string_view key) {
  if (!root) return std::nullopt;
  const auto target = Resolve(root, std::string(key));
  if (!target) return std::nullopt;
  return Read(*target);
}

void RegisterLanguageForm(QWidget* form) {
  auto& forms = ExtraForms();
  std::erase_if(forms, [](const QPointer<QWidget>& p) { return p.isNull(); });
  forms.emplace_back(form);
}

QVariant HeaderTitleOverride(const QAbstractItemModel* model, int section) {
  if (!model) return {};
  const QStringList titles = model->property(kHeaderTitlesProperty).toStringList();
  // A section out of range, or a null padding entry from SetHeader, gives an invalid value, which
  // tells the model to use its own title.
  if (section < 0 || section >= titles.size() || titles[section].isNull()) return {};
  return titles[section];
}

}  // namespace qv
