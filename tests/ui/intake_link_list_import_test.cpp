// Importing and exporting link-list files through the link intake, with a real download manager and
// real files: every record through AddLink, one announcement per import, one box per damaged file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "engine/core/scrambler.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"
#include "support/files.h"
#include "support/test_env.h"
#include "ui/common/error_display.h"
#include "ui/intake/link_intake.h"
#include "ui/intake/link_list_files.h"

namespace qv {
namespace {

using qvtest::ReadFile;

class LinkListImport : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetWebHost("quarvel.com");
    dir = qvtest::MakeTempDir("lists");
    prefs.Folder = "/downloads";
    TLinkIntakeHooks h;
    h.AddRow = [this](TFileData& item, bool select) { rows.push_back(item.FileId + (select ? "+" : "")); };
    h.PostCheckInfo = [this] { ++checkInfo; };
    h.ShowError = [this](const std::string& text) { intakeErrors.push_back(text); };
    h.ShowTrayMessage = [this](const std::string& text) { trays.push_back(text); };
    intake = std::make_unique<TLinkIntake>(manager, prefs, std::move(h));
    TLinkListHooks l;
    l.ClearQueueSelection = [this] { rows.push_back("|"); };
    l.ShowError = [this](const std::string& text) { errors.push_back(text); };
    files = std::make_unique<TLinkListFiles>(*intake, prefs, std::move(l));
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir;
  TDownloadManager manager;
  TPreferences prefs;
  std::unique_ptr<TLinkIntake> intake;
  std::unique_ptr<TLinkListFiles> files;
  std::vector<std::string> rows, errors, intakeErrors, trays;
  int checkInfo = 0;
};

TEST_F(LinkListImport, CsvRowsBecomeHeldSelectedItems) {
  files->ImportLinkFile(Write("a.csv", "ID,Referer,Comment\r\nAbc1,http://page/,first\r\ns3.Def2,,second\r\n"));
  EXPECT_EQ(rows, (std::vector<std::string>{"Abc1+", "s3.Def2+"}));
  const TFileData* item = manager.FindById("s3.Def2");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->State, fsCheckAndHold);
  EXPECT_EQ(item->Url, "http://s3.quarvel.com/files/Def2");
  EXPECT_EQ(item->Comment, "second");
  EXPECT_EQ(item->Folder, "/downloads");
  EXPECT_EQ(manager.FindById("Abc1")->Referer, "http://page/");
  EXPECT_EQ(checkInfo, 1);
  EXPECT_EQ(trays, std::vector<std::string>{TextFmt("SAllLinksWereAdded", {2})});
  EXPECT_TRUE(errors.empty());
}

