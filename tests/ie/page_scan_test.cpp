// Saved pages shown through qv-page-host: which links the component finds, how it decorates them, and
// what it leaves alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "page_host_run.h"
#include "platform/browser/page_charset.h"
#include "receiver_process.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/raw_http.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

using qvtest::RunPageHost;
using qvtest::RunPageHostOn;

// The service host the component matches (its link expression is built from it).
constexpr const char* kHost = "quarvel.test";

class PageScanTest : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);  // a fresh options file per test
    ::setenv("QVM_WEB_HOST", kHost, 1);
  }
  static std::string Page(const std::string& body) { return "<html><head><title>p</title></head><body>" + body + "</body></html>"; }
  static void WriteOptions(const std::string& xml) {
    std::ofstream(std::string(std::getenv("QVM_HOME")) + "/qvplug.opt", std::ios::binary) << xml;
  }
};

TEST_F(PageScanTest, AnAnchorBecomesTheSpanGroupShowingItsAddress) {
  const auto run = RunPageHost(Page("<p>Get <a href='http://quarvel.test/files/abc12'>my file</a> now</p>"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Printed("groups 1"));
  EXPECT_TRUE(run.Printed("haslinks 1"));
  EXPECT_TRUE(run.Printed("blinking yes"));
  EXPECT_NE(run.html.find("<p>Get <span class=\"qvfm_main_span\"><span class=\"qvfm_left_span\" qvlistidx=\"0\" "
                          "title=\"Download all with QV Manager\">      </span><span class=\"qvfm_middle_span\" "
                          "qvlistidx=\"0\" title=\"Download this with QV Manager\">http://quarvel.test/files/abc12"
                          "</span><span class=\"qvfm_right_span\" qvlistidx=\"0\" title=\"Download this with QV "
                          "Manager\">   </span></span> now</p>"),
            std::string::npos)
      << run.html;
  EXPECT_EQ(run.Count("my file"), 0u);  // the anchor left the document
  EXPECT_EQ(run.Count("brenmorlinkprocessed=\"1\""), 1u);
  // The style sheet is read from the extracted resources, as a file address.
  EXPECT_EQ(
      run.Count("href=\"file://" + std::string(std::getenv("QVM_RUNTIME_DIR")) + "/_brenmor_ie_plugin_res/main.css\""),
      1u)
      << run.html;
}

TEST_F(PageScanTest, TwoTextMatchesInOneTextNodeKeepTheTextBetweenAndGetAbsoluteAddresses) {
  const auto run =
      RunPageHost(Page("<p>first quarvel.test/files/aa1 then www.quarvel.test/ru/files/bb2, end</p>"
                       "<p>http://quarvel.test/files/cc3</p>"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Printed("groups 3"));
  EXPECT_NE(run.html.find("<p>first <span class=\"qvfm_main_span\">"), std::string::npos) << run.html;
  EXPECT_NE(run.html.find("</span></span> then <span class=\"qvfm_main_span\">"), std::string::npos) << run.html;
  EXPECT_NE(run.html.find("</span></span>, end</p>"), std::string::npos) << run.html;
  EXPECT_NE(run.html.find(">http://quarvel.test/files/aa1</span>"), std::string::npos);
  EXPECT_NE(run.html.find(">http://www.quarvel.test/ru/files/bb2</span>"), std::string::npos);
  EXPECT_NE(run.html.find("qvlistidx=\"1\""), std::string::npos);
  // One that names its scheme keeps the address as written.
  EXPECT_NE(run.html.find("<p><span class=\"qvfm_main_span\">"), std::string::npos) << run.html;
  EXPECT_NE(run.html.find(">http://quarvel.test/files/cc3</span>"), std::string::npos) << run.html;
  EXPECT_EQ(run.Count("http://http://"), 0u) << run.html;
}

TEST_F(PageScanTest, MultibyteTextAroundATextLinkStaysIntact) {
  const auto run = RunPageHost(Page("<p>Файл: quarvel.test/files/ab9 — скачать</p>"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Printed("groups 1"));
  EXPECT_NE(run.html.find("<p>Файл: <span class=\"qvfm_main_span\">"), std::string::npos) << run.html;
  EXPECT_NE(run.html.find("</span></span> — скачать</p>"), std::string::npos) << run.html;
}

TEST_F(PageScanTest, WhatIsNotAServiceLinkIsLeftAlone) {
  struct Case {
    const char* body;
    const char* why;
  };
  const Case cases[] = {
      {"<a href='http://quarvel.test/files/ref1' brenmorReferrer>r</a>", "an anchor marked as our referrer"},
      {"<a href='http://QUARVEL.TEST/files/up1'>u</a>", "an upper-case host"},
      {"<a href='http://quarvel.test/folders/x'>f</a>", "not a files path"},
      {"<p>quarvel.test/files/ALLCAPS</p>", "an identifier without a lower-case letter or digit"},
      {"<script>var u = 'http://quarvel.test/files/sc1';</script>", "script text"},
  };
  for (const auto& c : cases) {
    const auto run = RunPageHost(Page(c.body));
    ASSERT_EQ(run.exitCode, 0) << c.why;
    EXPECT_TRUE(run.Printed("groups 0")) << c.why;
    EXPECT_TRUE(run.Printed("haslinks 0")) << c.why;
    EXPECT_TRUE(run.Printed("blinking no")) << c.why;
    // A page without links gets neither the mark nor the style sheet, so a later load scans it again.
    EXPECT_EQ(run.Count("brenmorlinkprocessed"), 0u) << c.why;
    EXPECT_EQ(run.Count("main.css"), 0u) << c.why;
  }
}

TEST_F(PageScanTest, AnAnchorsChildrenAreNeverWalked) {
  qvtest::ReceiverProcess receiver;
  const auto run = RunPageHost(Page("<a href='http://quarvel.test/files/out1'><b>quarvel.test/files/in2</b></a>"),
                               {"--click", "left:0"});
  EXPECT_TRUE(run.Printed("groups 1"));
  EXPECT_EQ(run.Count("in2"), 0u);  // the anchor (with its text) was replaced as a whole
  // Nor is the link text listed: all links of the page are the anchor's alone.
  const auto blocks = qvtest::ReadBlocks(receiver.out());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("link"), std::vector<std::string>{"http://quarvel.test/files/out1"});
}

TEST_F(PageScanTest, EachLinkIsDecoratedOnceThoughThePageCompletesTwice) {
  // The page completes twice (its ready state, then the browser's document event): the mark stops the
  // second scan.
  const auto run = RunPageHost(Page("<a href='http://quarvel.test/files/one1'>a</a> quarvel.test/files/two2"));
  EXPECT_TRUE(run.Printed("groups 2"));
  EXPECT_EQ(run.Count("class=\"qvfm_middle_span\""), 2u);
  EXPECT_EQ(run.Count("main.css"), 1u);
}

TEST_F(PageScanTest, AnIgnoredHostsLinksAreListedButNotDecoratedOverHttpAndHttps) {
  WriteOptions(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<qvoptions lang2=\"\" dontshow=\"false\"><qvignorelist>"
      "<qvignoreitem name=\"example.test\"/></qvignorelist></qvoptions>\n");
  for (const char* url : {"http://www.example.test/page.html", "https://example.test/page.html"}) {
    const auto run = RunPageHost(Page("<a href='http://quarvel.test/files/ig1'>x</a>"), {"--url", url});
    ASSERT_EQ(run.exitCode, 0) << url;
    EXPECT_TRUE(run.Printed("groups 0")) << url;
    EXPECT_TRUE(run.Printed("haslinks 1")) << url;  // listed: the toolbar can still send them
    EXPECT_EQ(run.Count("href=\"http://quarvel.test/files/ig1\""), 1u) << url;
    EXPECT_EQ(run.Count("main.css"), 1u) << url;  // the style sheet goes in all the same
  }
  const auto other = RunPageHost(Page("<a href='http://quarvel.test/files/ig1'>x</a>"),
                                 {"--url", "https://other.test/page.html"});
  EXPECT_TRUE(other.Printed("groups 1"));
}

TEST_F(PageScanTest, WithoutAnOptionsFileTheServicesOwnPagesAreIgnored) {
  const auto own = RunPageHost(Page("<a href='/files/own1'>x</a>"), {"--url", "http://quarvel.test/list.html"});
  EXPECT_TRUE(own.Printed("groups 0"));
  EXPECT_TRUE(own.Printed("haslinks 1"));  // the relative address resolved against the page
}

TEST_F(PageScanTest, BrokenPagesAreScannedWithoutHarm) {
  for (const char* html : {"", "<a href='http://quarvel.test/files/x1'", "<<<<>>>>",
                           "<div><a href='http://quarvel.test/files/ok1'>a<div><p>quarvel.test/files/ok2"}) {
    const auto run = RunPageHost(html);
    EXPECT_EQ(run.exitCode, 0) << html;
  }
  const auto run = RunPageHost("<div><a href='http://quarvel.test/files/ok1'>a<div><p>quarvel.test/files/ok2");
  EXPECT_TRUE(run.Printed("haslinks 1"));
}

// How long such a page takes is bench_page_scan's concern (16,000 links against the same page of
// anchors); here a paragraph large enough to need many splits of one text node, small enough that a
// loaded machine running the sanitizer build finishes it well within the host's time limit.
TEST_F(PageScanTest, ThousandsOfTextLinksInOneParagraphAreAllDecoratedInOrder) {
  constexpr int kLinks = 4000;
  std::string paragraph;
  for (int i = 0; i < kLinks; ++i) paragraph += "see quarvel.test/files/f" + std::to_string(i) + " and ";
  const auto run = RunPageHost(Page("<p>" + paragraph + "the end</p>"));
  ASSERT_EQ(run.exitCode, 0) << "(124: the page host did not end within its time limit)";
  EXPECT_TRUE(run.Printed("groups " + std::to_string(kLinks)));
  EXPECT_EQ(run.Count(" and see <span class=\"qvfm_main_span\">"), std::size_t{kLinks - 1});
  EXPECT_NE(run.html.find("<p>see <span class=\"qvfm_main_span\">"), std::string::npos);
  EXPECT_NE(run.html.find(">http://quarvel.test/files/f" + std::to_string(kLinks - 1) + "</span>"), std::string::npos);
  EXPECT_NE(run.html.find("</span></span> and the end</p>"), std::string::npos);
  EXPECT_NE(run.html.find("qvlistidx=\"" + std::to_string(kLinks - 1) + "\""), std::string::npos);
}

TEST_F(PageScanTest, TextLinksAreFoundWhateverTheCharsetOfTheTextAroundThem) {
  struct Case {
    std::string head;
    std::string text;      // the paragraph's bytes around its link
    std::string decoded;   // how that text must read in the document
    const char* why;
  };
  const Case cases[] = {
      {"", "caf\xE9 na\xEFve", "café naïve", "Latin-1 without a declaration"},
      {"", "\xD4\xE0\xE9\xEB \xE7\xE4\xE5\xF1\xFC", "Файл здесь", "Windows-1251 without a declaration"},
      {"<meta charset=windows-1251>", "\xD4\xE0\xE9\xEB:", "Файл:", "declared Windows-1251"},
      {"<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>", "bad \xE9 byte",
       "bad \xEF\xBF\xBD byte", "declared UTF-8 with a byte that is not"},
  };
  for (const auto& c : cases) {
    const std::string html = "<html><head>" + c.head + "</head><body><p>" + c.text +
                             " quarvel.test/files/tx1 " + c.text + "</p><a href='http://quarvel.test/files/an2'>a</a>" +
                             "</body></html>";
    const auto run = RunPageHost(html);
    ASSERT_EQ(run.exitCode, 0) << c.why;
    EXPECT_TRUE(run.Printed("groups 2")) << c.why;  // the text link as well as the anchor
    EXPECT_NE(run.html.find("<p>" + c.decoded + " <span class=\"qvfm_main_span\">"), std::string::npos)
        << c.why << "\n" << run.html;
    EXPECT_NE(run.html.find("</span></span> " + c.decoded + "</p>"), std::string::npos) << c.why;
  }
}

TEST_F(PageScanTest, TheCharsetTheServerNamesDecodesThePage) {
  // Windows-1251 text, named only in the answer's Content-Type (the page's own tag says otherwise).
  const std::string html =
      "<html><head><meta charset=iso-8859-1></head><body><p>\xD4\xE0\xE9\xEB quarvel.test/files/sv1</p></body></html>";
  qvtest::RawHttpServer server([&](const std::string&) {
    return qvtest::HttpAnswer(200, {"Content-Type: text/html; charset=windows-1251"}, html);
  });
  const auto run = RunPageHostOn("http://127.0.0.1:" + std::to_string(server.port()) + "/page.html");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(run.Printed("groups 1"));
  EXPECT_NE(run.html.find("<p>Файл <span class=\"qvfm_main_span\">"), std::string::npos) << run.html;
}

TEST_F(PageScanTest, OnlyTheCharsetsBrowsersKnowDecideWhichLinksThePageHas) {
  // Text that is markup only to a reader that decodes UTF-7: an anchor nobody sees, and a script tag
  // that would hide the link a person does see.
  const std::string hiddenAnchor = "<p>+ADw-a href+AD0-http://quarvel.test/files/+AHM-ev1+AD4-x+ADw-/a+AD4-</p>";
  const std::string hidingScript = "<p>+ADw-script+AD4-</p><p>quarvel.test/files/vis1</p>";
  // UTF-16BE text with a lone surrogate just before its link.
  std::string wide;
  for (const char c : std::string("<html><body><p>x")) wide += std::string{'\0', c};
  wide += std::string("\xDC\x00", 2);
  for (const char c : std::string(" http://quarvel.test/files/abc12 </p></body></html>")) wide += std::string{'\0', c};
  struct Case {
    std::string contentType;
    std::string html;
    int groups;
    const char* why;
  };
  const Case cases[] = {
      {"text/html; charset=utf-7", Page(hiddenAnchor), 0, "an anchor only UTF-7 makes"},
      {"text/html", "<html><head><meta charset=utf-7></head><body>" + hiddenAnchor + "</body></html>", 0,
       "nor when the page names UTF-7 itself"},
      {"text/html; charset=utf-7", Page(hidingScript), 1, "a script only UTF-7 makes hides nothing"},
      {"text/html; charset=utf-16be", wide, 1, "a bad UTF-16 unit costs only itself"},
      {"text/html; charset=iso-2022-kr", Page("<a href='http://quarvel.test/files/kr1'>k</a>"), 0,
       "a charset that could smuggle markup shows no page"},
  };
  for (const auto& c : cases) {
    qvtest::RawHttpServer server(
        [&](const std::string&) { return qvtest::HttpAnswer(200, {"Content-Type: " + c.contentType}, c.html); });
    const auto run = RunPageHostOn("http://127.0.0.1:" + std::to_string(server.port()) + "/page.html");
    ASSERT_EQ(run.exitCode, 0) << c.why << ": " << run.errors;
    EXPECT_TRUE(run.Printed("groups " + std::to_string(c.groups))) << c.why << "\n" << run.html;
  }
}

TEST_F(PageScanTest, LinksAfterANulOrAfterTheBodysEndAreFound) {
  const std::string links = "<a href='http://quarvel.test/files/an1'>a</a> quarvel.test/files/tx2";
  const std::string pages[] = {
      "<html><body><p>x</p>" + std::string(1, '\0') + links + "</body></html>",
      "<html><body><p>x</p></body>" + links + "</html>",
      "<html><body><p>x</p></body></html>" + links,
  };
  for (const auto& page : pages) {
    const auto run = RunPageHost(page);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Printed("groups 2")) << run.html;
    EXPECT_NE(run.html.find(">http://quarvel.test/files/tx2</span>"), std::string::npos) << run.html;
  }
}

TEST_F(PageScanTest, WhatABrowserHidesInACommentOrAScriptIsNotDecoratedAndWhatFollowsIs) {
  const std::string hiddenTag = "<a href='http://quarvel.test/files/hidden1'>";
  const std::string forms[] = {
      "<!-->",
      "<!--->",
      "<!-- x --!>",
      "<![CDATA[ " + hiddenTag + " ]]>",
      "<? " + hiddenTag,
      "<script/>" + hiddenTag + "h</a></script>",
      "<a " + std::string(100, 'x') + hiddenTag.substr(3, hiddenTag.size() - 4) + " href='http://x.test/'>s</a>",
  };
  for (const auto& form : forms) {
    const auto run = RunPageHost(Page("<p>" + form + " <a href='http://quarvel.test/files/after1'>a</a></p>"));
    ASSERT_EQ(run.exitCode, 0) << form;
    EXPECT_EQ(run.Count(">http://quarvel.test/files/hidden1</span>"), 0u) << form << "\n" << run.html;
    EXPECT_EQ(run.Count(">http://quarvel.test/files/after1</span>"), 1u) << form << "\n" << run.html;
  }
}

TEST_F(PageScanTest, ElementsLeftOpenDoNotCostTheLinksAfterThem) {
  for (const std::string tag : {"font", "div"}) {
    std::string body = "<a href='http://quarvel.test/files/d1'>1</a>";
    for (int i = 0; i < 300; ++i) body += "<" + tag + ">";
    body += "<a href='http://quarvel.test/files/d2'>2</a> quarvel.test/files/d3";
    const auto run = RunPageHost(Page(body));
    ASSERT_EQ(run.exitCode, 0) << tag;
    EXPECT_TRUE(run.Printed("groups 3")) << tag;
    EXPECT_NE(run.html.find(">http://quarvel.test/files/d3</span>"), std::string::npos) << tag;
  }
}

TEST_F(PageScanTest, ATagThePagesEndCutsIsNotDecorated) {
  // A browser shows nothing of a tag whose '>' never comes, nor of what its unclosed quote took in.
  const std::string shown = "<p>Get <a href='http://quarvel.test/files/shown1'>it</a> ";
  const std::string endings[] = {
      "<a href=http://quarvel.test/files/abc12",
      "<a href=http://quarvel.test/files/abc12 title=\"x>y</a> <a href='http://quarvel.test/files/in1'>z</a> end",
  };
  for (const auto& ending : endings) {
    const auto run = RunPageHost("<html><body>" + shown + ending);
    ASSERT_EQ(run.exitCode, 0) << ending;
    EXPECT_TRUE(run.Printed("groups 1")) << ending << "\n" << run.html;
    EXPECT_EQ(run.Count(">http://quarvel.test/files/shown1</span>"), 1u) << ending;
  }
}

TEST_F(PageScanTest, AnElementOfManyAttributesKeepsWhatTheScannerReadsOfIt) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += " data-a" + std::to_string(i) + "=v";
  const std::string link = "href='http://quarvel.test/files/many1'";
  struct Case {
    std::string body;
    int groups;
    const char* why;
  };
  const Case cases[] = {
      {"<a" + many + " " + link + ">x</a>", 1, "the address after them"},
      {"<a" + many + " " + link + " brenmorReferrer=1>x</a>", 0, "the mark after them"},
      {"<a " + link + many + " BRENMORREFERRER>x</a>", 0, "the mark in other letters"},
  };
  for (const auto& c : cases) {
    const auto run = RunPageHost(Page(c.body));
    ASSERT_EQ(run.exitCode, 0) << c.why;
    EXPECT_TRUE(run.Printed("groups " + std::to_string(c.groups))) << c.why << "\n" << run.html.substr(0, 300);
  }
}

