// The Upload and Account tabs offscreen: the export forms, the FTP servers dialog, the staged wait, the
// busy overlay, adding files through the main window, and a whole upload from the tab's commands to the
// emulator's FTP server.
#include "ui/upload/upload_tab.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "engine/core/service_settings.h"
#include "platform/qt_bridge.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "ui/common/busy_window.h"
#include "ui/diagnostics/diagnostics_forms.h"
#include "ui/diagnostics/diagnostics_side.h"
#include "ui/download/download_side.h"
#include "ui/upload/ftp_password_dialog.h"
#include "ui/upload/ftp_server_dialog.h"
#include "ui/app/main_form.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qv_application.h"
#include "ui/app/single_instance.h"
#include "ui/upload/upload_list_model.h"
#include "ui/upload/upload_tab_export.h"
#include "ui/upload/upload_tab_message.h"

// Fontconfig keeps its font cache for the life of the process; LeakSanitizer reports it once Qt has
// measured any text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libexpat.so\n"; }

namespace qv {
namespace {

using namespace std::chrono_literals;

TQvApplication& App() {
  static TQvApplication* app = [] {
    qvtest::UseFreshFolders();
    InitIdentity();
    auto* a = qvtest::MakeOffscreenApp<TQvApplication>("ui_upload_tab_test").release();
    a->setQuitOnLastWindowClosed(false);
    platform::InstallQtBridge();
    return a;
  }();
  return *app;
}

bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::queue::PumpPending();
  }
  return true;
}

using qvtest::ReadFile;

class UploadTab : public testing::Test {
 protected:
  void SetUp() override {
    App();
    boxes.clear();
    SetErrorDisplay([this](const std::string& m) { boxes.push_back(m); });
    SetMessageBoxHandler([this](TBoxIcon, const std::string& text, int) {
      boxes.push_back(text);
      return mbOK;
    });
  }
  void TearDown() override {
    form.reset();
    ReleaseInstanceMutex();
    SetErrorDisplay({});
    SetMessageBoxHandler({});
    SetQvMessageHandler({});
  }
  void MakeForm() {
    form = std::make_unique<TMainForm>(std::vector<std::string>{});
    ASSERT_FALSE(form->IsTerminating());
    ASSERT_NE(form->Uploads(), nullptr);
  }
  std::unique_ptr<TMainForm> form;
  std::vector<std::string> boxes;
};

TEST_F(UploadTab, ExportFormsAndNoSecrets) {
  SetWebHost("files.example:8080");
  const std::string link = "http://files.example:8080/files/abc";
  EXPECT_EQ(RenderExportLines({"abc"}, 0), std::vector<std::string>{link});
  EXPECT_EQ(RenderExportLines({"abc"}, 1), std::vector<std::string>{"[URL=" + link + "]" + link + "[/URL]"});
  EXPECT_EQ(RenderExportLines({"abc"}, 2), std::vector<std::string>{"<a href=\"" + link + "\">" + link + "</a>"});
  // An identifier that could break out of the markup is left out.
  EXPECT_EQ(RenderExportLines({"a\"><script>", "x]y", "ok-1_2"}, 0),
            std::vector<std::string>{"http://files.example:8080/files/ok-1_2"});

  TExportUploadedDialog dialog;
  std::vector<std::string> copied;
  dialog.CopyText = [&](const std::string& t) { copied.push_back(t); };
  dialog.SelectForm(2);
  for (int kind = 1; kind <= 3; ++kind) {
    dialog.Execute({"abc", "def"}, kind);
    EXPECT_EQ(dialog.Form(), 2);  // the remembered form is back
  }
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[0], link + "\nhttp://files.example:8080/files/def");
  EXPECT_EQ(copied[1].rfind("[URL=", 0), 0u);
  EXPECT_EQ(copied[2].rfind("<a href=", 0), 0u);
  // Even a copy that fails gives the form back.
  dialog.CopyText = [](const std::string&) { throw std::runtime_error("clipboard busy"); };
  EXPECT_THROW(dialog.Execute({"abc"}, 2), std::runtime_error);
  EXPECT_EQ(dialog.Form(), 2);
}

