#include "engine/download/download_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/download/download_list.h"
#include "engine/download/qv_file.h"
#include "engine/core/scrambler.h"
#include "support/test_env.h"

namespace {

void Str(std::ostream& out, const std::string& s) {
  std::int32_t n = static_cast<std::int32_t>(s.size());
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>(n >> (8 * i)));
  out.write(s.data(), n);
}
void I64(std::ostream& out, std::int64_t v) {
  for (int i = 0; i < 8; ++i) out.put(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i)));
}
const std::string kEnd(1, '\0');

// The head of a record up to and including Folder.
void RecordHead(std::ostream& out, const std::string& id, std::int64_t size, std::uint8_t state,
                const std::string& tempFile = {}, const std::string& folder = {}) {
  Str(out, id);
  I64(out, size);
  out.put(static_cast<char>(state));
  for (const std::string& s : {std::string("comment"), std::string("example.test/files/") + id, std::string("res"),
                               std::string("name.bin"), std::string("1 kb"), tempFile, std::string("ref"), folder})
    Str(out, s);
}

class DownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    dir_ = qvtest::MakeTempDir("dm");
  }
  std::string MakePartial(const std::string& id, const std::string& name) {
    std::string path = dir_ + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_EQ(::ftruncate(fd, 8192), 0);
    qv::TFileData item(nullptr, id);
    item.FileSize = 8192;
    item.SegmentSize = 4096;
    item.Bits = {true, false};
    qv::TQvFile::Create(item).WriteTrailer(fd);
    ::close(fd);
    return path;
  }
  std::string dir_;
};

TEST_F(DownloadManagerTest, IdentifiersIgnoreCaseAndKeepAddingOrder) {
  qv::TDownloadManager m;
  EXPECT_TRUE(m.Add("Abc"));
  EXPECT_FALSE(m.Add("aBC"));
  EXPECT_TRUE(m.Add("zz"));
  EXPECT_TRUE(m.Add("b"));
  EXPECT_EQ(m.FindById("ABC")->FileId, "Abc");
  EXPECT_EQ(m.FindById("nope"), nullptr);
  ASSERT_EQ(m.Count(), 3u);
  EXPECT_EQ(m.Items()[1]->FileId, "zz");
  auto* item = m.FindById("zz");
  EXPECT_EQ(item->FileSize, -1);
  EXPECT_EQ(item->FileHandle, -1);
  EXPECT_EQ(item->AverageSpeed(), -1);
  item->Delete();
  EXPECT_EQ(m.FindById("zz"), nullptr);
  EXPECT_EQ(m.Count(), 2u);
  m.Delete("unknown");
}

TEST_F(DownloadManagerTest, DeleteRemovesOnlyTheItemsOwnPartialFile) {
  std::string path = MakePartial("own1", "own.bin.qv");
  qv::TDownloadManager m;
  m.OpenQvFile(path);
  m.Delete("own1");
  EXPECT_FALSE(std::filesystem::exists(path));

  // A finished item still names its old temporary file, which a later download has reserved again.
  std::string reused = MakePartial("new1", "same.bin.qv");
  m.Add("old1");
  auto* old = m.FindById("old1");
  old->State = qv::fsDone;
  old->TempFileName = reused;
  m.Delete("old1");
  EXPECT_TRUE(std::filesystem::exists(reused));
}

TEST_F(DownloadManagerTest, SecondTickStallAndSpeed) {
  qv::TFileData item(nullptr, "x");
  item.State = qv::fsDownloading;
  for (int i = 0; i < 59; ++i) item.SecondTick();
  EXPECT_FALSE(item.IsStalled());  // one second still holds -1
  item.SecondTick();
  EXPECT_TRUE(item.IsStalled());
  EXPECT_EQ(item.SecondsDownloading, 60);
  item.AddReceived(600);
  item.SecondTick();
  EXPECT_FALSE(item.IsStalled());
  EXPECT_DOUBLE_EQ(item.AverageSpeed(), 10.0);
  item.State = qv::fsPaused;
  for (int i = 0; i < 60; ++i) item.SecondTick();
  EXPECT_EQ(item.AverageSpeed(), -1);
  EXPECT_FALSE(item.IsStalled());

  item.FileSize = 10000;
  item.SegmentSize = 4096;
  item.DoneSegments = 3;
  EXPECT_EQ(item.RemainingBytes(), 0);  // the short last segment never makes it negative
  item.DoneSegments = 1;
  EXPECT_EQ(item.RemainingBytes(), 10000 - 4096);
  item.FileSize = 5LL << 30;  // the bytes done pass 32 bits
  item.SegmentSize = 1 << 20;
  item.DoneSegments = 3000;
  EXPECT_EQ(item.RemainingBytes(), (5LL << 30) - 3000LL * (1 << 20));

  item.TempFileName = "/data/dl/a.rar.qv";
  EXPECT_EQ(item.GetFolder(), "/data/dl/");
  item.TempFileName.clear();
  item.Folder = "/data/other";
  EXPECT_EQ(item.GetFolder(), "/data/other/");
}

