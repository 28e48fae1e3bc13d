/*
 * Builds the three diagnostics windows on Qt widgets. Each window owns one list (traces, log or
 * errors), and a TRowsModel reads that list's rows through callbacks instead of copying them. The
 * list's row events tell the model when rows are added or evicted, so the view keeps in step.
 * Records arrive through a TMessageWindow whose handlers take ownership of the pointer carried in
 * WPARAM and apply it to the list. Buttons save or export through a replaceable AskSavePath and
 * the text-file helpers, and Clear empties the list inside a model reset.
 */
#include "ui/diagnostics/diagnostics_forms.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "engine/core/text_file.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "ui/common/error_display.h"
#include "ui/common/message_window.h"
#include "ui/common/qt_text.h"

namespace qv {

// A flat list's rows for a tree view, read from the list the window keeps.
class TRowsModel : public QAbstractTableModel {
 public:
  // The model holds no rows of its own: `rows` gives the current count and `text` the cell text,
  // and every view query goes through them. Any change to the row count must therefore be wrapped
  // in begin/end notifications, which Follow and Reset provide.
  TRowsModel(QStringList titles, std::function<int()> rows, std::function<QString(int row, int column)> text,
             QObject* parent)
      : QAbstractTableModel(parent), titles_(std::move(titles)), rows_(std::move(rows)), text_(std::move(text)) {}

  // A valid parent gets zero rows, so no row has children and the tree view shows a flat list.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : titles_.size(); }
  // Only DisplayRole gives text; every other role gets an empty QVariant.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return text_(index.row(), index.column());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Sections outside the titles and vertical headers get no text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size()) return {};
    return titles_[section];
  }
  // Follows a list's row events.
  void Follow(TRowEvents& events) {
    // The list calls BeforeAdd with the index it is about to append at, before its push_back, and
    // AfterAdd after it, so the view sees a row only once it exists. Eviction always removes row 0
    // because the list drops its front, oldest item.
    events.BeforeAdd = [this](std::size_t row) {
      beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
    };
    events.AfterAdd = [this] { endInsertRows(); };
    events.BeforeEvictOldest = [this] { beginRemoveRows({}, 0, 0); };
    events.AfterEvictOldest = [this] { endRemoveRows(); };
  }
  // `change` runs between the reset calls, so the view drops every index before the list is
  // emptied; Clear uses this.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }
  // Repaints every column of one row whose fields grew; the row count stays the same.
  void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

 private:
  QStringList titles_;
  std::function<int()> rows_;
  std::function<QString(int, int)> text_;
};

namespace {

// Widths go to columns by position; an entry of zero or less keeps that column's default width.
// Uniform row heights let the view skip measuring each row of a long list.
QTreeView* MakeList(QWidget* parent, const char* name, QAbstractItemModel* model, const std::vector<int>& widths) {
  auto* list = new QTreeView(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setModel(model);
  for (std::size_t i = 0; i < widths.size(); ++i)
    if (widths[i] > 0) list->setColumnWidth(static_cast<int>(i), widths[i]);
  return list;
}

// The caption is UTF-8, and a "&" in it marks the access key.
QPushButton* Button(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  row->addWidget(button);
  return button;
}

// Runs a modal save dialog and returns the first chosen file. It returns nullopt when the dialog
// is cancelled or no file was chosen. `suffix` is added when the typed name has none, and
// `confirmOverwrite` false turns off the question about replacing an existing file.
std::optional<std::string> AskPath(QWidget* parent, const QString& filter, const QString& suffix,
                                   bool confirmOverwrite) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return S(dialog.selectedFiles().first());
}

}  // namespace

std::optional<std::string> AskSavePathWithDialog(QWidget* parent, const QString& filter, const QString& suffix) {
  return AskPath(parent, filter, suffix, true);
}

std::optional<std::string> AskAppendPathWithDialog(QWidget* parent, const QString& filter, const QString& suffix) {
  return AskPath(parent, filter, suffix, false);
}

// ---- trace window ----