TEST_F(PageScanTest, APageLargerThanThePageLimitIsRefusedWithAClearError) {
  const std::string dir = qvtest::MakeTempDir("big");
  std::string big = "<html><body><a href='http://quarvel.test/files/big1'>x</a>";
  big.resize(platform::kMaxHtmlPageBytes + 1, ' ');
  std::ofstream(dir + "/big.html", std::ios::binary) << big;
  qvtest::RawHttpServer server([&](const std::string&) { return qvtest::HttpAnswer(200, {"Content-Type: text/html"}, big); });
  const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/big.html";
  for (const std::string& page : {dir + "/big.html", std::string("/dev/zero"), address}) {
    const auto run = RunPageHostOn(page);
    EXPECT_EQ(run.exitCode, 2) << page;
    EXPECT_NE(run.errors.find("qv-page-host: " + page + " is larger than 16 MiB, the most a page may have"),
              std::string::npos)
        << page << ": " << run.errors;
    EXPECT_TRUE(run.lines.empty()) << page;  // nothing of it was shown
  }
  // Right at the limit it is still a page.
  big.resize(platform::kMaxHtmlPageBytes);
  std::ofstream(dir + "/limit.html", std::ios::binary) << big;
  const auto atLimit = RunPageHostOn(dir + "/limit.html");
  EXPECT_EQ(atLimit.exitCode, 0) << atLimit.errors;
  EXPECT_TRUE(atLimit.Printed("groups 1"));
}

