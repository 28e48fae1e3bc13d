// Classifying dropped data as Qt hands it over (text/uri-list for files and web links, text/html,
// text/plain) and what the intake does with each kind.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "engine/core/service_settings.h"
#include "support/test_env.h"
#include "ui/intake/drop_data.h"
#include "ui/intake/link_intake.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;

// Each case describes one drop: the formats to set and the expected kind, links and files. Each
// expected link is prefixed with where it was found: TEXT, HREF or HTML.
struct DropCase {
  const char* name;
  std::vector<std::string> urls;  // text/uri-list
  std::string html;
  std::string text;
  TDropDataKind kind;
  Strings links;
  Strings files;
};

class DropKinds : public testing::TestWithParam<DropCase> {
 protected:
  void SetUp() override {
    SetWebHost("quarvel.com");
    // With these prefixes, links on dl1.quarvel.com count as direct download links rather than
    // service links.
    SetDownloadServerPrefixes({"dl1.", "dl2."});
  }
};

TEST_P(DropKinds, ClassifiesAsAUserWouldExpect) {
  // GetDataObjectLinks and GetDataObjectKind must agree on the kind for every case.
  const auto& c = GetParam();
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& u : c.urls) urls.push_back(QUrl(QString::fromStdString(u)));
  // Only the formats a case fills in are set, so a missing format stays absent and is not merely
  // empty.
  if (!urls.isEmpty()) data.setUrls(urls);
  if (!c.html.empty()) data.setHtml(QString::fromStdString(c.html));
  if (!c.text.empty()) data.setText(QString::fromStdString(c.text));
  Strings links, files;
  std::string referer;
  EXPECT_EQ(GetDataObjectLinks(&data, links, files, referer), c.kind);
  EXPECT_EQ(links, c.links);
  EXPECT_EQ(files, c.files);
  EXPECT_EQ(GetDataObjectKind(&data), c.kind);
}

// Holds only a link on a download server, with no service page link.
const std::string kDirectOnly = R"(<a href="http://dl1.quarvel.com/get/abc12/a.bin">get</a>)";