TVerboseForm::TVerboseForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("VerboseForm");
  setWindowTitle("VerboseForm");
  resize(760, 560);
  // The column order here must match the widths given to MakeList below: 150, 100, 60, 200.
  model_ = new TRowsModel({"Date & Time", "File ID", "Thread Id", "Text"},
                          [this] { return static_cast<int>(traces_.Items().size()); },
                          [this](int row, int column) -> QString {
                            const TTraceData& t = traces_.Items()[static_cast<std::size_t>(row)];
                            switch (column) {
                              case 0: return Q(DiagnosticsTime(t.Time));
                              case 1: return Q(t.Id);
                              case 2: return QString::number(t.ThreadId);
                              case 3: return Q(t.Title);
                              default: return {};
                            }
                          },
                          this);
  // Follow is hooked up before any trace can arrive, so every add and eviction reaches the view.
  model_->Follow(traces_);

  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  auto* upper = new QWidget(splitter);
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel("&Log:", upper);
  upperLayout->addWidget(caption);
  list_ = MakeList(upper, "VST", model_, {150, 100, 60, 200});
  caption->setBuddy(list_);  // the "&" is the list's access key, not a character to show
  upperLayout->addWidget(list_);
  auto* lower = new QWidget(splitter);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  auto* toggles = new QHBoxLayout;
  // The exclusive group keeps one field button pressed at a time. The button at index i stands for
  // TTraceField value i in both PressedField and FieldButton, so the captions must follow that
  // enum's order.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  const char* captions[] = {"TEXT", "Head IN", "Head OUT", "Data IN", "Data OUT"};
  for (int i = 0; i < 5; ++i) {
    fieldButtons_[i] = new QPushButton(captions[i], lower);
    fieldButtons_[i]->setCheckable(true);
    group->addButton(fieldButtons_[i], i);
    toggles->addWidget(fieldButtons_[i]);
  }
  fieldButtons_[tfText]->setChecked(true);
  toggles->addStretch();
  lowerLayout->addLayout(toggles);
  exData_ = new QPlainTextEdit(lower);
  exData_->setObjectName("ExData");
  exData_->setReadOnly(true);
  // Without wrapping, each header line or hex run stays on one line of the memo.
  exData_->setLineWrapMode(QPlainTextEdit::NoWrap);
  lowerLayout->addWidget(exData_);
  splitter->addWidget(upper);
  splitter->addWidget(lower);
  layout->addWidget(splitter);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* save = Button(this, buttons, "SaveBtn", "Save");
  QPushButton* exportAll = Button(this, buttons, "ExportAllBtn", "Export All");
  QPushButton* close = Button(this, buttons, "CloseBtn", "Close");
  layout->addLayout(buttons);

  // A field change or a selection change redraws the lower text. Save and Export All run inside
  // Guarded, and Close only hides the window, so its list and records remain.
  connect(group, &QButtonGroup::idClicked, this, [this](int) { ShowTrace(); });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ShowTrace(); });
  connect(save, &QPushButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
  connect(exportAll, &QPushButton::clicked, this, [this] { Guarded([this] { ExportAllClick(); }); });
  connect(close, &QPushButton::clicked, this, &QWidget::hide);

  // Each bound message carries a heap TMessageArg in WPARAM. The unique_ptr takes it over, so it
  // is deleted once TraceMessage returns, whether it was applied or not. LPARAM is unused.
  window_ = std::make_unique<TMessageWindow>();
  for (unsigned message : {WM_TRACE_NEW, WM_TRACE_HEADER_IN, WM_TRACE_HEADER_OUT, WM_TRACE_DATA_IN, WM_TRACE_DATA_IN_HEX,
                           WM_TRACE_DATA_OUT, WM_TRACE_DATA_OUT_HEX, WM_TRACE_TEXT, WM_TRACE_DOWNLOAD_FLAG})
    window_->Bind(message, [this, message](platform::WPARAM w, platform::LPARAM) {
      TraceMessage(message, std::unique_ptr<TMessageArg>(reinterpret_cast<TMessageArg*>(w)));
      return platform::LRESULT{0};
    });
}

TVerboseForm::~TVerboseForm() {
  // Clears the trace target only while it is still this window's handle, so a window registered
  // since then is left in place.
  if (TraceWindow() == Handle()) SetTraceWindow(0);
}