// A quoted CSV field keeps line breaks and tabs, and the scrambled format keeps anything but a blank, yet a
// referrer never brings them (nor a user name and password, nor a fragment) into the list.
TEST_F(LinkListImport, AReferrerArrivesAsABrowserSendsIt) {
  files->ImportLinkFile(Write("r.csv",
                              "ID,Referer,Comment\r\n"
                              "Abc1,\"http://alice:Secret@page/a\r\nX-Injected: 1\",x\r\n"
                              "Def2,\"http://page/b\tc#frag\",y\r\n"
                              "Ghi3,\"http://page/c\n\",z\r\n"));
  files->ImportLinkFile(
      Write("r.qvlink", "VYQLINK" + ScrambleText(std::string("Jkl4 http://u:p@page/d\r\nX: 1 n\0", 31))));
  const std::pair<const char*, const char*> expected[] = {
      {"Abc1", "http://page/aX-Injected: 1"},
      {"Def2", "http://page/bc"},
      {"Ghi3", "http://page/c"},
      {"Jkl4", "http://page/dX:"},
  };
  for (const auto& [id, referer] : expected) {
    SCOPED_TRACE(id);
    ASSERT_NE(manager.FindById(id), nullptr);
    EXPECT_EQ(manager.FindById(id)->Referer, referer);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(LinkListImport, ScrambledFileClearsTheSelectionBeforeEachRecord) {
  const std::string text = std::string("Abc1 http://r/ one note\0Def2  \0", 31);
  files->ImportLinkFile(Write("a.qvlink", "VYQLINK" + ScrambleText(text)));
  EXPECT_EQ(rows, (std::vector<std::string>{"|", "Abc1+", "|", "Def2+"}));
  EXPECT_EQ(manager.FindById("Abc1")->Comment, "one note");
  EXPECT_EQ(checkInfo, 1);
}

TEST_F(LinkListImport, TheSameFileTwiceAddsNothingNew) {
  const std::string path = Write("twice.qvlink", FormatQvLinks({{"Abc1", "", "x"}, {"Def2", "", "y"}}));
  files->ImportLinkFile(path);
  trays.clear();
  files->ImportLinkFile(path);
  EXPECT_EQ(manager.Count(), 2u);
  EXPECT_TRUE(trays.empty());  // 0 added: no balloon
  EXPECT_EQ(checkInfo, 2);
}

TEST_F(LinkListImport, DamagedCsvKeepsEarlierRowsAnnouncesThemAndSaysSoOnce) {
  files->ImportLinkFile(Write("bad.csv", "Abc1,,\r\nDef2,,\r\nbad\x02row,,\r\nGhi3,,\r\n"));
  EXPECT_NE(manager.FindById("Abc1"), nullptr);
  EXPECT_NE(manager.FindById("Def2"), nullptr);
  EXPECT_EQ(manager.FindById("Ghi3"), nullptr);
  EXPECT_EQ(checkInfo, 1);  // nothing stays in "checking"
  EXPECT_TRUE(trays.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(TextFmt("SQvFileIsCorrrupted", {Text("SWrongSignature")})), std::string::npos);
}

TEST_F(LinkListImport, InvalidIdentifiersAreSummedUpInOneBox) {
  std::string csv = "ID,Referer,Comment\r\nGood1,,\r\n\r\n";
  for (int i = 0; i < 30; ++i) csv += "http://evil.example/x" + std::to_string(i) + ",,\r\n";
  csv += "../etc,,\r\nGood2,,\r\n";
  files->ImportLinkFile(Write("mixed.csv", csv));
  EXPECT_NE(manager.FindById("Good1"), nullptr);
  EXPECT_NE(manager.FindById("Good2"), nullptr);
  EXPECT_EQ(manager.Count(), 2u);
  EXPECT_TRUE(intakeErrors.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(TextFmt("SErrorWithSummary", {32, ""}).substr(0, 10)), std::string::npos);
  EXPECT_EQ(trays, std::vector<std::string>{TextFmt("SLinksWereAdded", {2, 34})});
  EXPECT_EQ(checkInfo, 1);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// What the user is shown for refused rows, through the program's own error display: one box for the
// file, however many rows were refused, saying how many and naming each distinct identifier once with
// how often it came (a long one cut short); the log gets the file's line and the box's, not a line per
// row.
TEST_F(LinkListImport, RefusedRowsAreToldInOneBoxNamingEachIdentifierOnceWithItsCount) {
  std::vector<std::string> boxes;
  SetErrorDisplay([&](const std::string& text) { boxes.push_back(text); });
  files->Hooks.ShowError = [](const std::string& text) { ShowApplicationError(text); };
  std::atomic<int> logLines{0};
  SetLogListener([&](LogCategory, const std::string&) { ++logLines; });

  const std::string refused = Text("SInvalidUrl");
  auto box = [&](int count, const std::string& lines) { return TextFmt("SErrorWithSummary", {count, lines}); };
  auto times = [](int count) { return " (\xC3\x97" + std::to_string(count) + ")"; };
  std::string distinct, distinctLines = refused + " \"x-1\"" + times(3) + "\r\n";
  for (int i = 0; i < 25; ++i) {
    distinct += "bad!" + std::to_string(i) + ",,\r\n";
    if (i < 19) distinctLines += refused + " \"bad!" + std::to_string(i) + "\"\r\n";
  }
  const std::string longId(100000, 'a');
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string box;
    std::size_t added;
  };
  const Case cases[] = {
      {"a million empty lines", "empty.csv", std::string(1000000, '\n'),
       box(1000000, refused + " \"\"" + times(1000000) + "\r\n"), 0},
      {"empty CR LF lines between two links", "between.csv", "Abc1,,\r\n" + Repeat("\r\n", 1000) + "Def2,,\r\n",
       box(1000, refused + " \"\"" + times(1000) + "\r\n"), 2},
      {"empty records of a scrambled file", "empty.qvlink", "VYQLINK" + ScrambleText(std::string(1000, '\0')),
       box(1000, refused + " \"\"" + times(1000) + "\r\n"), 0},
      {"repeated and more distinct identifiers than are named", "distinct.csv",
       "x-1,,\r\nGhi3,,\r\nx-1,,\r\n" + distinct + "x-1,,\r\n", box(28, distinctLines + "...\r\n"), 1},
      {"a long identifier cut short", "long.csv", Repeat(longId + "\r\n", 2),
       box(2, refused + " \"" + std::string(80, 'a') + "...\"" + times(2) + "\r\n"), 0},
  };
  for (const Case& c : cases) {
    boxes.clear();
    logLines = 0;
    const std::size_t before = manager.Count();
    files->ImportLinkFile(Write(c.file, c.bytes));
    const std::size_t added = manager.Count() - before;
    EXPECT_EQ(added, c.added) << c.name;
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0], c.box) << c.name;
    // "ImportLinkFile: ...", the box, and "AddLink: ..." for each item added.
    EXPECT_EQ(logLines, static_cast<int>(2 + added)) << c.name;
  }
  SetLogListener({});
  SetErrorDisplay({});
}

