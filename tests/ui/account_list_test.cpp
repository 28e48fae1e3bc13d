// The Account tab of the main window offscreen: the list bound to its controller shows the desktop's
// type names and icons, its check boxes and selection follow each other, the header sorts with the
// folders first, a double click opens a folder, the remove command asks first, and drops go where
// drops on the download lists go.
#include <QAction>
#include <QHeaderView>
#include <QInputDialog>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "support/account_answers.h"
#include "ui/account/account_controller.h"
#include "ui/account/account_list_model.h"
#include "ui/common/busy_window.h"
#include "ui/upload/upload_tab.h"

namespace qv {
namespace {

using qvtest::AcountFile;
using qvtest::FilesAnswer;

class AcountList : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_account_list_test");
    SetWebHost("quarvel.com");
    MakeForm();
    form->Uploads()->SetupAcount();
    tree = form->AcountList();
    model = qobject_cast<TAcountListModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    acount().Hooks.QueueAcountFiles = [](platform::HWND, const std::string&, const std::string&, std::int64_t) {};
    acount().Hooks.QueueFileDelete = [this](platform::HWND, const std::string&, const std::string&,
                                            const std::string& keys) { deleted = keys; };
    acount().HandleMessage(qvtest::FoldersAnswer({{"Music", 12}}));
    acount().HandleMessage(FilesAnswer(0, {AcountFile(1, "aaa", "a.zip", 300), AcountFile(2, "bbb", "b.zip", 100),
                                           AcountFile(3, "ccc", "c.txt", 200)}));
  }
  TAcountListManager& acount() { return form->Uploads()->Acount(); }
  std::string Cell(int row, int column = acFileName) const {
    return model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString();
  }
  int RowOf(const std::string& name) const {
    for (int r = 0; r < model->rowCount(); ++r)
      if (Cell(r) == name) return r;
    return -1;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int r = 0; r < model->rowCount(); ++r) names.push_back(Cell(r));
    return names;
  }

  QTreeView* tree = nullptr;
  TAcountListModel* model = nullptr;
  std::string deleted;
};

TEST_F(AcountList, TypeNamesAndIconsComeFromTheDesktop) {
  const QMimeDatabase mime;
  const std::string zip = mime.mimeTypeForFile("a.zip", QMimeDatabase::MatchExtension).comment().toStdString();
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(Cell(RowOf("a.zip"), acTypeName), zip);
  EXPECT_NE(Cell(RowOf("c.txt"), acTypeName), zip);
  // One image per type: the two archives share theirs; the folder has the folder image.
  EXPECT_EQ(acount().FindFile("aaa")->ImageIndex, acount().FindFile("bbb")->ImageIndex);
  EXPECT_NE(acount().FindFile("aaa")->ImageIndex, acount().FindFile("ccc")->ImageIndex);
  EXPECT_EQ(acount().ImageIndex(RowOf("Music"), acFileName), model->Icons().FolderIndex());
  EXPECT_FALSE(model->data(model->index(RowOf("Music"), acSize), Qt::DecorationRole).isValid());
}