INSTANTIATE_TEST_SUITE_P(
    Cases, DropKinds,
    testing::Values(
        DropCase{"listAndOtherFile", {"file:///tmp/a.csv", "file:///tmp/b.avi"}, "", "", ddListFiles, {}, {"/tmp/a.csv", "/tmp/b.avi"}},
        DropCase{"partialDownload", {"file:///tmp/x.Qv"}, "", "", ddListFiles, {}, {"/tmp/x.Qv"}},
        DropCase{"otherFiles", {"file:///tmp/b.avi"}, "", "", ddOtherFiles, {}, {"/tmp/b.avi"}},
        DropCase{"filesWinOverText", {"file:///tmp/b.avi"}, "", "http://quarvel.com/files/t1", ddOtherFiles, {}, {"/tmp/b.avi"}},
        DropCase{"serviceLinkInText", {}, "", "see http://quarvel.com/files/t1", ddLinks, {"TEXT:quarvel.com/files/t1"}, {}},
        DropCase{"directLinksOnly", {}, kDirectOnly, "", ddDirectLinks, {}, {}},
        DropCase{"directHtmlButServiceText", {}, kDirectOnly, "http://quarvel.com/files/t1", ddLinks, {"TEXT:quarvel.com/files/t1"}, {}},
        DropCase{"serviceHtmlButPlainText", {}, R"(<a href="http://quarvel.com/files/h1">x</a>)", "plain words", ddLinks,
                 {"HREF:http://quarvel.com/files/h1", "HTML:quarvel.com/files/h1"}, {}},
        DropCase{"htmlHrefAndEscapedHost",
                 {},
                 R"(<a href="http://quarvel.com/files/h1">x</a> go?u=quarvel.com%2Ffiles%2Fh2)",
                 "",
                 ddLinks,
                 {"HREF:http://quarvel.com/files/h1", "HTML:quarvel.com/files/h1", "HTML:quarvel.com/files/h2"},
                 {}},
        // Qt offers the dragged link as text too; the intake takes repeats once.
        DropCase{"draggedWebLink", {"http://www.quarvel.com/files/w1"}, "", "", ddLinks,
                 {"TEXT:quarvel.com/files/w1", "TEXT:quarvel.com/files/w1"}, {}},
        DropCase{"otherWebLink", {"http://example.org/page"}, "", "", ddNothing, {}, {}},
        DropCase{"nothing", {}, "", "plain words", ddNothing, {}, {}}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(DropData, RefererComesFromTheHtmlHeaderOrTheBrowsersSourceFormat) {
  SetWebHost("quarvel.com");
  Strings links, files;
  std::string referer;
  QMimeData withHeader;
  // The SourceURL line of the HTML header becomes the referer.
  withHeader.setHtml("Version:0.9\r\nSourceURL:http://page/one\r\n<a href=\"http://quarvel.com/files/a1\">a</a>");
  EXPECT_EQ(GetDataObjectLinks(&withHeader, links, files, referer), ddLinks);
  EXPECT_EQ(referer, "http://page/one");

  QMimeData firefox;
  firefox.setHtml("<a href=\"http://quarvel.com/files/a1\">a</a>");
  const QString source = "http://page/two";
  firefox.setData("text/x-moz-url-priv",
                  QByteArray(reinterpret_cast<const char*>(source.utf16()), source.size() * 2));
  GetDataObjectLinks(&firefox, links, files, referer);
  EXPECT_EQ(referer, "http://page/two");
  // A null data object gives ddNothing.
  EXPECT_EQ(GetDataObjectLinks(nullptr, links, files, referer), ddNothing);
}

TEST(DropData, TheIntakeSendsEachKindWhereItBelongs) {
  qvtest::UseFreshFolders();
  SetWebHost("quarvel.com");
  TDownloadManager manager;
  TPreferences prefs;
  Strings uploads, imported;
  int warnings = 0;
  TLinkIntakeHooks hooks;
  hooks.AddUploadFiles = [&](const Strings& paths) { uploads = paths; };
  hooks.ImportLinkFiles = [&](const Strings& paths) { imported = paths; };
  hooks.ShowDirectLinkWarning = [&] { ++warnings; };
  TLinkIntake intake(manager, prefs, hooks);

  QMimeData links;
  // Two service links dropped as text become two items, each commented "Drag And Drop" and held.
  links.setText("http://quarvel.com/files/k1 http://quarvel.com/files/k2");
  EXPECT_TRUE(intake.DropData(&links));
  ASSERT_EQ(manager.Count(), 2u);
  EXPECT_EQ(manager.FindById("k1")->Comment, "Drag And Drop");
  EXPECT_EQ(manager.FindById("k1")->State, fsCheckAndHold);

  QMimeData files;
  // A single file that is not a list is handed to AddUploadFiles.
  files.setUrls({QUrl("file:///tmp/up.bin")});
  EXPECT_TRUE(intake.DropData(&files));
  EXPECT_EQ(uploads, Strings{"/tmp/up.bin"});

  QMimeData lists;
  // In a mixed drop only the .qvlink file reaches ImportLinkFiles.
  lists.setUrls({QUrl("file:///tmp/l.qvlink"), QUrl("file:///tmp/up.bin")});
  EXPECT_TRUE(intake.DropData(&lists));
  EXPECT_EQ(imported, Strings{"/tmp/l.qvlink"});

  QMimeData direct;
  direct.setHtml(QString::fromStdString(kDirectOnly));
  // Direct links are not queued; the intake raises its warning once and still reports the drop as
  // handled.
  EXPECT_TRUE(intake.DropData(&direct));
  EXPECT_EQ(warnings, 1);

  QMimeData nothing;
  nothing.setText("nothing");
  // Plain words without links are reported as not handled.
  EXPECT_FALSE(intake.DropData(&nothing));
}

}  // namespace
}  // namespace qv
