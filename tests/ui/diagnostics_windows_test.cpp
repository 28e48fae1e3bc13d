// The diagnostics windows offscreen: traces posted from a worker and from the window's own thread, a
// real request's trace, the exports byte for byte, the log filter, and no secret anywhere.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "daily_form_fixture.h"
#include "engine/core/thread_id.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/log/trace.h"
#include "engine/service/messages.h"
#include "platform/window.h"
#include "ui/diagnostics/diagnostics_forms.h"
#include "ui/diagnostics/diagnostics_lists.h"
#include "support/files.h"
#include "support/wait_limit.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

using qvtest::ReadFile;

// Qt's loop serves the window's queue, as in the program (the bridge): pumping the queue by hand here
// would leave it counting as awake after the test, so that a later test's posts never woke Qt's loop.
void PumpUntil(const std::function<bool()>& done) {
  // The wait gives up after 10 seconds without failing anything itself, so each caller follows it
  // with its own assertion. Each turn runs Qt's loop for at most 20 ms, then sleeps 2 ms so posts
  // from other threads can arrive.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
}

// Each test gets the shared application and a fresh temporary folder for its exports.
class Diagnostics : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_diagnostics_windows_test");
    dir = qvtest::MakeTempDir("diag");
  }
  void TearDown() override {
    // Passing 0 detaches the trace, log and error windows. Otherwise later tests would post to a
    // form that was destroyed at the end of this one.
    SetTraceWindow(0);
    SetLogWindow(0, 0);
    SetErrorLogWindow(0, 0);
  }
  std::string dir;
};