TEST_F(DownloadManagerTest, PasswordStateTexts) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {qv::pcsNone, ""},
      {qv::pcsRequired, "***"},
      {qv::pcsChecking, "Checking"},
      {qv::pcsAccepted, "Accepted"},
      {qv::pcsRejected, "Rejected"},
      {9, "???"},
  };
  qv::TFileData item(nullptr, "x");
  for (const auto& [state, text] : cases) {
    item.PasswordState = static_cast<qv::TPasswordCheckState>(state);
    EXPECT_EQ(item.PasswordStateText(), text) << int(state);
  }
}

TEST_F(DownloadManagerTest, ListRoundTripWithFixUps) {
  std::string partial = MakePartial("part1", "p.bin.qv");
  std::stringstream stream;
  {
    qv::TDownloadManager m;
    struct Entry {
      std::string id;
      qv::TFileState state;
      std::string temp;
    };
    for (const Entry& e : std::vector<Entry>{{"wait1", qv::fsDownloading, {}},
                                             {"err1", qv::fsError, {}},
                                             {"done1", qv::fsDone, dir_ + "/gone.qv"},
                                             {"part1", qv::fsDownloading, partial},
                                             {"lost1", qv::fsStarting, dir_ + "/lost.bin.qv"}}) {
      m.Add(e.id);
      auto* it = m.FindById(e.id);
      it->State = e.state;
      it->TempFileName = e.temp;
      it->FileSize = 8192;
      it->Comment = "c " + e.id;
      it->Url = "http://example.test/files/" + e.id;
      it->Referer = "r";
      it->Folder = e.id == "err1" ? "" : "/f";
      it->LinkPassword = e.id == "wait1" ? "p&ss=1" : "";
      it->Scheduled = e.id == "err1";
      if (e.id == "err1") {
        // Stopped at the file's password page: the service asked for a password nobody gave yet.
        it->ErrorText = "The file is under password protection.";
        it->PasswordState = qv::pcsRequired;
      }
      if (e.id == "lost1") it->ErrorText = "an older failure";
    }
    // Stored in the lists' order: the queue list's rows, then the finished list's.
    m.ItemsInDisplayOrder = [&m] {
      std::vector<qv::TFileData*> order;
      for (const char* id : {"wait1", "err1", "part1", "lost1", "done1"}) order.push_back(m.FindById(id));
      return order;
    };
    m.SaveList(stream);
  }
  // The error texts are not stored: the record holds only what the next run reads.
  EXPECT_EQ(stream.str().find("password protection"), std::string::npos);
  EXPECT_EQ(stream.str().find("an older failure"), std::string::npos);
  stream << "rest of the profile";

  qv::TDownloadManager m;
  std::vector<std::string> shown;
  std::vector<std::string> errors;
  m.AddListNode = [&](qv::TFileData& item) { shown.push_back(item.FileId); };
  m.ReportError = [&](const std::string& text) { errors.push_back(text); };
  ASSERT_TRUE(m.LoadList(stream));
  std::string rest;
  std::getline(stream, rest);
  EXPECT_EQ(rest, "rest of the profile");
  EXPECT_EQ(shown, (std::vector<std::string>{"wait1", "err1", "part1", "lost1", "done1"}));
  EXPECT_TRUE(errors.empty());

  auto* wait1 = m.FindById("wait1");
  EXPECT_EQ(wait1->State, qv::fsWaiting);
  EXPECT_EQ(wait1->LinkPassword, "p&ss=1");
  EXPECT_EQ(wait1->PasswordState, qv::pcsRequired);
  EXPECT_EQ(wait1->Comment, "c wait1");
  // A failed item gets another chance: it comes back paused (the scheduler's window resumes it), its
  // password mark following the password it has, none here.
  auto* err1 = m.FindById("err1");
  EXPECT_EQ(err1->State, qv::fsPaused);
  EXPECT_TRUE(err1->ErrorText.empty());
  EXPECT_EQ(err1->PasswordState, qv::pcsNone);
  EXPECT_TRUE(err1->LinkPassword.empty());
  EXPECT_TRUE(err1->Scheduled);
  EXPECT_EQ(m.FindById("done1")->PasswordState, qv::pcsNone);
  EXPECT_TRUE(m.FindById("done1")->ErrorText.empty());
  EXPECT_EQ(m.FindById("done1")->State, qv::fsDone);
  auto* part = m.FindById("part1");
  EXPECT_EQ(part->State, qv::fsWaiting);
  EXPECT_TRUE(part->QvFile);
  EXPECT_EQ(part->DoneSegments, 1);
  EXPECT_GE(part->FileHandle, 0);
  auto* lost = m.FindById("lost1");
  EXPECT_EQ(lost->State, qv::fsWaiting);
  EXPECT_TRUE(lost->TempFileName.empty());
  EXPECT_NE(lost->ErrorText.find(dir_ + "/lost.bin.qv"), std::string::npos);
}