TEST_F(UploadTab, FtpServersDialogOkAndCancel) {
  TFtpServerList servers;
  ASSERT_TRUE(servers.ServerInfoReceived("a.example:21 first\t10\r\nb.example\t50\r\n", "gone.example", ""));
  std::string forbidden = "gone.example";
  bool random = true, useForbidden = false;
  TFtpServersDialog dialog;
  auto answer = [&](bool ok) {
    QTimer::singleShot(0, &dialog, [&dialog, ok] {
      QTreeWidgetItem* second = dialog.Tree()->topLevelItem(1);
      second->setCheckState(0, Qt::Unchecked);
      dialog.RandomCheck()->setChecked(false);
      dialog.UseForbiddenCheck()->setChecked(true);
      ok ? dialog.accept() : dialog.reject();
    });
  };
  answer(false);
  EXPECT_FALSE(dialog.Execute(servers, forbidden, random, useForbidden));
  EXPECT_EQ(forbidden, "gone.example");
  EXPECT_TRUE(random);
  EXPECT_FALSE(useForbidden);
  EXPECT_FALSE(servers.FindByName("b.example")->Forbidden);

  answer(true);
  EXPECT_TRUE(dialog.Execute(servers, forbidden, random, useForbidden));
  EXPECT_TRUE(servers.FindByName("b.example")->Forbidden);
  EXPECT_FALSE(servers.FindByName("a.example:21")->Forbidden);
  EXPECT_EQ(forbidden, "b.example,gone.example");  // the absent server keeps its exclusion
  EXPECT_FALSE(random);
  EXPECT_TRUE(useForbidden);
  EXPECT_EQ(FtpServerCellText(dialog.Rows()[0], 2), "10.00%");
  EXPECT_EQ(FtpServerCellText(dialog.Rows()[0], 3), "?");
  EXPECT_EQ(FtpServerCellText(dialog.Rows()[0], 5), "first");
  EXPECT_EQ(FtpServerCellText(dialog.Rows()[1], 0), "No");
  EXPECT_EQ(FtpServerCellText(dialog.Rows()[1], 6), "???");
  // Speeds round to the nearest integer, ties to even; below 0 the speed is unknown.
  const std::pair<double, std::string> speeds[] = {{2.5, "2 b/s"}, {3.5, "4 b/s"}, {1023.4, "1023 b/s"}, {-1, "?"}};
  for (const auto& [speed, text] : speeds) {
    TServerData row = dialog.Rows()[0];
    row.Speed = speed;
    EXPECT_EQ(FtpServerCellText(row, 3), text) << speed;
  }

  // The next opening shows the forbidden server unticked; ticking a box selects its row.
  Qt::CheckState shownState = Qt::Checked;
  bool selectedWhenTicked = false;
  QTimer::singleShot(0, &dialog, [&] {
    QTreeWidgetItem* second = dialog.Tree()->topLevelItem(1);
    shownState = second->checkState(0);
    second->setCheckState(0, Qt::Checked);
    selectedWhenTicked = second->isSelected();
    dialog.reject();
  });
  EXPECT_FALSE(dialog.Execute(servers, forbidden, random, useForbidden));
  EXPECT_EQ(shownState, Qt::Unchecked);
  EXPECT_TRUE(selectedWhenTicked);
  EXPECT_EQ(forbidden, "b.example,gone.example");
}

TEST_F(UploadTab, WaitDialogGivesUpAtTheFourthEmptyServerList) {
  TUploadListManager manager(TUploadOptions{false, {}, {}, false});
  TReceiveFtpPasswordDialog dialog(manager);
  std::vector<std::string> errors;
  dialog.Hooks.ShowError = [&](const std::string& t) { errors.push_back(t); };
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(dialog.LabelText(), "Receiving FTP server list...");
    for (int i = 0; i < 4; ++i) dialog.ServerInfoReceived();
  });
  EXPECT_FALSE(dialog.Execute(2));
  EXPECT_EQ(errors, std::vector<std::string>{"No FTP free servers!"});
  EXPECT_EQ(dialog.Retries(), 4);

  // A password page without a password fails the wait with the parse text.
  errors.clear();
  QTimer::singleShot(0, &dialog, [&] { dialog.PasswordReceived("", ""); });
  EXPECT_FALSE(dialog.Execute(1));
  EXPECT_EQ(errors, std::vector<std::string>{"Can not extract FTP password from HTML page."});
  // Not logged in and no login starts: nothing is shown.
  EXPECT_FALSE(dialog.Execute(0));

  // The label grows one dot a second up to 41 characters, then starts again.
  std::string label = "Receiving FTP password...";
  for (int i = 0; i < 16; ++i) label = NextDotsLabel(label, "Receiving FTP password");
  EXPECT_EQ(label.size(), 41u);
  EXPECT_EQ(NextDotsLabel(label, "Receiving FTP password"), "Receiving FTP password...");
}