TEST_F(LinkListImport, UnreadableFileIsToldAndTheNextOneStillImported) {
  files->ImportLinkFiles({dir + "/missing.csv", Write("ok.csv", "Abc1,,\r\n")});
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_NE(manager.FindById("Abc1"), nullptr);
  // One that opens but cannot be read (a folder): its error alone, with the whole of its long name,
  // nothing announced for it.
  errors.clear();
  checkInfo = 0;
  const std::string folder = dir + "/" + std::string(100, 'f') + ".csv";
  std::filesystem::create_directory(folder);
  files->ImportLinkFiles({folder, Write("ok2.csv", "Def2,,\r\n")});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(folder + ":"), std::string::npos) << errors[0];
  EXPECT_EQ(checkInfo, 1);
  EXPECT_NE(manager.FindById("Def2"), nullptr);
}

TEST_F(LinkListImport, AFileLargerThanAnyListIsRefusedWithoutReadingItAndTheNextOneStillImported) {
  // Sparse: 64 MB and one byte of nothing on disk.
  const std::string big = Write("big.csv", "");
  std::filesystem::resize_file(big, (std::uintmax_t{64} << 20) + 1);
  files->ImportLinkFiles({big, Write("ok.csv", "Abc1,,\r\n")});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(big), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("larger than 64 MB"), std::string::npos) << errors[0];
  EXPECT_EQ(checkInfo, 1);  // only the second file was announced
  EXPECT_NE(manager.FindById("Abc1"), nullptr);
  // A file of the largest size allowed is read.
  const std::string limit = Write("limit.csv", "Def2,,\r\n");
  std::filesystem::resize_file(limit, std::uintmax_t{64} << 20);
  files->ImportLinkFile(limit);
  EXPECT_NE(manager.FindById("Def2"), nullptr);
}

TEST_F(LinkListImport, OpenFilesHandsListFilesToTheImport) {
  intake->Hooks.ImportLinkFiles = [this](const std::vector<std::string>& paths) { files->ImportLinkFiles(paths); };
  intake->OpenFiles({Write("x.CSV", "Abc1,,\r\n"), Write("y.qvlink", FormatQvLinks({{"Def2", "", ""}}))});
  EXPECT_NE(manager.FindById("Abc1"), nullptr);
  EXPECT_NE(manager.FindById("Def2"), nullptr);
}

