// The FTP worker's small parts: remote file names, message kind names, the cookie list and the
// site-language prefix, and the masking of secrets on their way to the trace.
#include <gtest/gtest.h>

#include "engine/upload/ftp_cookies.h"
#include "engine/upload/ftp_file_name.h"
#include "engine/upload/ftp_trace.h"
#include "engine/upload/ftp_upload_message.h"
#include "engine/core/service_settings.h"
#include "support/test_env.h"

namespace qv {
namespace {

class FtpWorkerPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    ClearCookies();
  }
};

TEST_F(FtpWorkerPartsTest, TransliteratesRemoteNames) {
  struct Case {
    const char* name;
    const char* remote;
  };
  const Case cases[] = {
      {"Отчёт за май.doc", "Otchyot_za_may.doc"},
      {"(1).txt", "_1_.txt"},
      {"ЖУК щи.zip", "ZHUK_shi.zip"},
      {"объявление.txt", "obyavlenie.txt"},  // hard and soft signs vanish
      {"Їжак і єнот.rar", "YIzhak_i_enot.rar"},
      {"Ёж.7z", "YOzh.7z"},
      {"café.zip", "caf_.zip"},              // one "_" per character, not per byte
      {"a\xff" "b.bin", "a_b.bin"},           // not UTF-8
      {"日本.txt", "__.txt"},
      {"keep-this_name.1.tar.gz", "keep-this_name.1.tar.gz"},
      {"ъь", "_"},                             // never empty
      {"ъ.ь.", "__"},                          // never the parent folder
      {"ъ.", "_"},                             // nor the folder itself
      {"...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(TransliterateFileName(c.name), c.remote) << c.name;
}

TEST_F(FtpWorkerPartsTest, KindNames) {
  EXPECT_EQ(FtpMessageKindName(1), "Init");
  EXPECT_EQ(FtpMessageKindName(3), "Done");
  EXPECT_EQ(FtpMessageKindName(7), "AcountFiles");
  EXPECT_EQ(FtpMessageKindName(12), "Language");
  EXPECT_EQ(FtpMessageKindName(0), "Unknown 0");
  EXPECT_EQ(FtpMessageKindName(13), "Unknown 13");
  EXPECT_EQ(FtpMessageKindName(-4), "Unknown -4");
}

TEST_F(FtpWorkerPartsTest, CookiesReplaceByName) {
  AddCookie("a=1;");
  AddCookie("b=2;");
  AddCookie("no-equals-sign;");
  AddCookie("a=3;");
  EXPECT_EQ(GetCookieText(), "a=3;b=2;");
  UseCookiesOfLogin("first");
  EXPECT_EQ(GetCookieText(), "");  // another account: its own session
  AddCookie("s=x;");
  UseCookiesOfLogin("first");
  EXPECT_EQ(GetCookieText(), "s=x;");
  UseCookiesOfLogin("second");
  EXPECT_EQ(GetCookieText(), "");
}

TEST_F(FtpWorkerPartsTest, SiteLanguageFromUrl) {
  const std::string host = WebHost();
  struct Case {
    std::string url;
    std::string prefix;
  };
  // The prefix lives for the run: each case starts from the one before, the first from a set prefix.
  const Case cases[] = {
      {"http://" + host + "/de/", "/de"},
      {"http://" + host + "/", "/de"},  // no folder: unchanged
      {"http://" + host + "/ru", "/ru"},
      {"http://" + host + "/files/x", "/ru"},   // no two-letter folder: unchanged
      {"http://" + host + "/enx/", "/ru"},
      {"http://other.example/fr/", "/ru"},
      {"http://" + host + "/fr/vexa/ftp.php", "/fr"},
  };
  for (const auto& c : cases) {
    SetSiteLanguageFromUrl(c.url);
    EXPECT_EQ(GetSiteLanguage(), c.prefix) << c.url;
  }
}

TEST_F(FtpWorkerPartsTest, TraceNeverShowsSecrets) {
  EXPECT_EQ(MaskFtpTraceText(CURLINFO_HEADER_OUT, "PASS Ftp-Pa55word\r\n"), "PASS ****\r\n");
  EXPECT_EQ(MaskFtpTraceText(CURLINFO_HEADER_OUT, "USER qvuser\r\n"), "USER qvuser\r\n");
  EXPECT_EQ(MaskFtpTraceText(CURLINFO_HEADER_OUT,
                             "GET /vexa/ftp.php HTTP/1.1\r\nHost: h\r\nCookie: qvsession=abc;x=y;\r\nAccept: */*\r\n\r\n"),
            "GET /vexa/ftp.php HTTP/1.1\r\nHost: h\r\nCookie: ****\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(MaskFtpTraceText(CURLINFO_HEADER_IN, "Set-Cookie: qvsession=abc123; Path=/; HttpOnly\r\n"),
            "Set-Cookie: qvsession=****; Path=/; HttpOnly\r\n");
  EXPECT_EQ(MaskFtpTraceText(CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n"), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(MaskFtpTraceText(CURLINFO_TEXT, "Added cookie qvsession=\"abc123\" for domain h, path /, expire 0\n"),
            "Added cookie qvsession=\"****\" for domain h, path /, expire 0\n");
}

}  // namespace
}  // namespace qv