platform::HWND TVerboseForm::Handle() const { return window_->Handle(); }

// A new trace already reached the view through the row events, so only field updates need
// RowChanged here. A null argument or a message Apply rejects does nothing.
void TVerboseForm::TraceMessage(unsigned message, std::unique_ptr<TMessageArg> arg) {
  if (!arg) return;
  const TTraceData* changed = nullptr;
  if (!traces_.Apply(message, *arg, &changed) || !changed || message == WM_TRACE_NEW) return;
  // The touched trace is among the newest: find its row from the end.
  const auto& items = traces_.Items();
  // Finds the row by comparing addresses with the pointer Apply returned. That pointer comes after
  // Trim, so it points at a trace that is still in the list.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (&items[i] != changed) continue;
    model_->RowChanged(static_cast<int>(i));
    const QModelIndex current = list_->selectionModel()->currentIndex();
    // The lower text is redrawn only when the changed trace is selected or current.
    if (list_->selectionModel()->isRowSelected(static_cast<int>(i), {}) || current.row() == static_cast<int>(i))
      ShowTrace();
    break;
  }
}

// Returns the first pressed field button, or tfText if none is pressed.
TTraceField TVerboseForm::PressedField() const {
  for (int i = 0; i < 5; ++i)
    if (fieldButtons_[i]->isChecked()) return static_cast<TTraceField>(i);
  return tfText;
}

// Updates stay off during the clear and refill, so the memo repaints once. With several rows
// selected, the lowest row number wins: rows 7 and 3 selected show trace 3. With nothing selected
// the memo stays empty. The size check stops a selection past the list's end from indexing it.
void TVerboseForm::ShowTrace() {
  exData_->setUpdatesEnabled(false);
  exData_->clear();
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  int first = -1;
  for (const QModelIndex& index : rows)
    if (first < 0 || index.row() < first) first = index.row();
  if (first >= 0 && static_cast<std::size_t>(first) < traces_.Items().size())
    exData_->setPlainText(Q(TraceField(traces_.Items()[static_cast<std::size_t>(first)], PressedField())));
  exData_->setUpdatesEnabled(true);
}

void TVerboseForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshes on every show, so the text matches the current selection and pressed field.
  ShowTrace();
}

// Writes the memo's lines, each ended by CR LF: "a\nb" is written as "a\r\nb\r\n". An empty memo
// writes an empty file, because the loop never runs.
void TVerboseForm::SaveClick() {
  const auto path = AskSavePath(this, "HTML pages (*.html);;All files (*)", "html");
  if (!path) return;
  std::string text = S(exData_->toPlainText());
  // Lines as the memo holds them, each ended by CR LF.
  std::string out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const auto end = text.find('\n', start);
    out += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += "\r\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  WriteTextFile(*path, out);
}

// The text comes from the ExportAllText callback set by the owner; if it is unset, an empty file
// is written.
void TVerboseForm::ExportAllClick() {
  const auto path = AskSavePath(this, "Log files (*.log);;All files (*)", "log");
  if (!path) return;
  WriteTextFile(*path, ExportAllText ? ExportAllText() : std::string());
}

// ---- log window ----