TEST_F(DownloadManagerTest, OlderAndNewerRecordsLoadCompletely) {
  std::stringstream s;
  RecordHead(s, "old1", 10, qv::fsWaiting, {}, kEnd);  // ends where Folder would be
  RecordHead(s, "old2", 20, qv::fsWaiting);  // empty Folder, then ends at the password
  Str(s, kEnd);
  RecordHead(s, "old3", 30, qv::fsPaused);  // password, then ends before Scheduled
  Str(s, "x");
  Str(s, kEnd);
  RecordHead(s, "new1", 40, qv::fsPaused);  // two fields of a later version
  Str(s, "");
  Str(s, "1");
  Str(s, "future");
  Str(s, "");
  Str(s, kEnd);
  RecordHead(s, "bad1", -77, 200);  // impossible state and size
  Str(s, kEnd);
  Str(s, "");

  qv::TDownloadManager m;
  ASSERT_TRUE(m.LoadList(s));
  ASSERT_EQ(m.Count(), 5u);
  EXPECT_EQ(m.FindById("old1")->Folder, "");
  EXPECT_EQ(m.FindById("old1")->FileSize, 10);
  EXPECT_EQ(m.FindById("old2")->LinkPassword, "");
  EXPECT_FALSE(m.FindById("old3")->LinkPassword.empty());
  EXPECT_FALSE(m.FindById("old3")->Scheduled);
  EXPECT_TRUE(m.FindById("new1")->Scheduled);
  EXPECT_EQ(m.FindById("new1")->Url, "http://example.test/files/new1");
  EXPECT_EQ(m.FindById("bad1")->State, qv::fsPaused);
  EXPECT_EQ(m.FindById("bad1")->FileSize, -1);
}

// A list saved before the cleaning knew every loose form keeps a login in a referrer: it is gone when the
// list is read (and so from the next save and the header), while a clean referrer comes back as it was.
TEST_F(DownloadManagerTest, AReferrerFromAnOlderListLosesItsLogin) {
  const std::pair<std::string, std::string> referrers[] = {
      {"http:/alice:Secret@forum.example/page", "http:/forum.example/page"},
      {"//alice:Secret@forum.example/page", "//forum.example/page"},
      {"http://forum.example/a%20b?q=@x", "http://forum.example/a%20b?q=@x"},
      {"Drag And Drop", "Drag And Drop"},
  };
  std::stringstream stream;
  {
    qv::TDownloadManager m;
    int n = 0;
    for (const auto& [stored, read] : referrers) {
      const std::string id = "ref" + std::to_string(++n);
      m.Add(id);
      m.FindById(id)->Referer = stored;
    }
    m.SaveList(stream);
  }
  qv::TDownloadManager m;
  ASSERT_TRUE(m.LoadList(stream));
  int n = 0;
  for (const auto& [stored, read] : referrers) {
    SCOPED_TRACE(stored);
    const std::string id = "ref" + std::to_string(++n);
    ASSERT_NE(m.FindById(id), nullptr);
    EXPECT_EQ(m.FindById(id)->Referer, read);
  }
}

TEST_F(DownloadManagerTest, CutListKeepsWhatWasRead) {
  std::stringstream full;
  RecordHead(full, "one1", 1, qv::fsWaiting);
  Str(full, kEnd);
  RecordHead(full, "two2", 2, qv::fsWaiting);
  Str(full, kEnd);
  Str(full, "");
  std::string bytes = full.str();
  // Cut inside the list's end marker, inside the second record's end, inside its strings.
  const std::vector<std::pair<std::size_t, bool>> cuts = {
      {bytes.size() - 1, true}, {bytes.size() - 6, false}, {bytes.size() - 30, false}};
  for (auto [cut, secondComplete] : cuts) {
    SCOPED_TRACE(cut);
    std::stringstream s(bytes.substr(0, cut));
    qv::TDownloadManager m;
    EXPECT_FALSE(m.LoadList(s));
    EXPECT_NE(m.FindById("one1"), nullptr);
    EXPECT_EQ(m.FindById("two2") != nullptr, secondComplete);
  }
  // A length far beyond the stream is refused without reading on.
  std::stringstream huge;
  Str(huge, "ok1");
  huge.write("\xff\xff\xff\x7f", 4);
  qv::TDownloadManager m;
  EXPECT_FALSE(m.LoadList(huge));
}