TEST_F(Diagnostics, TracesArriveFromWorkersAndTheOwnThreadWhileHiddenWithSecretsMasked) {
  TVerboseForm form;
  SetTraceWindow(form.Handle());
  // The worker traces through the free functions, and its records reach the form only as posts,
  // applied once PumpUntil runs Qt's loop, while the form is still hidden. The stored records
  // already hold the masked password and no cookie value.
  std::thread worker([] {
    const TTraceId t = NewTrace("Abc1", "Login");
    TraceHeaderOut(t, "POST /login.php HTTP/1.1\r\nCookie: sid=topsecret\r\n");
    TraceText(t, "go=1&login=bob&password=hunter2");
    TraceDataOut(t, "go=1&login=bob&password=hunter2");
    TraceHeaderIn(t, "HTTP/1.1 200 OK\r\n");
    TraceDataIn(t, "<html>");
  });
  qvtest::JoinWithin(worker, "the tracing worker");  // a worker never waits for the window
  const TTraceId own = NewTrace("", "From the window's thread");
  TraceText(own, "note");
  // NewTrace and TraceText are separate calls, so a trace can exist before its text does. The wait
  // therefore also checks that the second trace's text has arrived.
  PumpUntil([&] { return form.Traces().Items().size() == 2 && !form.Traces().Items()[1].Text.empty(); });
  ASSERT_EQ(form.Traces().Items().size(), 2u);
  const TTraceData& login = form.Traces().Items()[0];
  EXPECT_EQ(login.Id, "Abc1");
  EXPECT_EQ(login.Title, "Login");
  EXPECT_EQ(login.Text, "go=1&login=bob&password=****");
  EXPECT_EQ(login.HeaderOut.find("topsecret"), std::string::npos);
  EXPECT_EQ(login.DataIn, "<html>");
  EXPECT_EQ(login.DataOut, "go=1&login=bob&password=****");
  EXPECT_EQ(form.List()->model()->rowCount(), 2);

  // Shown later: selecting a trace shows the pressed field; appends to it show at once.
  form.show();
  // Row 1 is the window's own trace. No field button has been pressed yet, and the pane shows its
  // Text field. A later TraceText to the selected trace updates the pane without reselecting it.
  form.List()->selectionModel()->select(form.List()->model()->index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(form.ExData()->toPlainText(), "note");
  TraceText(own, " more");
  PumpUntil([&] { return form.ExData()->toPlainText() == "note more"; });
  EXPECT_EQ(form.ExData()->toPlainText(), "note more");
  form.FieldButton(tfHeaderOut)->click();
  // The own-thread trace never sent a header, so the HeaderOut pane is empty.
  EXPECT_EQ(form.ExData()->toPlainText(), "");
  // Clearing first leaves row 0 as the only selected row before its DataOut field is shown.
  form.List()->clearSelection();
  form.List()->selectionModel()->select(form.List()->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form.FieldButton(tfDataOut)->click();
  EXPECT_EQ(form.ExData()->toPlainText(), "go=1&login=bob&password=****");
  // Each button shows its own field of the selected trace.
  const std::pair<TTraceField, QString> fields[] = {{tfHeaderIn, "HTTP/1.1 200 OK"},
                                                    {tfText, "go=1&login=bob&password=****"},
                                                    {tfDataIn, "<html>"},
                                                    {tfHeaderOut, "POST /login.php HTTP/1.1"}};
  for (const auto& [field, shown] : fields) {
    form.FieldButton(field)->click();
    // Only the first line is compared, trimmed, because the header fields hold CRLF-ended lines
    // and splitting on '\n' leaves a '\r' behind.
    EXPECT_EQ(form.ExData()->toPlainText().split('\n').front().trimmed(), shown) << field;
  }
}

TEST_F(Diagnostics, TracesArriveWhileAModalDialogRuns) {
  TVerboseForm form;
  SetTraceWindow(form.Handle());
  QDialog dialog;
  // Inside the dialog's own loop: a worker and the user-interface thread itself add traces.
  QTimer::singleShot(0, &dialog, [] {
    std::thread worker([] { TraceText(NewTrace("Abc1", "From a worker"), "w"); });
    qvtest::JoinWithin(worker, "the tracing worker");
    TraceText(NewTrace("", "From the dialog's loop"), "u");
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    const auto& items = form.Traces().Items();
    if (items.size() == 2 && items[0].Text == "w" && items[1].Text == "u") dialog.accept();
  });
  poll.start(5);
  QTimer::singleShot(10000, &dialog, &QDialog::reject);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST_F(Diagnostics, ListCaptionsTakeTheirAccessKeyInsteadOfShowingAnAmpersand) {
  TVerboseForm verbose;
  TLogForm log;
  TErrorLogForm errors;
  // In each window exactly one label text contains '&', and that label's buddy is a tree view, so
  // its access key moves the focus to that list.
  for (QWidget* window : std::initializer_list<QWidget*>{&verbose, &log, &errors}) {
    int captions = 0;
    for (QLabel* label : window->findChildren<QLabel*>())
      if (label->text().contains('&')) {
        ++captions;
        EXPECT_NE(qobject_cast<QTreeView*>(label->buddy()), nullptr) << label->text().toStdString();
      }
    EXPECT_EQ(captions, 1) << window->windowTitle().toStdString();
  }
}

TEST_F(Diagnostics, BinaryDataIsShownAsHexadecimalAndCutAfterAGlimpse) {
  TTraceList list;
  TMessageArg arg;
  arg.Trace = 1;
  list.Apply(WM_TRACE_NEW, arg);
  // Each byte becomes two uppercase hex digits and a space, so 3 bytes give 9 characters.
  arg.Text = std::string("\x00\x7f\xff", 3);
  ASSERT_TRUE(list.Apply(WM_TRACE_DATA_OUT_HEX, arg));
  EXPECT_EQ(list.Items()[0].DataOut, "00 7F FF ");
  // Past 128 characters the field ends with "..." and takes nothing more.
  arg.Text = std::string(100, 'A');
  list.Apply(WM_TRACE_DATA_OUT_HEX, arg);
  list.Apply(WM_TRACE_DATA_OUT_HEX, arg);
  const std::string& out = list.Items()[0].DataOut;
  // The result after the two 100-byte appends is 132 characters: 129 characters, which is 43
  // groups of three, followed by the three dots. That is why it ends in "41 ...".
  EXPECT_EQ(out.size(), 129u + 3u);
  EXPECT_TRUE(out.ends_with("41 ..."));
  arg.Text = "ab";
  list.Apply(WM_TRACE_DATA_IN_HEX, arg);
  EXPECT_EQ(list.Items()[0].DataIn, "61 62 ");
}

TEST_F(Diagnostics, TracesAreBoundedAndAppendsToADroppedTraceAreIgnored) {
  // This list keeps at most two traces. Adding the third drops the oldest, t1, so t2 comes first,
  // and a later append to id 1 finds no trace and returns false.
  TTraceList list(2, 1 << 20);
  TMessageArg arg;
  for (TTraceId id = 1; id <= 3; ++id) {
    arg.Trace = id;
    arg.Title = "t" + std::to_string(id);
    EXPECT_TRUE(list.Apply(WM_TRACE_NEW, arg));
  }
  ASSERT_EQ(list.Items().size(), 2u);
  EXPECT_EQ(list.Items()[0].Title, "t2");
  arg.Trace = 1;
  arg.Text = "late";
  EXPECT_FALSE(list.Apply(WM_TRACE_TEXT, arg));

  TTraceList small(100, 2000);
  arg.Trace = 10;
  small.Apply(WM_TRACE_NEW, arg);
  arg.Text = std::string(5000, 'x');
  // A single 5000-byte append passes the 2000-byte bound. The trace is dropped and the byte count
  // goes back to 0.
  small.Apply(WM_TRACE_DATA_IN, arg);  // one trace over the byte bound goes too
  EXPECT_TRUE(small.Items().empty());
  EXPECT_EQ(small.Bytes(), 0u);
}

TEST_F(Diagnostics, ExportAllWritesEveryTraceThenTheLogAndTheErrors) {
  TTraceList traces;
  TMessageArg arg;
  arg.Trace = 1;
  arg.Title = "Check login";
  arg.Text = "s3.Abc";
  arg.ThreadId = 42;
  arg.Time = 45000.5;
  // The text given with WM_TRACE_NEW becomes the trace's Id line, which is why the second trace,
  // created with an empty text, shows "Id=".
  traces.Apply(WM_TRACE_NEW, arg);
  arg.Text = "text";
  traces.Apply(WM_TRACE_TEXT, arg);
  arg.Text = "GET / HTTP/1.1\r\n";
  traces.Apply(WM_TRACE_HEADER_OUT, arg);
  arg.Trace = 2;
  arg.Title = "Second";
  arg.Text = "";
  traces.Apply(WM_TRACE_NEW, arg);
  TLogList log;
  TErrorList errors;
  const std::string rule(104, '=');
  const std::string when = DiagnosticsTime(45000.5, false);
  // Each trace block is a 104-character rule, the time with the title, the Id= and ThreadId=
  // lines, then its fields in turn, separated by CRLF. After all traces come the LOG and ERRORS
  // headings, which are empty here.
  const std::string expected = rule + "\r\n" + when + " Check login\r\nId=s3.Abc\r\nThreadId=42\r\ntext\r\n" +
                               "GET / HTTP/1.1\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + rule + "\r\n" + when +
                               " Second\r\nId=\r\nThreadId=42\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" +
                               "\r\n\r\n\r\n LOG \r\n\r\n\r\n\r\n\r\n ERRORS \r\n\r\n";
  EXPECT_EQ(ExportAllText(traces, log, errors), expected);

  // Once they hold entries, the log and error sections number their lines from 1 and lay them out
  // in fixed-width columns.
  log.Add({45000.5, 7, LOG_SYS, "", "hello"});
  errors.Add({45000.5, ERR_HTTP, "HTTP 500"});
  const std::string all = ExportAllText(traces, log, errors);
  EXPECT_NE(all.find(" LOG \r\n\r\n    1 " + DiagnosticsTime(45000.5) + "        SYS Thread =       7  hello\r\n"),
            std::string::npos);
  EXPECT_NE(all.find(" ERRORS \r\n\r\n    1 " + DiagnosticsTime(45000.5) + "   HTTP error HTTP 500\r\n"),
            std::string::npos);
}

TEST_F(Diagnostics, LogFilterTable) {
  TLogList log;
  // Entries from thread 5 show "Main" and the others show their number. An id filter of "*" passes
  // every id, an empty filter passes only entries without an id (a and d), and a named id passes
  // only that id. An entry must pass both its category bit and the id filter.
  log.MainThreadId = 5;
  log.Add({1, 5, LOG_SYS, "", "a"});
  log.Add({1, 6, LOG_SYS, "Abc", "b"});
  log.Add({1, 6, LOG_EXCEPT, "Def", "c"});
  log.Add({1, 6, LOG_EXCEPT, "", "d"});
  EXPECT_EQ(log.Ids(), (std::set<std::string>{"Abc", "Def"}));
  EXPECT_EQ(log.ThreadText(log.Items()[0]), "Main");
  EXPECT_EQ(log.ThreadText(log.Items()[1]), "6");
  struct Case {
    bool sys, except;
    std::string filter;
    std::string shown;
  };
  const Case cases[] = {
      {true, true, "*", "abcd"}, {true, true, "", "ad"},   {true, true, "Abc", "b"},
      {false, true, "*", "cd"},  {true, false, "", "a"},   {false, false, "*", ""},
  };
  for (const auto& c : cases) {
    // set() turns every category on, so only the SYS and EXCEPT bits set next can hide an entry.
    log.Shown.set();
    log.Shown.set(LOG_SYS, c.sys);
    log.Shown.set(LOG_EXCEPT, c.except);
    log.IdFilter = c.filter;
    std::string shown;
    for (const auto& e : log.Items())
      if (log.IsShown(e)) shown += e.Text;
    EXPECT_EQ(shown, c.shown) << c.sys << c.except << c.filter;
    // Each entry's text is one letter, so the number of export lines equals the number of shown
    // letters.
    EXPECT_EQ(log.ExportLines().size(), c.shown.size());
  }
}

// The filter dialog: its lists show the window's filter, and OK sets the categories checked and the
// id chosen ("Show all", entries without an id, or one id).
TEST_F(Diagnostics, TheFilterDialogSetsTheCategoriesCheckedAndTheIdChosen) {
  TLogList log;
  log.Add({1, 6, LOG_SYS, "Abc", "b"});
  log.Add({1, 6, LOG_SYS, "Def", "c"});
  TLogFilterForm dialog;
  auto* types = dialog.findChild<QListWidget*>("TypeList");
  auto* ids = dialog.findChild<QListWidget*>("IdList");
  ASSERT_TRUE(types && ids);
  struct Case {
    std::string filterBefore;
    int rowBefore;  // the id row selected when the dialog opens
    int rowChosen;
    std::string filterAfter;
  };
  // IdList row 0 is "Show all", row 1 is entries without an id, and then come the ids, Abc at 2
  // and Def at 3. Each case checks that the dialog opens on the row matching the current filter
  // and maps the chosen row back to "*", "" or the id.
  const Case cases[] = {{"*", 0, 1, ""}, {"", 1, 3, "Def"}, {"Def", 3, 2, "Abc"}, {"Abc", 2, 0, "*"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filterBefore);
    log.Shown.set();
    log.IdFilter = c.filterBefore;
    int rowShown = -1;
    // Runs once the dialog's modal loop has started: it records the preselected row, picks another
    // row, unchecks the SYS category and presses OK.
    QTimer::singleShot(0, &dialog, [&] {
      rowShown = ids->currentRow();
      ids->setCurrentRow(c.rowChosen);
      for (int i = 0; i < types->count(); ++i)
        if (types->item(i)->text() == QString::fromStdString(LogCategoryName(LOG_SYS)))
          types->item(i)->setCheckState(Qt::Unchecked);
      dialog.findChild<QPushButton*>("OK")->click();
    });
    QTimer limit;  // a dialog nobody answered ends the case
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &dialog, &QDialog::reject);
    limit.start(10000);
    ASSERT_TRUE(dialog.Execute(log)) << "the filter dialog was not answered within 10 s";
    EXPECT_EQ(rowShown, c.rowBefore);
    EXPECT_EQ(log.IdFilter, c.filterAfter);
    EXPECT_FALSE(log.Shown.test(LOG_SYS));
    EXPECT_TRUE(log.Shown.test(LOG_EXCEPT));
  }
}

TEST_F(Diagnostics, LogAndErrorWindowsAreFedByTheEntryPointsTheLogExportAppendsTheErrorExportReplaces) {
  TLogForm logForm;
  TErrorLogForm errorForm;
  SetLogWindow(logForm.Handle(), KEL_ADD_LOG);
  SetErrorLogWindow(errorForm.Handle(), KEL_ADD_ERROR);
  int workerId = 0;
  // The worker writes through the free Log, AddError and AddException functions. The forms receive
  // those records only as messages to their handles, applied when PumpUntil runs Qt's loop.
  std::thread worker([&workerId] {
    // Read inside the worker so it can be compared with the ThreadId that the log entry carries.
    workerId = CurrentThreadIdForLog();
    Log(LOG_WEB, "Abc1", "from a worker password=hunter2");
    AddError(ERR_HTTP, "HTTP error 500");
    AddException(std::runtime_error("disk full"), "Writing a.bin");
  });
  qvtest::JoinWithin(worker, "the logging worker");
  // The wait is for at least two errors because AddError and AddException each add one entry.
  PumpUntil([&] { return !logForm.Log().Items().empty() && errorForm.Errors().Items().size() >= 2; });
  ASSERT_FALSE(logForm.Log().Items().empty());
  bool found = false;
  for (const auto& e : logForm.Log().Items())
    if (e.Id == "Abc1") {
      found = true;
      EXPECT_EQ(e.Category, LOG_WEB);
      EXPECT_EQ(e.ThreadId, workerId);
      EXPECT_EQ(e.Text.find("hunter2"), std::string::npos);
    }
  EXPECT_TRUE(found);
  ASSERT_EQ(errorForm.Errors().Items().size(), 2u);
  EXPECT_EQ(errorForm.Errors().Items()[0].Text, "HTTP error 500");
  EXPECT_EQ(errorForm.Errors().Items()[0].Type, ERR_HTTP);
  EXPECT_EQ(errorForm.Errors().Items()[1].Type, ERR_EXCEPTION);
  EXPECT_NE(errorForm.Errors().Items()[1].Text.find("Writing a.bin"), std::string::npos);
  EXPECT_NE(errorForm.Errors().Items()[1].Text.find("disk full"), std::string::npos);

  // The log's export goes on at the end of an existing file, once per export.
  const std::string path = dir + "/log.txt";
  const std::string earlier = "an earlier run's line\r\n";
  std::ofstream(path) << earlier;
  // AskSavePath stands in for the save dialog, so the export writes to path without asking anyone.
  logForm.AskSavePath = [&](QWidget*, const QString&, const QString&) { return std::optional<std::string>(path); };
  logForm.ExportClick();
  const std::string lines = JoinLines(logForm.Log().ExportLines());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(ReadFile(path), earlier + lines);
  logForm.ExportClick();
  EXPECT_EQ(ReadFile(path), earlier + lines + lines);
  // A path that does not exist yet ends up holding only the export.
  const std::string fresh = dir + "/new-log.txt";
  logForm.AskSavePath = [&](QWidget*, const QString&, const QString&) { return std::optional<std::string>(fresh); };
  logForm.ExportClick();
  EXPECT_EQ(ReadFile(fresh), lines);

  // The error log's export replaces the file.
  errorForm.AskSavePath = [&](QWidget*, const QString&, const QString&) { return std::optional<std::string>(path); };
  // Written to the same file as the log exports, and none of the earlier line or the log lines are
  // left afterwards.
  errorForm.ExportClick();
  EXPECT_EQ(ReadFile(path), JoinLines(errorForm.Errors().ExportLines()));

  // Clearing the log also empties the set of ids that the filter dialog offers.
  logForm.ClearClick();
  EXPECT_TRUE(logForm.Log().Items().empty());
  EXPECT_TRUE(logForm.Log().Ids().empty());
}

}  // namespace
}  // namespace qv