TEST_F(UploadTab, BusyOverlayCyclesItsFramesAndHides) {
  QWidget tree;
  tree.resize(400, 300);
  QList<QPixmap> frames;
  for (int i = 0; i < 5; ++i) {
    frames.push_back(QPixmap(173, 59));
    frames.back().fill(QColor(40 * (i + 1), 0, 0));  // each frame told apart by its colour
  }
  auto shownFrame = [](const TAnimationWnd& wnd) {
    const QColor c = static_cast<QLabel*>(wnd.Overlay())->pixmap().toImage().pixelColor(0, 0);
    return c.red() / 40 - 1;
  };
  TAnimationWnd busy;
  busy.ShowBusyOver(&tree, frames, 200);
  ASSERT_NE(busy.Overlay(), nullptr);
  EXPECT_EQ(busy.Overlay()->geometry(), QRect((400 - 173) / 2, (300 - 59) / 2, 173, 59));
  EXPECT_TRUE(busy.Overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
  std::vector<int> seen{busy.Frame()}, drawn{shownFrame(busy)};
  for (int i = 0; i < 6; ++i) {
    busy.Tick();
    seen.push_back(busy.Frame());
    drawn.push_back(shownFrame(busy));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(drawn, seen);
  // The overlay stays in the middle of a shown list that changes its size.
  tree.show();
  tree.resize(600, 101);
  EXPECT_EQ(busy.Overlay()->geometry(), QRect((600 - 173) / 2, (101 - 59) / 2, 173, 59));
  busy.HideBusy();
  EXPECT_FALSE(busy.IsShown());
  // Shown again, it starts from the first frame.
  busy.ShowBusyOver(&tree, frames, 200);
  EXPECT_EQ(busy.Frame(), 0);
  EXPECT_EQ(shownFrame(busy), 0);
  busy.HideBusy();
}

TEST_F(UploadTab, AddUploadFilesSwitchesToTheFileListAndAbortEndsTheBatch) {
  MakeForm();
  const std::string dir = qvtest::MakeTempDir("add");
  auto sparse = [&](const std::string& name, off_t size) {
    const std::string path = dir + "/" + name;
    { std::ofstream(path, std::ios::binary); }
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  };
  const std::string big1 = sparse("one.rar", 3'000'000), small = sparse("small.rar", 100),
                    big2 = sparse("two.rar", 3'000'000);
  TUploadListManager& m = form->Uploads()->Manager();

  SetQvMessageHandler([](const std::string&) { return mrAbort; });
  form->MainPageControl()->setCurrentIndex(0);
  form->AddUploadFiles({big1, small, big2});
  EXPECT_EQ(m.Files(TUploadView::Files).size(), 1u);  // the rest of the batch went with the Abort
  EXPECT_EQ(form->MainPageControl()->currentIndex(), 0);
  form->AddUploadFiles({});  // nothing handed over: the page stays
  EXPECT_EQ(form->MainPageControl()->currentIndex(), 0);

  SetQvMessageHandler([](const std::string&) { return mrContinue; });
  form->AddUploadFiles({small, big2});
  ASSERT_EQ(m.Files(TUploadView::Files).size(), 2u);
  EXPECT_TRUE(form->IsUploadFilesPage());
  auto* model = qobject_cast<TUploadListModel*>(form->UploadFileList()->model());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "Pause");
  EXPECT_EQ(model->data(model->index(1, 1), Qt::DisplayRole).toString().toStdString(), big2);

  // Ticking a row's box selects the row, and selecting a row ticks its box.
  model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_TRUE(form->UploadFileList()->selectionModel()->isRowSelected(0, {}));
  form->UploadFileList()->selectionModel()->select(model->index(1, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(m.Files(TUploadView::Files)[1]->Selected);
  EXPECT_EQ(model->data(model->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(m.CanStart());
}

TEST_F(UploadTab, QueueFilesInTheTabWatchThemUploadAndExportTheirLinks) {
  qvtest::UseFreshFolders();
  InitCurlGlobal();
  const char* login = "tabuser";
  const char* password = "tab-account-pw";
  const char* ftpPassword = "TabFtp77";
  qvtest::Emulator emulator;
  SetWebHost(emulator.webHost());
  qvtest::FtpServer ftp(qvtest::FtpServer::Options{login, ftpPassword, ""});
  emulator.configure({{"accounts",
                       {{{"login", login},
                         {"password", password},
                         {"tier", "premium"},
                         {"ftpPassword", ftpPassword},
                         {"ftpRoot", ftp.root()}}}},
                      {"upload", {{"ftpServers", {{{"name", ftp.address()}, {"load", 5}}}}}}});
  MakeForm();
  TDownloadSide& d = *form->Downloads();
  d.Login.State = asVexa;
  d.Login.UserName = login;
  d.Login.Password = password;
  d.Preferences.FtpThreads = 1;
  d.Preferences.FtpPassword = "";  // fetched by the staged wait
  TUploadTab& tab = *form->Uploads();
  tab.Setup();
  TUploadListManager& m = tab.Manager();
  ASSERT_TRUE(Pump([&] { return m.ServerCount() == 1; }));

  const std::string dir = qvtest::MakeTempDir("tab");
  const std::string bytes = qvtest::RandomBytes(2'500'000, 3);
  const std::string path = dir + "/tab upload.bin";
  qvtest::WriteFile(path, bytes);
  form->AddUploadFiles({path});
  ASSERT_EQ(m.Files(TUploadView::Files).size(), 1u);

  // Start all: the wait dialog fetches the FTP password first, then the upload runs.
  form->RefreshActions();
  QAction* startAll = form->Action("UploadStartAllAction");
  ASSERT_TRUE(startAll->isEnabled());
  startAll->trigger();
  EXPECT_EQ(m.FtpPassword, ftpPassword);
  TUploadFile* f = m.Files(TUploadView::Uploaded).empty() && !m.Files(TUploadView::Files).empty()
                       ? m.Files(TUploadView::Files)[0]
                       : m.Files(TUploadView::Uploaded)[0];
  ASSERT_TRUE(Pump([&] { return f->View == TUploadView::Uploaded; })) << (boxes.empty() ? "" : boxes[0]);
  EXPECT_EQ(ReadFile(ftp.path(f->UploadName)), bytes);

  // The worker's requests reached the main window's trace window: the FTP commands with the password
  // hidden, the file's first bytes as hexadecimal among the sent data, the login's form body masked.
  const TTraceList& traces = form->Diagnostics()->Verbose().Traces();
  ASSERT_TRUE(Pump([&] {
    for (const auto& t : traces.Items())
      if (t.Title == "Upload file" && t.DataOut.ends_with("...")) return true;
    return false;
  }));
  bool sawPass = false, sawLoginBody = false;
  for (const auto& t : traces.Items()) {
    if (t.Title == "Upload file") {
      sawPass = t.HeaderOut.find("PASS ****") != std::string::npos;
      char first[4];
      std::snprintf(first, sizeof first, "%02X ", static_cast<unsigned char>(bytes[0]));
      EXPECT_TRUE(t.DataOut.starts_with(first)) << t.DataOut;
    }
    if (t.DataOut.find("password=****") != std::string::npos) sawLoginBody = true;
    for (const std::string* field : {&t.Title, &t.Text, &t.HeaderIn, &t.HeaderOut, &t.DataIn, &t.DataOut}) {
      EXPECT_EQ(field->find(ftpPassword), std::string::npos) << t.Title;
      EXPECT_EQ(field->find(password), std::string::npos) << t.Title;
    }
  }
  EXPECT_TRUE(sawPass);
  EXPECT_TRUE(sawLoginBody);

  // The identifier turns up in the service's list, the links page shows it and it is exported.
  f->CompleteTime -= 1.0 / 100;  // completed well over 10 minutes ago
  for (int i = 0; i < 61; ++i) m.Tick();
  ASSERT_TRUE(Pump([&] { return f->View == TUploadView::Finished; }));
  form->ShowListPage(3);
  form->UploadPageControl()->setCurrentIndex(2);
  auto* model = qobject_cast<TUploadListModel*>(form->FinishedFileList()->model());
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString().toStdString(), f->Id);
  model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  std::vector<std::string> copied;
  tab.ExportDialog().CopyText = [&](const std::string& t) { copied.push_back(t); };
  form->RefreshActions();
  form->Action("UploadExportAsForum")->trigger();
  ASSERT_EQ(copied.size(), 1u);
  const std::string link = "http://" + emulator.webHost() + "/files/" + f->Id;
  EXPECT_EQ(copied[0], "[URL=" + link + "]" + link + "[/URL]");
  EXPECT_EQ(copied[0].find(ftpPassword), std::string::npos);
  EXPECT_EQ(copied[0].find(password), std::string::npos);

  // The stored profile text carries the list; the saved settings the fetched FTP password.
  tab.StoreSettings();
  EXPECT_EQ(d.Preferences.FtpPassword, ftpPassword);
  EXPECT_GT(d.UploadListText.size(), 4u);
}

}  // namespace
}  // namespace qv