TEST_F(DownloadManagerTest, UnreadablePartialFileIsReportedAndDropped) {
  std::string junk = dir_ + "/junk.qv";
  std::ofstream(junk) << "not a partial file at all, but long enough to hold a trailer of 64 bytes.....";
  std::stringstream s;
  RecordHead(s, "junk1", 5, qv::fsDownloading, junk);
  Str(s, kEnd);
  RecordHead(s, "next1", 5, qv::fsWaiting);
  Str(s, kEnd);
  Str(s, "");
  qv::TDownloadManager m;
  std::vector<std::string> errors;
  m.ReportError = [&](const std::string& text) { errors.push_back(text); };
  ASSERT_TRUE(m.LoadList(s));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(junk), std::string::npos);
  EXPECT_EQ(m.FindById("junk1"), nullptr);
  EXPECT_NE(m.FindById("next1"), nullptr);
}

}  // namespace

namespace {

// What the load leaves out or repairs is told, never done silently: identifiers of another form, an
// identifier that differs from a loaded one only in letter case, an unknown state, an impossible size.
TEST_F(DownloadManagerTest, LoadToldWhatItLeftOutOrRepaired) {
  std::stringstream s;
  RecordHead(s, "host:8080/x.abc12", 5, qv::fsWaiting);  // would send the login elsewhere
  Str(s, kEnd);
  RecordHead(s, "www.a", 5, qv::fsWaiting);  // its own link reads as another identifier
  Str(s, kEnd);
  RecordHead(s, std::string(32, 'z'), 5, qv::fsWaiting);  // longer than a partial file keeps
  Str(s, kEnd);
  RecordHead(s, "Abc12", 5, qv::fsWaiting);
  Str(s, kEnd);
  RecordHead(s, "aBC12", 6, qv::fsPaused);  // the same item in other letter case
  Str(s, kEnd);
  RecordHead(s, "state1", 5, 77);
  Str(s, kEnd);
  RecordHead(s, "size1", -5, qv::fsWaiting);
  Str(s, kEnd);
  Str(s, "");

  qv::TDownloadManager m;
  int rows = 0;
  m.AddListNode = [&](qv::TFileData&) { ++rows; };
  ASSERT_TRUE(m.LoadList(s));
  EXPECT_EQ(m.Count(), 3u);
  EXPECT_EQ(rows, 3);  // one list row per item
  ASSERT_NE(m.FindById("abc12"), nullptr);
  EXPECT_EQ(m.FindById("abc12")->FileId, "Abc12");  // the first record wins
  EXPECT_EQ(m.FindById("abc12")->FileSize, 5);
  EXPECT_EQ(m.FindById("state1")->State, qv::fsPaused);
  EXPECT_EQ(m.FindById("size1")->FileSize, -1);
  ASSERT_EQ(m.LoadRepairs.size(), 6u);
  EXPECT_NE(m.LoadRepairs[0].find("host:8080/x.abc12"), std::string::npos);
  EXPECT_NE(m.LoadRepairs[3].find("aBC12"), std::string::npos);
  EXPECT_NE(m.LoadRepairs[4].find("state1"), std::string::npos);
  EXPECT_NE(m.LoadRepairs[5].find("size1"), std::string::npos);

  // Deleting the item leaves no row behind that still points at it.
  m.Delete("ABC12");
  EXPECT_EQ(m.FindById("aBC12"), nullptr);
}

// A file password is stored protected for the user, like the account's and the proxy's: neither the
// password nor its scrambled form is in the stored bytes, and it comes back on the next load.
TEST_F(DownloadManagerTest, FilePasswordsAreStoredProtected) {
  const std::string password = "file-pw-7Qz&x=1";
  std::stringstream stream;
  {
    qv::TDownloadManager m;
    ASSERT_TRUE(m.Add("pw1"));
    m.FindById("pw1")->LinkPassword = password;
    ASSERT_TRUE(m.Add("open1"));
    m.SaveList(stream);
  }
  const std::string bytes = stream.str();
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find(qv::ScrambleText(password)), std::string::npos);
  qv::TDownloadManager m;
  ASSERT_TRUE(m.LoadList(stream));
  EXPECT_EQ(m.FindById("pw1")->LinkPassword, password);
  EXPECT_EQ(m.FindById("pw1")->PasswordState, qv::pcsRequired);
  EXPECT_EQ(m.FindById("open1")->LinkPassword, "");
  EXPECT_TRUE(m.LoadRepairs.empty());
}

}  // namespace