// A long file goes in a slice at a time, one slice per turn of the loop; `steps` stands in for the loop.
class SlicedImport : public LinkListImport {
 protected:
  void SetUp() override {
    LinkListImport::SetUp();
    files->Hooks.Later = [this](std::function<void()> step) { steps.push_back(std::move(step)); };
  }
  std::string Csv(const std::string& name, char kind, int count) {
    std::string csv = "ID,Referer,Comment\r\n";
    for (int i = 0; i < count; ++i) csv += kind + std::to_string(100000 + i) + ",,\r\n";
    return Write(name, csv);
  }
  // Runs the next turn's step; false when none is waiting.
  bool Turn() {
    if (steps.empty()) return false;
    auto step = std::move(steps.front());
    steps.erase(steps.begin());
    step();
    return true;
  }
  std::vector<std::function<void()>> steps;
};

TEST_F(SlicedImport, ALongFileGoesInASliceAtATimeAndIsAnnouncedOnceAtTheEnd) {
  const int count = 2 * static_cast<int>(TLinkListFiles::kSliceRecords) + 7;
  files->ImportLinkFile(Csv("long.csv", 'a', count));
  EXPECT_EQ(manager.Count(), TLinkListFiles::kSliceRecords);  // the first slice at once
  EXPECT_EQ(checkInfo, 0);
  EXPECT_TRUE(trays.empty());
  int turns = 0;
  while (Turn()) ++turns;
  EXPECT_EQ(turns, 2);
  EXPECT_EQ(manager.Count(), static_cast<std::size_t>(count));
  EXPECT_EQ(checkInfo, 1);
  EXPECT_EQ(trays, std::vector<std::string>{TextFmt("SAllLinksWereAdded", {count})});
  // The rows came in the file's order.
  EXPECT_EQ(rows.front(), "a100000+");
  EXPECT_EQ(rows.back(), "a" + std::to_string(100000 + count - 1) + "+");
}

TEST_F(SlicedImport, AFileImportedMeanwhileFollowsInOrderAndAShortFileStaysAtOnce) {
  files->ImportLinkFile(Csv("short.csv", 's', 3));
  EXPECT_EQ(manager.Count(), 3u);  // within one slice: nothing is left for later
  EXPECT_TRUE(steps.empty());
  rows.clear();
  files->ImportLinkFile(Csv("long.csv", 'a', static_cast<int>(TLinkListFiles::kSliceRecords) + 1));
  files->ImportLinkFile(Csv("next.csv", 'b', 2));
  EXPECT_EQ(manager.FindById("b100000"), nullptr);  // waits behind the long one
  while (Turn()) {
  }
  ASSERT_EQ(rows.size(), TLinkListFiles::kSliceRecords + 3);
  EXPECT_EQ(rows[TLinkListFiles::kSliceRecords], "a" + std::to_string(100000 + TLinkListFiles::kSliceRecords) + "+");
  EXPECT_EQ(rows.back(), "b100001+");
  EXPECT_EQ(checkInfo, 3);
}

TEST_F(SlicedImport, ProblemsOfALongFileAreToldOnceAfterItsLastSlice) {
  std::string csv;
  for (int i = 0; i < static_cast<int>(TLinkListFiles::kSliceRecords) + 10; ++i)
    csv += (i % 100 == 0 ? "http://evil.example/x" : "c") + std::to_string(100000 + i) + ",,\r\n";
  files->ImportLinkFile(Write("mixed.csv", csv));
  EXPECT_TRUE(errors.empty());
  while (Turn()) {
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("evil.example"), std::string::npos);
  EXPECT_EQ(checkInfo, 1);
}

// Rows refused before they reach the intake cost little, so they go a part of the file at a time,
// not a few hundred rows per turn of the loop; the box still comes once, after the last part.
TEST_F(SlicedImport, RefusedRowsGoInPartsOfTheFileAndAreToldOnceAtTheEnd) {
  const std::size_t rows = TLinkListFiles::kSliceBytes * 5 / 2;
  files->ImportLinkFile(Write("empty.csv", std::string(rows, '\n')));
  EXPECT_TRUE(errors.empty());
  int turns = 0;
  while (Turn()) ++turns;
  // Two turns more read the file; the third adds its first part, two more the rest.
  EXPECT_EQ(turns, 4);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with(TextFmt("SErrorWithSummary", {static_cast<int>(rows), ""}))) << errors[0];
  EXPECT_EQ(checkInfo, 1);
}

