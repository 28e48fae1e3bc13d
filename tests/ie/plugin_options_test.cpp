// The options file "qvplug.opt": its defaults, its format, bad files, the question flag, and two
// processes changing it at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ie/link_expression.h"
#include "ie/plugin_langs.h"
#include "ie/plugin_options.h"
#include "ie/xml_loader.h"
#include "options_lock_holder.h"
#include "page_host_run.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"

namespace {

using namespace qv::ie;
using namespace std::chrono_literals;

using qvtest::ReadFile;

template <class F>
bool WaitUntilTrue(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    ::usleep(20000);
  }
  return false;
}

class PluginOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
    ::setenv("QVM_WEB_HOST", "quarvel.test", 1);
  }
  static void Write(const std::string& text) { std::ofstream(OptionsFilePath(), std::ios::binary) << text; }
};

TEST_F(PluginOptionsTest, WithoutAFileOnlyTheServicesOwnHostIsIgnored) {
  auto options = LoadOptions(1000ms);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->IgnoreList().Count(), 1);
  EXPECT_NE(options->IgnoreList().IndexOf("quarvel.test"), -1);
  EXPECT_EQ(options->IgnoreList().IndexOf("other.test"), -1);
  EXPECT_EQ(options->lang2, "");
  EXPECT_FALSE(options->dontshow);
}

TEST_F(PluginOptionsTest, SavingWritesTheDeclarationTheListAndTheAttributes) {
  auto options = LoadOptions(1000ms);
  options->dontshow = true;  // the list was never touched: it is written all the same
  options->lang2 = "Русский";
  ASSERT_TRUE(SaveOptions(options.get(), 1000ms));
  EXPECT_EQ(ReadFile(OptionsFilePath()),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<qvoptions lang2=\"Русский\" dontshow=\"true\">\n"
            "  <qvignorelist>\n    <qvignoreitem name=\"quarvel.test\"/>\n  </qvignorelist>\n</qvoptions>\n");
  auto again = LoadOptions(1000ms);
  EXPECT_NE(again->IgnoreList().IndexOf("quarvel.test"), -1);  // the service stays ignored after any save
  EXPECT_TRUE(again->dontshow);
  EXPECT_EQ(again->lang2, "Русский");
}

TEST_F(PluginOptionsTest, FilesAreReadLeniently) {
  struct Case {
    const char* text;
    int count;
    bool dontshow;
  };
  const Case cases[] = {
      {"<qvoptions lang2=\"x\" dontshow=\"-1\"/>", 0, true},  // no list: nothing is ignored
      {"<qvoptions dontshow=\"TRUE\"><qvignorelist><qvignoreitem name=\"a.test\"/><other name=\"b\"/>"
       "<QVIGNOREITEM name=\"c\"/><qvignoreitem/></qvignorelist></qvoptions>",
       2, true},  // unknown children (and another spelling) are skipped; an item without a name is empty
      {"<anyroot dontshow=\"0\"><qvignorelist><qvignoreitem name=\"a.test\"/></qvignorelist></anyroot>", 1, false},
      {"<qvoptions dontshow=\"maybe\"/>", 0, false},
  };
  for (const auto& c : cases) {
    Write(c.text);
    auto options = LoadOptions(1000ms);
    ASSERT_TRUE(options) << c.text;
    EXPECT_EQ(options->IgnoreList().Count(), c.count) << c.text;
    EXPECT_EQ(options->dontshow, c.dontshow) << c.text;
  }
}

TEST_F(PluginOptionsTest, AMalformedFileKeepsTheDefaultsIsReportedAndIsNotOverwrittenByReading) {
  const std::string bad = "<qvoptions dontshow=\"true\"><qvignorelist><qvignoreitem name=\"a.test\"";
  Write(bad);
  auto options = LoadOptions(1000ms);
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->dontshow);
  EXPECT_EQ(options->IgnoreList().Count(), 1);  // the default host
  EXPECT_NE(LastXmlError().code, 0);
  EXPECT_FALSE(LastXmlError().text.empty());
  EXPECT_EQ(ReadFile(OptionsFilePath()), bad);
  // An entity or a DTD in the file is never expanded or fetched.
  Write("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><qvoptions lang2=\"&e;\"/>");
  options = LoadOptions(1000ms);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->lang2.find("root:"), std::string::npos);
}

TEST_F(PluginOptionsTest, IgnoreListLookupsIgnoreCaseAndHostsAreExtractedAsTheScannerDoes) {
  auto options = LoadOptions(1000ms);
  options->IgnoreList().AddHost("Example.Test");
  EXPECT_EQ(options->IgnoreList().IndexOf("example.test"), 1);
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"http://www.example.test/a/b", "example.test"}, {"https://example.test/x", "example.test"},
      {"example.test", "example.test"},                {"http://example.test:8080/x", "example.test:8080"},
      {"file:///tmp/page.html", ""},                   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractHost(c.url), c.host) << c.url;
}