TLogFilterForm::TLogFilterForm(QWidget* parent) : QDialog(parent) {
  setObjectName("LogFilterForm");
  setWindowTitle("Log Filter");
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Log types", this));
  types_ = new QListWidget(this);
  types_->setObjectName("TypeList");
  left->addWidget(types_);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("File Ids", this));
  ids_ = new QListWidget(this);
  ids_->setObjectName("IdList");
  right->addWidget(ids_);
  lists->addLayout(left);
  lists->addLayout(right);
  layout->addLayout(lists);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // "&" makes K the OK button's access key.
  QPushButton* ok = Button(this, buttons, "OK", "O&K");
  QPushButton* cancel = Button(this, buttons, "Cancel", "Cancel");
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills both lists from `log`, runs the dialog modally and writes the choice back only on OK;
// Cancel leaves `log` unchanged.
bool TLogFilterForm::Execute(TLogList& log) {
  types_->clear();
  // Only categories 0 to 255 with a non-empty name are listed. The category number rides in
  // UserRole, so each checked item maps back to its bit in Shown.
  for (int category = 0; category < 256; ++category) {
    const std::string name = LogCategoryName(category);
    if (name.empty()) continue;
    auto* item = new QListWidgetItem(Q(name), types_);
    item->setData(Qt::UserRole, category);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(log.Shown.test(static_cast<std::size_t>(category)) ? Qt::Checked : Qt::Unchecked);
  }
  ids_->clear();
  // Row 0 stands for every id (IdFilter "*"), row 1 for entries without an id (empty IdFilter),
  // and the known ids follow from row 2.
  ids_->addItem("Show all");
  ids_->addItem("Show all log item without Id");
  int current = 0;
  for (const auto& id : log.Ids()) {
    ids_->addItem(Q(id));
    if (id == log.IdFilter) current = ids_->count() - 1;
  }
  // An empty filter selects row 1; Add never records an empty id, so no id row can match it in the
  // loop.
  if (log.IdFilter.empty()) current = 1;
  ids_->setCurrentRow(current);
  if (exec() != QDialog::Accepted) return false;
  // Shown is rebuilt from the checks alone, so the bit of any category not listed ends up cleared.
  log.Shown.reset();
  for (int i = 0; i < types_->count(); ++i)
    if (types_->item(i)->checkState() == Qt::Checked)
      log.Shown.set(static_cast<std::size_t>(types_->item(i)->data(Qt::UserRole).toInt()));
  const int row = ids_->currentRow();
  // A current row of -1 or 0 gives "*", row 1 gives "" and a later row gives its id text; row 4,
  // say, gives the third id listed.
  log.IdFilter = row <= 0 ? std::string("*") : row == 1 ? std::string() : S(ids_->item(row)->text());
  return true;
}

TLogForm::TLogForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("LogForm");
  setWindowTitle("Log");
  resize(760, 480);
  // Column "#" is row + 1, the entry's place in the whole list with hidden rows counted, the same
  // numbering ExportLines uses.
  model_ = new TRowsModel({"#", "Date & time", "Type", "Id", "Thread ID", "Message"},
                          [this] { return static_cast<int>(log_.Items().size()); },
                          [this](int row, int column) -> QString {
                            const TLogData& e = log_.Items()[static_cast<std::size_t>(row)];
                            switch (column) {
                              case 0: return QString::number(row + 1);
                              case 1: return Q(DiagnosticsTime(e.Time));
                              case 2: return Q(LogCategoryName(e.Category));
                              case 3: return Q(e.Id);
                              case 4: return Q(log_.ThreadText(e));
                              case 5: return Q(e.Text);
                              default: return {};
                            }
                          },
                          this);
  model_->Follow(log_);
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel("&Log", this);
  layout->addWidget(caption);
  list_ = MakeList(this, "LogList", model_, {50, 160, 65, 100, 70, 200});
  caption->setBuddy(list_);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  QPushButton* clear = Button(this, buttons, "ClearBtn", "C&lear");
  QPushButton* exportButton = Button(this, buttons, "ExportBtn", "&Export");
  QPushButton* filter = Button(this, buttons, "FilterBtn", "&Filter");
  buttons->addStretch();
  QPushButton* close = Button(this, buttons, "CloseBtn", "&Close");
  layout->addLayout(buttons);
  filter_ = std::make_unique<TLogFilterForm>(this);
  connect(clear, &QPushButton::clicked, this, [this] { ClearClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { Guarded([this] { ExportClick(); }); });
  connect(filter, &QPushButton::clicked, this, [this] { FilterClick(); });
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  // A new row is shown or hidden by the filter as it arrives.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row)
      list_->setRowHidden(row, {}, !log_.IsShown(log_.Items()[static_cast<std::size_t>(row)]));
  });
  window_ = std::make_unique<TMessageWindow>();
  // WPARAM carries a heap TLogEntry whose ownership passes here. Its fields are copied into the
  // list and the entry is deleted when the handler returns; a null entry adds nothing.
  window_->Bind(KEL_ADD_LOG, [this](platform::WPARAM w, platform::LPARAM) {
    std::unique_ptr<TLogEntry> entry(reinterpret_cast<TLogEntry*>(w));
    if (entry) log_.Add({entry->Time, entry->ThreadId, entry->Category, entry->Id, entry->Text});
    return platform::LRESULT{0};
  });
}