// Taking a large file from the disk holds the window by itself: it is read a part per turn, and its
// records go in once it is read whole.
TEST_F(SlicedImport, ALargeFileIsReadAPartPerTurnBeforeItsRecordsGoIn) {
  const std::string path =
      Write("large.csv", "Abc1,,\r\nDef2,,\r\n" + std::string(TLinkListFiles::kSliceBytes * 3 / 2, '\n'));
  files->ImportLinkFile(path);
  EXPECT_EQ(manager.Count(), 0u);
  ASSERT_TRUE(Turn());
  EXPECT_EQ(manager.Count(), 2u);  // read whole, the first part added
  while (Turn()) {
  }
  EXPECT_EQ(checkInfo, 1);
  ASSERT_EQ(errors.size(), 1u);
  // A file of the same size goes in at once without the loop's turns.
  files->Hooks.Later = {};
  rows.clear();
  errors.clear();
  manager.Delete("Abc1");
  manager.Delete("Def2");
  files->ImportLinkFile(path);
  EXPECT_EQ(manager.Count(), 2u);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SlicedImport, ASliceDueAfterTheImporterWentDoesNothing) {
  files->ImportLinkFile(Csv("long.csv", 'a', static_cast<int>(TLinkListFiles::kSliceRecords) + 1));
  ASSERT_EQ(steps.size(), 1u);
  files.reset();
  Turn();
  EXPECT_EQ(manager.Count(), TLinkListFiles::kSliceRecords);
  EXPECT_EQ(checkInfo, 0);
}

TEST_F(LinkListImport, ExportWritesTheChosenFormatAndReadsBack) {
  intake->AddLink("http://quarvel.com/files/Abc1", "a, b", "http://r/x y", false, false, "/d");
  intake->AddLink("http://s3.quarvel.com/files/Def2", "\"q", "", false, false, "/d");
  const std::vector<const TFileData*> items = {manager.FindById("Abc1"), manager.FindById("s3.Def2")};

  const std::string csv = dir + "/out.csv", scrambled = dir + "/out.qvlink", other = dir + "/out.txt";
  for (const auto& path : {csv, scrambled, other})
    ASSERT_TRUE(files->ExportLinks(items, [&] { return std::optional<std::string>(path); }));
  EXPECT_EQ(ReadFile(csv), "ID,Referer,Comment\r\nAbc1,http://r/x y,\"a, b\"\r\ns3.Def2,,\"\"\"q\"\r\n");
  EXPECT_TRUE(HasQvLinkSignature(ReadFile(scrambled)));
  EXPECT_EQ(ReadFile(other), ReadFile(scrambled));

  TDownloadManager fresh;
  TLinkIntake freshIntake(fresh, prefs, {});
  TLinkListFiles freshFiles(freshIntake, prefs, {});
  for (const auto& path : {csv, scrambled}) {
    freshFiles.ImportLinkFile(path);
    const TFileData* a = fresh.FindById("Abc1");
    const TFileData* b = fresh.FindById("s3.Def2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Comment, "a, b");
    EXPECT_EQ(a->Referer, "http://r/x y");
    EXPECT_EQ(b->Comment, "\"q");
    fresh.Delete("Abc1");
    fresh.Delete("s3.Def2");
  }
}

TEST_F(LinkListImport, ExportWithoutSelectionOrPathWritesNothing) {
  bool asked = false;
  EXPECT_FALSE(files->ExportLinks({}, [&] {
    asked = true;
    return std::optional<std::string>(dir + "/x.csv");
  }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(errors, std::vector<std::string>{Text("SExportErrorNoItem")});

  intake->AddLink("http://quarvel.com/files/Abc1", "", "", false, false, "/d");
  EXPECT_FALSE(files->ExportLinks({manager.FindById("Abc1")}, [] { return std::optional<std::string>(); }));
  // A folder that does not exist: the write fails and says why; nothing is left behind.
  EXPECT_THROW(files->ExportLinks({manager.FindById("Abc1")},
                                  [&] { return std::optional<std::string>(dir + "/none/x.csv"); }),
               std::exception);
  EXPECT_FALSE(std::filesystem::exists(dir + "/none"));
}

}  // namespace
}  // namespace qv
