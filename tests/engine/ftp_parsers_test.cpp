// The readers of the upload side's answers: FTP listings, the FTP-password page, the uploaded-file list
// and the account's file and folder lists.
#include <gtest/gtest.h>

#include "engine/upload/account_files.h"
#include "engine/upload/ftp_listing.h"
#include "engine/upload/ftp_password_page.h"
#include "engine/upload/uploaded_files.h"
#include "support/test_env.h"

namespace qv {
namespace {

using namespace std::chrono;

TDateTime Day(int y, unsigned m, unsigned d) {
  return time_point_cast<system_clock::duration>(sys_days{year{y} / month{m} / day{d}});
}

class FtpParsersTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

// Lines as pyftpdlib writes them ("%s %3s %-8s %-8s %8s %s %s").
constexpr const char* kListing =
    "-rw-r--r--   1 qvuser   qvuser    5242880 Dec 13 10:00 my_file.zip\r\n"
    "-rw-r--r--   1 qvuser   qvuser       1234 Jan 02  2023 a_my_file.zip\r\n"
    "drwxr-xr-x   2 qvuser   qvuser       4096 Dec 13 10:00 folder\r\n"
    "-rw-r--r--   1 qvuser   qvuser   3000000000 Dec 13 10:00 big.bin\r\n"
    "-rw-r--r--   1 qvuser   qvuser          0 Dec 13 10:00 empty.bin\r\n"
    "-rw-r--r--   1 qvuser   qvuser         77 Dec 13 10:00 with blank.txt\r\n"
    "-rw-r--r--   1 qvuser   qvuser        12 Dec 13 10:00 x.txt is not x.txt here\r\n";

TEST_F(FtpParsersTest, RemoteFileSizeFromUnixListing) {
  struct Case {
    const char* name;
    std::int64_t size;
  };
  const Case cases[] = {
      {"my_file.zip", 5242880},
      {"a_my_file.zip", 1234},
      {"file.zip", -1},        // only a suffix of names in the listing
      {"absent.zip", -1},
      {"folder", -1},          // a directory is nothing to append to
      {"big.bin", 3000000000},  // beyond 32 bits
      {"empty.bin", -1},
      {"with blank.txt", 77},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteFileSize(kListing, c.name), c.size) << c.name;
}

TEST_F(FtpParsersTest, RemoteFileSizeRejectsOtherListingStyles) {
  // DOS/IIS style: digits in the wrong column must not become an append offset.
  EXPECT_EQ(RemoteFileSize("12-13-10  10:00AM              5242880 my_file.zip\r\n", "my_file.zip"), -1);
  EXPECT_EQ(RemoteFileSize("my_file.zip\r\n", "my_file.zip"), -1);
  // The first occurrence of " name" does not end the line: the line does not qualify.
  EXPECT_EQ(RemoteFileSize("-rw-r--r--   1 u        g              9 Dec 13 10:00 x.txt is not x.txt\n", "x.txt"),
            -1);
}

TEST_F(FtpParsersTest, ExtractFtpPassword) {
  struct Case {
    const char* page;
    const char* password;
  };
  const Case cases[] = {
      {"<p>x</p><b id=\"p\" class=\"html_download_api-ftp_password\">Ab12cD</b>", "Ab12cD"},
      {"<B  CLASS=\"html_download_api-FTP_password\" style=\"a\">zz9</B>", "zz9"},
      {"<b class=\"html_download_api-ftp_password\">\nAb12</b>", ""},  // "." never crosses a line
      {"<b class=\"html_download_api-ftp_password\">bad-pass</b>", ""},
      {"<b class=\"other\">abc</b>", ""},
      {"", ""},
      {"<b class=\"html_download_api-ftp_password\">one</b><b class=\"html_download_api-ftp_password\">two</b>",
       "one"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFtpPassword(c.page), c.password) << c.page;
}

TEST_F(FtpParsersTest, UploadedFileListReadsTabColumns) {
  const TUploadFileList list(
      "2010-05-17 10:11:12\t5242880\tx\tabc123\tmy file.zip\textra\r\n"
      "2010-05-1\tbig\tx\tid2\tname2\n"
      "too\tfew\tcolumns\tonly\n"
      "\n"
      "2011-02-30\t77\t\tid3\tname3\r"
      "2012-12-31\t10\t\t\t\n");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(0).Id, "abc123");
  EXPECT_EQ(list.Items(0).Name, "my file.zip");
  EXPECT_EQ(list.Items(0).Size, 5242880);
  EXPECT_EQ(list.Items(0).Date, Day(2010, 5, 17));
  EXPECT_EQ(list.Items(1).Date, Day(2010, 5, 1));
  EXPECT_EQ(list.Items(1).Size, 0);
  EXPECT_EQ(list.Items(2).Date, TDateTime{});  // no such day
  EXPECT_EQ(list.Items(2).Size, 77);
  EXPECT_EQ(list.Items(3).Id, "");
  EXPECT_EQ(list.Items(3).Date, Day(2012, 12, 31));
}

TEST_F(FtpParsersTest, IsoDates) {
  EXPECT_EQ(ParseIsoDate("2010-02-30 10:00:00"), TDateTime{});
  EXPECT_EQ(ParseIsoDate("2009-12-31"), Day(2009, 12, 31));
  EXPECT_EQ(ParseIsoDate("2009-12-31 23:59:58"), Day(2009, 12, 31) + 23h + 59min + 58s);
  EXPECT_EQ(ParseIsoDate("2008-02-29 01:02:03"), Day(2008, 2, 29) + 1h + 2min + 3s);
  EXPECT_EQ(ParseIsoDate("1969-12-31"), TDateTime{});
  EXPECT_EQ(ParseIsoDate("2051-01-01"), TDateTime{});
  EXPECT_EQ(ParseIsoDate("2010-01-01 24:00:00"), TDateTime{});
  EXPECT_EQ(ParseIsoDate("2010-13-01"), TDateTime{});
  EXPECT_EQ(ParseIsoDate("20x0-01-01"), TDateTime{});
  EXPECT_EQ(ParseIsoDate(""), TDateTime{});
}

TEST_F(FtpParsersTest, AccountFileListRecords) {
  const auto list = ParseAcountFileList(
      "{ Files : { 11 : { id : 11, \"id_str\" : 'abc', dt_added : \"2010-01-02 03:04:05\","
      " filename_source : 'it''s.zip', file_password : \"\", size : 1048576, dt_expires : '2011-01-02',"
      " download_cnt : 7, unknown_field : 'x' },"
      " 12 : { id : 'x12', size : '12' } } }");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Key, 11);
  EXPECT_EQ(list[0]->IdStr, "abc");
  EXPECT_EQ(list[0]->Added, Day(2010, 1, 2) + 3h + 4min + 5s);
  EXPECT_EQ(list[0]->FileName, "it's.zip");
  EXPECT_EQ(list[0]->Password, "");
  EXPECT_EQ(list[0]->Size, 1048576);
  EXPECT_EQ(list[0]->Expires, Day(2011, 1, 2));
  EXPECT_EQ(list[0]->DownloadCount, 7);
  EXPECT_EQ(list[1]->Key, 0);  // not a number
  EXPECT_EQ(list[1]->Size, 12);
}

TEST_F(FtpParsersTest, AccountFileListStopsAtTheFirstBadValue) {
  struct Case {
    const char* text;
    std::size_t records;
  };
  const Case cases[] = {
      {"{Files:{1:{id:1},2:{id:true},3:{id:3}}}", 1u},
      {"{Files:{1:{id:1},2:{id:null}}}", 1u},
      {"{Files:{1:{id:1},2:{id:-5}}}", 1u},
      {"{Files:{1:{id:1},2:{id:2", 1u},         // an unfinished record is dropped
      {"{Files:{1:{id:1} 2:{id:2}}}", 1u},      // no comma between records
      {"{Files:{1:{id:1};2:{id:2}}}", 1u},      // records are separated by a comma only
      {"{Files:{1:{id:1}\",\"2:{id:2}}}", 1u},  // a quoted comma is a string, not a separator
      {"{Files:{1:{id:1\",\"size:2}}}", 0u},    // nor between pairs
      {"{Files:{1:{id:1'}'}}", 0u},             // nor is a quoted brace the end of a record
      {"{\"Files\":{1:{id:1}}}", 1u},
      {"{files:{1:{id:1}}}", 0u},  // names are case-sensitive
      {"[]", 0u},
      {"", 0u},
      {"{Files:{1:{name:'unclosed}}}", 0u},
      {"{Files:{x:{id:1}}}", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAcountFileList(c.text).size(), c.records) << c.text;
}

TEST_F(FtpParsersTest, AccountFolderList) {
  std::vector<TAcountFolder> folders{{"old", 1}};
  ParseAcountFolderList(
      "<a href=\"?s[id_file_folder]=12\"> [ My docs ] </a>\n"
      "<A HREF=\"?s[id_file_folder]=0\">[zero]</A>\n"
      "<a href=\"?s[id_file_folder]=7\">[Photos]</a><a href=\"?s[id_file_folder]=8\">[x\ny]</a>",
      folders);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].Name, "My docs");
  EXPECT_EQ(folders[0].Number, 12);
  EXPECT_EQ(folders[1].Name, "Photos");
  EXPECT_EQ(folders[1].Number, 7);
}

}  // namespace
}  // namespace qv