TEST_F(PluginOptionsTest, TheQuestionFlagIsStoredAndAnOpenDialogLocksIt) {
  EXPECT_FALSE(GetDontShow());
  SetDontShow(true);
  EXPECT_TRUE(GetDontShow());
  EXPECT_FALSE(IsOptionsFormLocked());

  // A dialog open in another process holds the lock: the flag reads as "do not ask" and is not stored.
  {
    qvtest::OptionsLockHolder other;
    ASSERT_TRUE(other.owns()) << "the other process did not own the dialog lock within 10 s";
    EXPECT_TRUE(IsOptionsFormLocked());
    SetDontShow(false);
    EXPECT_TRUE(GetDontShow());
  }
  // The dead holder's lock is released with it.
  EXPECT_TRUE(WaitUntilTrue([] { return !IsOptionsFormLocked(); }));
  SetDontShow(false);
  EXPECT_FALSE(GetDontShow());
}

TEST_F(PluginOptionsTest, TwoProcessesAddingHostsLoseNoUpdate) {
  constexpr int kEach = 15;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        const std::string host = "p" + std::to_string(p) + "-" + std::to_string(i) + ".test";
        ok = UpdateOptions(5000ms, [&](TQVPlugin_Options& o) {
               o.IgnoreList().AddHost(host);
               return true;
             }) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto options = LoadOptions(1000ms);
  EXPECT_EQ(options->IgnoreList().Count(), 1 + 2 * kEach);
}

TEST_F(PluginOptionsTest, AKilledHolderOfTheFileMutexReleasesIt) {
  const pid_t child = ::fork();
  if (child == 0) {
    auto mutex = platform::NamedMutex::Create(kOptionsMutexName, false);
    mutex->Wait(1000ms);
    ::pause();
    ::_exit(0);
  }
  // While it holds the mutex nobody loads; once it is killed the next caller takes it over. The holder
  // is killed whatever the wait saw: it would wait for ever.
  const bool held = WaitUntilTrue([] { return LoadOptions(50ms) == nullptr; });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(held) << "the holder's mutex did not keep this process out";
  EXPECT_TRUE(LoadOptions(1000ms));
}

TEST_F(PluginOptionsTest, LocksHeldBySomeoneElseAreNeverSkipped) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  // Another user holds both names before this user's first use of them.
  ASSERT_FALSE(qvtest::SquatNamedObject([] {
                 return std::shared_ptr<void>(platform::NamedMutex::Create(kOptionsMutexName, false));
               }).empty());
  ASSERT_FALSE(qvtest::SquatNamedObject([] {
                 return std::shared_ptr<void>(platform::NamedMutex::Create(kOptionsLockMutexName, false));
               }).empty());
  Write("<?xml version=\"1.0\"?>\n<qvoptions lang2=\"\" dontshow=\"false\"><qvignorelist>"
        "<qvignoreitem name=\"example.test\"/></qvignorelist></qvoptions>\n");
  const std::string before = ReadFile(OptionsFilePath());

  // The dialog's lock counts as held: no dialog, no stored question flag ("do not ask" stands).
  EXPECT_TRUE(IsOptionsFormLocked());
  EXPECT_EQ(LockOptionsForm(), nullptr);
  SetDontShow(true);
  EXPECT_TRUE(GetDontShow());
  // The file's lock cannot be made: nothing is read or written.
  EXPECT_EQ(LoadOptions(100ms), nullptr);
  auto options = TXMLLoaderBase::Make<TQVPlugin_Options>();
  EXPECT_FALSE(SaveOptions(options.get(), 100ms));
  EXPECT_EQ(ReadFile(OptionsFilePath()), before);

  // So the scanner cannot tell which hosts are ignored: it decorates no page, while still listing the
  // links for the toolbar.
  for (const char* url : {"http://example.test/page.html", "http://other.test/page.html"}) {
    const auto run = qvtest::RunPageHost(
        "<html><body><a href='http://quarvel.test/files/ab1'>x</a></body></html>", {"--url", url});
    ASSERT_EQ(run.exitCode, 0) << url;
    EXPECT_TRUE(run.Printed("groups 0")) << url;
    EXPECT_TRUE(run.Printed("haslinks 1")) << url;
  }
}

// The language stored in the file becomes the component's language when the options are applied (as
// the toolbar does each time its menu opens); a name no file carries leaves it as it was.
TEST_F(PluginOptionsTest, TheStoredLanguageIsAppliedAndAnUnknownOneChangesNothing) {
  struct Case {
    const char* lang2;
    const char* add;  // the text of the dialog's add button afterwards
  };
  const Case cases[] = {{"español", "Añadir"}, {"Nobody", "Añadir"}, {"English", "Add"}};
  for (const auto& c : cases) {
    Write(std::string("<qvoptions lang2=\"") + c.lang2 + "\" dontshow=\"false\"/>");
    ASSERT_TRUE(ApplyOptionsLanguage()) << c.lang2;
    EXPECT_EQ(LangText(lsAdd), c.add) << c.lang2;
  }
}

}  // namespace