// A scanner whose runtime folder is refused does not start: the page is shown as it came, the reason is
// on standard error, and the host goes on (the exception once escaped SetSite and aborted it).
TEST_F(PageScanTest, ARefusedRuntimeFolderLeavesThePageUndecoratedAndTheHostRunning) {
  const std::string page = Page("<p>Get <a href=\"http://quarvel.test/files/abc12\">my file</a> now</p>");
  const std::string usable = std::getenv("QVM_RUNTIME_DIR");
  struct Case {
    const char* what;
    bool aLink;  // else a plain file
  };
  for (const Case c : {Case{"a link to a folder of ours", true}, Case{"a plain file", false}}) {
    SCOPED_TRACE(c.what);
    const std::string dir = qvtest::MakeTempDir("refused");
    const std::string target = dir + "/real", named = dir + "/run";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    if (c.aLink)
      ASSERT_EQ(::symlink(target.c_str(), named.c_str()), 0);
    else
      qvtest::WriteFile(named, "");
    ::setenv("QVM_RUNTIME_DIR", named.c_str(), 1);
    const auto run = RunPageHost(page);
    ::setenv("QVM_RUNTIME_DIR", usable.c_str(), 1);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.Printed("groups 0"));
    EXPECT_EQ(run.Count("qvfm_main_span"), 0u) << run.html;
    EXPECT_NE(run.html.find("<p>Get <a href=\"http://quarvel.test/files/abc12\">my file</a> now</p>"),
              std::string::npos)
        << run.html;
    EXPECT_NE(run.errors.find("Brenmor_IE_COM: the page scanner does not start: folder " + named +
                              " is a link or a file, not a folder; it is not used. Use a real folder there, or set "
                              "QVM_RUNTIME_DIR to a folder of your own\n"),
              std::string::npos)
        << run.errors;
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the folder behind the link was changed";
  }
  // The same page with a usable runtime folder is decorated: the refusal alone made the difference.
  const auto run = RunPageHost(page);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(run.Printed("groups 1"));
}

