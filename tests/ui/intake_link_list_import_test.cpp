// Importing and exporting link-list files through the link intake, with a real download manager and
// real files: every record through AddLink, one announcement per import, one box per damaged file.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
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
using namespace std::string_literals;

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
      Write("r.qvlink", "VYQLINK" + ScrambleText(std::string("Jkl4 http://u:p@page/d\r\nX: 1 n\0"
                                                             "Mno5 http:\\\\u:Secret@page\\e n\0",
                                                             61))));
  files->ImportLinkFile(Write("l.csv", "ID,Referer,Comment\r\nPqr6,http:/alice:Secret@page/f,x\r\n"));
  const std::pair<const char*, const char*> expected[] = {
      {"Abc1", "http://page/aX-Injected: 1"},
      {"Def2", "http://page/bc"},
      {"Ghi3", "http://page/c"},
      {"Jkl4", "http://page/dX:"},
      {"Mno5", "http:\\\\page\\e"},
      {"Pqr6", "http:/page/f"},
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

// One record as long as the whole file goes in over as many turns as any file of its size: no turn
// takes more than a slice of the file, from the disk (the turns before the last read) or as records
// (the last read and the turns after it), wherever the record's bytes end.
TEST_F(SlicedImport, NoTurnTakesMoreThanASliceOfTheFileInsideALongRecord) {
  constexpr std::size_t kLong = TLinkListFiles::kSliceBytes * 5 / 2;
  std::string escapes = "%";
  while (escapes.size() < kLong) escapes += "%25";
  struct Shape {
    const char* name;
    std::string bytes;
    const char* next;  // the record after the long one
  };
  const Shape shapes[] = {
      {"a row of commas", "ID,Referer,Comment\r\n" + std::string(kLong, ',') + "\r\nAbc1,,\r\n", "Abc1"},
      {"one quoted field", '"' + std::string(kLong, 'a') + "\"\r\nAbc2,,\r\n", "Abc2"},
      {"a field of doubled quotes", "ID,Referer,Comment\r\n\"" + std::string(kLong, '"') + "\"\r\nAbc3,,\r\n", "Abc3"},
      {"one escaped .qvlink record", "VYQLINK" + ScrambleText(escapes + std::string(" r c\0Abc4 r c\0", 14)), "Abc4"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    errors.clear();
    const std::size_t slices = (shape.bytes.size() + TLinkListFiles::kSliceBytes - 1) / TLinkListFiles::kSliceBytes;
    files->ImportLinkFile(Write(std::string(shape.name) + (shape.bytes[0] == 'V' ? ".qvlink" : ".csv"), shape.bytes));
    std::size_t turns = 1;  // the import's own call is the first
    while (Turn()) ++turns;
    EXPECT_GE(turns, 2 * slices - 1);
    EXPECT_NE(manager.FindById(shape.next), nullptr);
    // The long record is no identifier: told once, in the one box.
    EXPECT_EQ(errors.size(), 1u);
  }
}

// What one import did: the rows it added (a "|" where the selection was cleared), the items' fields,
// its boxes, balloons and announcements.
struct TImportOutcome {
  std::vector<std::string> rows, items, boxes, intakeBoxes, trays;
  int checkInfo = 0;
  bool operator==(const TImportOutcome&) const = default;
};

// Imports `path` into a queue of its own: whole (`slice` 0), or `slice` bytes per turn of the loop.
TImportOutcome ImportOnce(const std::string& path, std::size_t slice) {
  TImportOutcome out;
  TDownloadManager manager;
  TPreferences prefs;
  prefs.Folder = "/downloads";
  TLinkIntakeHooks h;
  h.AddRow = [&out](TFileData& item, bool select) { out.rows.push_back(item.FileId + (select ? "+" : "")); };
  h.PostCheckInfo = [&out] { ++out.checkInfo; };
  h.ShowError = [&out](const std::string& text) { out.intakeBoxes.push_back(text); };
  h.ShowTrayMessage = [&out](const std::string& text) { out.trays.push_back(text); };
  TLinkIntake intake(manager, prefs, std::move(h));
  std::deque<std::function<void()>> steps;
  TLinkListHooks l;
  l.ClearQueueSelection = [&out] { out.rows.push_back("|"); };
  l.ShowError = [&out](const std::string& text) { out.boxes.push_back(text); };
  if (slice > 0) l.Later = [&steps](std::function<void()> step) { steps.push_back(std::move(step)); };
  TLinkListFiles files(intake, prefs, std::move(l));
  if (slice > 0) files.SliceBytes = slice;
  files.ImportLinkFile(path);
  // Each turn takes a byte at least: a file of N bytes is read and added in some 2 N turns.
  const std::size_t mostTurns = 2 * std::filesystem::file_size(path) + 10;
  for (std::size_t turns = 0; !steps.empty(); ++turns) {
    if (turns > mostTurns) {
      ADD_FAILURE() << "the import of " << path << " did not end in " << mostTurns << " turns";
      break;
    }
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
  }
  for (const auto& item : manager.Items())
    out.items.push_back(item->FileId + "|" + item->Referer + "|" + item->Comment);
  return out;
}

// The slices of an import may end anywhere: inside a quoted field, between the quotes of "", between
// CR and LF, inside a UTF-8 character or an escape. Cut at every byte, a file imports as it does whole,
// a damaged file included: the same items with the same fields, the same box, nothing lost.
TEST_F(LinkListImport, CutAnywhereAFileImportsAsItDoesWhole) {
  const std::string corrupted = TextFmt("SQvFileIsCorrrupted", {Text("SWrongSignature")});
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> ids;  // the items the whole file adds
    std::string box;               // a part of its box ("": none)
  };
  const Case cases[] = {
      {"awkward.csv",
       "\xEF\xBB\xBF\"ID\",\"Referer\",\"Comment\"\r\n"
       "Abc1,\"http://r/a\"\"b\",caf\xC3\xA9 \xE2\x82\xAC\r\n"
       "Def2,,\"one\r\ntwo \"\"quoted\"\" \xF0\x9F\x98\x80\"\r\n"
       "\"Ghi3\";http://r/;\"x,y\r\n\"\"\"\n"
       "http://evil.example/x,,refused\r\n"
       "Jkl4,,\"never closed \xC3\xA9",
       {"Abc1", "Def2", "Ghi3", "Jkl4"}, "evil.example"},
      {"damaged.csv", "Abc1,,\r\nDef2,\"a\"\"b\",c\r\nbad\x02row,,\r\nGhi3,,\r\n", {"Abc1", "Def2"}, corrupted},
      {"lone-cr.csv", "Abc1,,\"x\r\ny\"\r\nDef2,,y\rz\r\nGhi3,,\r\n", {"Abc1"}, corrupted},
      {"damaged-header.csv", "ID,Refe\x01rer,Comment\r\nAbc1,,\r\n", {}, corrupted},
      {"awkward.qvlink",
       "VYQLINK" + ScrambleText("%Abc1 http://r/a%20b c%205%25\0"
                                "Def2  caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\0"
                                "%Ghi3%25 x y\0"
                                "Jkl4 http://r/%25 100%\0"
                                "Mno5 no zero byte"s),
       {"Abc1", "Def2", "Jkl4"}, "Ghi3%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    const TImportOutcome whole = ImportOnce(path, 0);
    std::vector<std::string> ids;
    for (const auto& item : whole.items) ids.push_back(item.substr(0, item.find('|')));
    EXPECT_EQ(ids, c.ids);
    if (c.box.empty()) {
      EXPECT_TRUE(whole.boxes.empty());
    } else {
      ASSERT_EQ(whole.boxes.size(), 1u);
      EXPECT_NE(whole.boxes[0].find(c.box), std::string::npos) << whole.boxes[0];
    }
    EXPECT_EQ(whole.checkInfo, 1);
    for (std::size_t slice = 1; slice <= c.bytes.size() + 1; ++slice)
      EXPECT_EQ(ImportOnce(path, slice), whole) << "slices of " << slice;
  }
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