TLogForm::~TLogForm() = default;

platform::HWND TLogForm::Handle() const { return window_->Handle(); }

void TLogForm::ClearClick() {
  // TLogList::Clear empties the id set too, so the filter dialog offers no ids until new entries
  // bring them.
  model_->Reset([this] { log_.Clear(); });
}

// Runs over every row after the filter has changed, since rows already shown keep their hidden
// flag until then.
void TLogForm::ApplyFilter() {
  const auto& items = log_.Items();
  for (std::size_t row = 0; row < items.size(); ++row)
    list_->setRowHidden(static_cast<int>(row), {}, !log_.IsShown(items[row]));
}

void TLogForm::FilterClick() {
  if (filter_->Execute(log_)) ApplyFilter();
}

// Only entries the filter shows are exported, since ExportLines skips the rest. The default
// AskSavePath is AskAppendPathWithDialog, which asks nothing about replacing.
void TLogForm::ExportClick() {
  const auto path = AskSavePath(this, "Txt Files (*.txt);;Log Files (*.log);;All files (*)", "txt");
  if (!path) return;
  // An existing file keeps what it holds: the export goes on at its end, so one file can gather the
  // log of several runs.
  AppendTextFile(*path, JoinLines(log_.ExportLines()));
}

// ---- error-log window ----

TErrorLogForm::TErrorLogForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("ErrorLogForm");
  setWindowTitle("Error Log");
  resize(640, 420);
  // The columns match the widths 50, 150, 75, 280 below. This window has no filter, so every row
  // is shown.
  model_ = new TRowsModel({"#", "Date & time", "Type", "Description"},
                          [this] { return static_cast<int>(errors_.Items().size()); },
                          [this](int row, int column) -> QString {
                            const TErrorData& e = errors_.Items()[static_cast<std::size_t>(row)];
                            switch (column) {
                              case 0: return QString::number(row + 1);
                              case 1: return Q(DiagnosticsTime(e.Time));
                              case 2: return Q(ErrorTypeName(e.Type));
                              case 3: return Q(e.Text);
                              default: return {};
                            }
                          },
                          this);
  model_->Follow(errors_);
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel("&Errors:", this);
  layout->addWidget(caption);
  list_ = MakeList(this, "ErrorList", model_, {50, 150, 75, 280});
  caption->setBuddy(list_);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  QPushButton* clear = Button(this, buttons, "ClearBtn", "&Clear");
  QPushButton* exportButton = Button(this, buttons, "ExportBtn", "E&xport");
  buttons->addStretch();
  QPushButton* close = Button(this, buttons, "CloseBtn", "Close");
  layout->addLayout(buttons);
  connect(clear, &QPushButton::clicked, this, [this] { ClearClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { Guarded([this] { ExportClick(); }); });
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  window_ = std::make_unique<TMessageWindow>();
  // WPARAM carries a heap TErrorEntry owned from here on. Its fields go into the list and it is
  // deleted on return; a null entry adds nothing.
  window_->Bind(KEL_ADD_ERROR, [this](platform::WPARAM w, platform::LPARAM) {
    std::unique_ptr<TErrorEntry> entry(reinterpret_cast<TErrorEntry*>(w));
    if (entry) errors_.Add({entry->Time, entry->Type, entry->Text});
    return platform::LRESULT{0};
  });
}

TErrorLogForm::~TErrorLogForm() = default;

platform::HWND TErrorLogForm::Handle() const { return window_->Handle(); }

void TErrorLogForm::ClearClick() {
  model_->Reset([this] { errors_.Clear(); });
}

void TErrorLogForm::ExportClick() {
  const auto path = AskSavePath(this, "Txt Files (*.txt);;Log Files (*.log);;All files (*)", "txt");
  if (!path) return;
  // Unlike the log's export, this replaces an existing file and writes every entry.
  WriteTextFile(*path, JoinLines(errors_.ExportLines()));
}

}  // namespace qv