// The same for a data folder (where the scanner keeps its options) or a registry that others may write
// to: the component is loaded by the host's own choice (--plugin), and refuses to start in it.
TEST_F(PageScanTest, ARefusedDataFolderOrRegistryLeavesThePageUndecoratedAndTheHostRunning) {
  const std::string page = Page("<p>Get <a href=\"http://quarvel.test/files/abc12\">my file</a> now</p>");
  const std::string dir = qvtest::MakeTempDir("refused");
  const std::string data = dir + "/data", registry = dir + "/registry.db";
  ASSERT_TRUE(qvtest::MakeFolder(data, 0777));
  ASSERT_TRUE(qvtest::WriteFile(registry, "", 0666));
  struct Case {
    const char* variable;
    std::string value, why;
  };
  const Case cases[] = {
      {"QVM_HOME", data,
       "cannot use the data folder: folder " + data + " may be written to by other users (mode 0777)"},
      {"QVM_REGISTRY", registry,
       "cannot use the registry: file " + registry + " may be written to by other users (mode 0666)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string usable = std::getenv(c.variable);
    ::setenv(c.variable, c.value.c_str(), 1);
    const auto run = RunPageHost(page);
    ::setenv(c.variable, usable.c_str(), 1);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.Printed("groups 0"));
    EXPECT_EQ(run.Count("qvfm_main_span"), 0u) << run.html;
    EXPECT_NE(run.errors.find("Brenmor_IE_COM: the page scanner does not start: " + c.why +
                              "; it is not used. Make it private with: chmod go-w '" + c.value + "'\n"),
              std::string::npos)
        << run.errors;
  }
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_FALSE(qvtest::Exists(data + "/qvplug.opt"));
  ASSERT_EQ(::stat(registry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(qvtest::ReadFile(registry), "");
}

// Where the desktop names no XDG_RUNTIME_DIR (a bare X server, a script), or names another user's (sudo -E
// keeps the caller's), the host still prints only its own lines: Qt's notices about a runtime folder of
// its own are not for the user.
TEST_F(PageScanTest, WithoutADesktopRuntimeFolderOfItsOwnTheHostPrintsOnlyItsOwnLines) {
  const std::string dir = qvtest::MakeTempDir("bare-desktop");
  std::ofstream(dir + "/page.html", std::ios::binary) << Page("<a href=\"http://quarvel.test/files/abc12\">my file</a>");
  const std::string theirs = dir + "/theirs";
  ASSERT_TRUE(qvtest::MakeFolder(theirs, 0700));
  const bool given = qvtest::CanActAsOtherUser() && ::chown(theirs.c_str(), qvtest::kOtherUid, qvtest::kOtherGid) == 0;
  for (const std::string& xdg : {std::string(), theirs}) {
    SCOPED_TRACE(xdg.empty() ? "no XDG_RUNTIME_DIR" : "another user's XDG_RUNTIME_DIR");
    if (!xdg.empty() && !given) {
      std::cout << "skipped: needs root to give a folder to another user\n";
      continue;
    }
    qvtest::TRunOptions o;
    o.env = {{"XDG_RUNTIME_DIR", xdg}, {"TMPDIR", dir}};  // Qt's default folder then lies in the test's folder
    const auto run = qvtest::RunProgram(
        {QVM_PAGE_HOST, "--headless", "--plugin", QVM_IE_LIBRARY, "--out", dir + "/out.html", dir + "/page.html"}, o);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("groups 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