TEST_F(AcountList, CheckBoxesAndSelectionFollowEachOther) {
  const int b = RowOf("b.zip");
  ASSERT_TRUE(model->setData(model->index(b, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(tree->selectionModel()->isRowSelected(b, {}));
  EXPECT_TRUE(acount().IsSelected(b));

  const int c = RowOf("c.txt");
  tree->selectionModel()->select(model->index(c, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(model->data(model->index(c, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(acount().IsSelected(c));

  ASSERT_TRUE(model->setData(model->index(b, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(tree->selectionModel()->isRowSelected(b, {}));
  EXPECT_FALSE(acount().IsSelected(b));

  // Sorting keeps the selection on its node in the view and in the controller.
  tree->sortByColumn(acSize, Qt::DescendingOrder);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "a.zip", "c.txt", "b.zip"}));
  EXPECT_TRUE(tree->selectionModel()->isRowSelected(RowOf("c.txt"), {}));
  EXPECT_TRUE(acount().IsSelected(RowOf("c.txt")));
  EXPECT_FALSE(acount().IsSelected(RowOf("a.zip")));

  // The remove command asks about the selected file and takes it away.
  form->RefreshActions();
  form->Action("AcountRemoveFileAction")->trigger();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().Text, Text("SDeleteFileFromAcountConfirm"));
  EXPECT_EQ(deleted, "3\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "a.zip", "b.zip"}));
}

TEST_F(AcountList, ADoubleClickOnAFolderOpensIt) {
  const QModelIndex music = model->index(RowOf("Music"), 0);
  tree->selectionModel()->select(music, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  emit tree->doubleClicked(music);
  EXPECT_EQ(acount().CurrentFolder(), 12);
  EXPECT_EQ(Names(), (std::vector<std::string>{".."}));
}

TEST_F(AcountList, DropsGoWhereDropsOnTheDownloadListsGo) {
  QMimeData links;
  links.setText("http://quarvel.com/files/Drop1");
  EXPECT_TRUE(model->canDropMimeData(&links, Qt::CopyAction, -1, -1, {}));
  EXPECT_TRUE(model->dropMimeData(&links, Qt::CopyAction, -1, -1, {}));
  const TFileData* item = Side().Manager().FindById("Drop1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Comment, Text("SDragAndDropSource"));

  QMimeData nothing;
  nothing.setText("nothing of use");
  EXPECT_FALSE(model->canDropMimeData(&nothing, Qt::CopyAction, -1, -1, {}));
  EXPECT_TRUE(tree->acceptDrops());
}

TEST_F(AcountList, TheBusyOverlayShowsOverTheListOnlyWhileTheAccountTabIsShown) {
  form->MainPageControl()->setCurrentIndex(0);
  acount().BeginBusy();
  EXPECT_FALSE(AnimationWnd().IsShown());
  form->MainPageControl()->setCurrentIndex(2);
  ASSERT_TRUE(AnimationWnd().IsShown());
  EXPECT_EQ(AnimationWnd().Overlay()->parentWidget(), tree);
  form->MainPageControl()->setCurrentIndex(1);
  EXPECT_FALSE(AnimationWnd().IsShown());
  form->MainPageControl()->setCurrentIndex(2);
  acount().EndBusy();
  EXPECT_FALSE(AnimationWnd().IsShown());
}

TEST_F(AcountList, TheNewFolderCommandSendsOnlyANonEmptyName) {
  std::vector<std::string> made;
  acount().Hooks.QueueAddFolder = [&](platform::HWND, const std::string&, const std::string&, const std::string& name) {
    made.push_back(name);
  };
  form->MainPageControl()->setCurrentIndex(2);
  struct Case {
    const char* typed;
    bool ok;
  };
  for (const Case c : {Case{"", true}, Case{"Films", false}, Case{"Films", true}}) {
    SCOPED_TRACE(c.typed);
    std::string title = "x", prompt, offered = "x";
    qvtest::WhenModal<QInputDialog>([&](QInputDialog* box) {
      title = box->windowTitle().toStdString();
      prompt = box->labelText().toStdString();
      offered = box->textValue().toStdString();
      box->setTextValue(c.typed);
      c.ok ? box->accept() : box->reject();
    });
    form->Action("AcountMakeNewFolderAction")->trigger();
    EXPECT_EQ(title, "Input");
    EXPECT_EQ(prompt, "Input new folder name:");
    EXPECT_EQ(offered, "");
  }
  EXPECT_EQ(made, std::vector<std::string>{"Films"});
}

TEST_F(AcountList, TheListLetsGoOfItsControllerBeforeTheControllerGoes) {
  // The main window frees the tab's controllers before its own widgets: from then on the tree must not
  // hold a model that reads the freed controller.
  QPointer<QTreeView> view(tree);
  bool checked = false;
  QObject::connect(form->Uploads(), &QObject::destroyed, [&] {
    checked = true;
    ASSERT_TRUE(view);
    QAbstractItemModel* left = view->model();
    EXPECT_EQ(qobject_cast<TAcountListModel*>(left), nullptr);
    // Reading what is left must be safe (the sanitizer sees a read of the freed controller).
    if (left) {
      EXPECT_GE(left->rowCount(), 0);
    }
  });
  form.reset();
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace qv
