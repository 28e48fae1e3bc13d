// The two link-list formats by themselves: CSV reading rules, the writers, and round trips through both.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/scrambler.h"
#include "ui/intake/link_list_format.h"

namespace qv {
namespace {

using Records = std::vector<TLinkRecord>;
using namespace std::string_literals;

struct TCsvCase {
  const char* name;
  std::string text;
  Records records;
  bool corrupted;
};

const std::vector<TCsvCase>& CsvCases() {
  static const std::vector<TCsvCase> cases = {
      {"header and rows", "ID,Referer,Comment\r\nabc,http://r/,note\r\nxyz,,\r\n",
       {{"abc", "http://r/", "note"}, {"xyz", "", ""}}, false},
      {"header Comment;ID: no referrer column", "Comment;ID\r\nhello;abc\r\n", {{"abc", "", "hello"}}, false},
      {"header found without regard to case", "comment,id\r\nc,abc\r\n", {{"abc", "", "c"}}, false},
      {"no header: columns 0, 1, 2", "abc;ref;c1\r\n", {{"abc", "ref", "c1"}}, false},
      {"doubled quote between letters", "ID,Referer,Comment\r\nabc,,\"a\"\"b\"\r\n", {{"abc", "", "a\"b"}}, false},
      {"quoted field across lines keeps CR LF", "abc,,\"one\r\ntwo\"\r\n", {{"abc", "", "one\r\ntwo"}}, false},
      {"quote inside a plain field is a character", "abc,,say \"hi\"\r\n", {{"abc", "", "say \"hi\""}}, false},
      {"end of file inside quotes ends the row", "abc,,\"open", {{"abc", "", "open"}}, false},
      {"last line without line end", "abc,r,c", {{"abc", "r", "c"}}, false},
      {"bare LF ends rows", "abc,r,c\nxyz,s,d\n", {{"abc", "r", "c"}, {"xyz", "s", "d"}}, false},
      {"empty line is a row without identifier", "abc\r\n\r\nxyz\r\n", {{"abc", "", ""}, {"", "", ""}, {"xyz", "", ""}},
       false},
      {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBFID,Referer,Comment\r\nabc,,caf\xC3\xA9\r\n",
       {{"abc", "", "caf\xC3\xA9"}}, false},
      {"CR without LF", "abc,,x\rxyz,,y\r\n", {}, true},
      {"CR at the very end", "abc,,x\r\nxyz,,y\r", {{"abc", "", "x"}}, true},
      {"control byte keeps earlier rows", "abc,,x\r\nx\x01yz,,y\r\n", {{"abc", "", "x"}}, true},
      {"zero byte is forbidden", std::string("abc\r\nx\0y\r\n", 10), {{"abc", "", ""}}, true},
      {"tab is allowed", "abc,,a\tb\r\n", {{"abc", "", "a\tb"}}, false},
      // Inside quotes every byte stands for itself.
      {"quoted field keeps a lone LF", "abc,,\"one\ntwo\"\r\n", {{"abc", "", "one\ntwo"}}, false},
      {"quoted field keeps a lone CR", "abc,,\"one\rtwo\"\r\n", {{"abc", "", "one\rtwo"}}, false},
      {"quoted field keeps control bytes", "abc,,\"x\x01\0y\"\r\nxyz\r\n"s, {{"abc", "", "x\x01\0y"s}, {"xyz", "", ""}},
       false},
      {"empty file", "", {}, false},
      // Fields beyond the three columns are read and dropped, all of them judged as any other.
      {"fields after the comment are dropped", "abc,r,c,d;e,,\r\nxyz\r\n", {{"abc", "r", "c"}, {"xyz", "", ""}}, false},
      {"quoted dropped field with separators and a line break", "abc,r,c,\"x,\r\ny\"\"z\";w\r\nxyz\r\n",
       {{"abc", "r", "c"}, {"xyz", "", ""}}, false},
      {"forbidden byte in a dropped field", "abc,,x\r\nd,e,f,g\x01h\r\nxyz\r\n", {{"abc", "", "x"}}, true},
      {"CR alone in a dropped field", "abc,,x,y\rz\r\n", {}, true},
      {"header columns far to the right", ",,,,ID,,Comment\r\n,,,,abc,,c,d\r\n", {{"abc", "", "c"}}, false},
      {"first row no header, quoted and long", "\"a,b\",c,d,e,f\r\nxyz\r\n", {{"a,b", "c", "d"}, {"xyz", "", ""}},
       false},
  };
  return cases;
}

TEST(CsvLinks, ReadingRules) {
  for (const auto& c : CsvCases()) {
    const TCsvLinks read = ParseCsvLinks(c.text);
    EXPECT_EQ(read.Records, c.records) << c.name;
    EXPECT_EQ(read.Corrupted, c.corrupted) << c.name;
  }
}

TEST(CsvLinks, Writing) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("a;b"), "\"a;b\"");
  // A quote alone would read back as the start of a quoted field.
  EXPECT_EQ(CsvField("\""), "\"\"\"\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Inside quotes every byte stands for itself: line breaks and control bytes go as they are.
  EXPECT_EQ(CsvField("one\ntwo"), "\"one\ntwo\"");
  EXPECT_EQ(CsvField("one\rtwo"), "\"one\rtwo\"");
  EXPECT_EQ(CsvField("a\x01z"), "\"a\x01z\"");
  EXPECT_EQ(CsvField("tab\tand 100%"), "tab\tand 100%");
  EXPECT_EQ(FormatCsvLinks({{"abc", "http://r/", "x,y"}}), "ID,Referer,Comment\r\nabc,http://r/,\"x,y\"\r\n");
}

// Fields as items get them from the dialogs, the hand-off and imported files: every one must come back
// exactly as it was written, in both formats.
const Records kAwkward = {
    {"abc", "http://page/?a=1&b=2", "plain"},
    {"s3.Xy9", "http://r/a b", "comma, semicolon; and \"quotes\""},
    {"def", "", "\"leading quote"},
    {"ghi", "http://r/%20x%25y", "two\r\nlines"},
    {"jkl", "", ""},
    {"mno", "http://r/", "caf\xC3\xA9 \xE2\x82\xAC  with  blanks "},
    {"pqr", "http://r/?q=a%20b&p=100%25", "100%"},
    {"stu", "http://r/?q=%", "%20 is a blank, %25 a percent"},
    {"vwx", " http://r/ lead and trail ", " "},
    {"yz1", "http://r/\"q\"", "only \"quotes\" here"},
    {"ab2", "http://r/a,b;c", "LF\nalone, CR\ralone, CR LF\r\nboth, LF CR\n\r"},
    {"cd3", "http://r/\x01\x1F", "control \x01 \x07 \x0B \x0C \x1B and zero \0 bytes"s},
    {"ef4", "http://r/\t", "\ttab\t"},
    {"%gh", "%", "%"},
    {"", "", "an empty identifier"},
    {"ij5", "", "\""},
    {"kl6", "http://r/\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\"\"\r\n\xE2\x82\xAC"},
};

TEST(LinkListFiles, BothFormatsRoundTripEveryField) {
  const TCsvLinks csv = ParseCsvLinks(FormatCsvLinks(kAwkward));
  EXPECT_FALSE(csv.Corrupted);
  EXPECT_EQ(csv.Records, kAwkward);
  EXPECT_EQ(ParseQvLinks(FormatQvLinks(kAwkward)), kAwkward);
  for (const auto& record : kAwkward) {
    EXPECT_EQ(ParseCsvLinks(FormatCsvLinks({record})).Records, Records{record}) << record.Comment;
    EXPECT_EQ(ParseQvLinks(FormatQvLinks({record})), Records{record}) << record.Comment;
  }
}

TEST(QvLinks, Format) {
  const std::string bytes = FormatQvLinks({{"abc", "http://r/", "a note"}});
  ASSERT_TRUE(HasQvLinkSignature(bytes));
  EXPECT_EQ(UnscrambleText(bytes.substr(7)), std::string("abc http://r/ a note\0", 21));
  // A record the plain form holds is written plainly, "%" and all.
  const std::string percent = FormatQvLinks({{"abc", "http://r/?q=a%20b&p=100%25", "50% off"}});
  EXPECT_EQ(UnscrambleText(percent.substr(7)), "abc http://r/?q=a%20b&p=100%25 50% off\0"s);
  // A blank in the referrer cannot shift the comment: that record is marked and escaped.
  const std::string shifted = FormatQvLinks({{"abc", "http://r/a b", "c 5%"}});
  EXPECT_EQ(UnscrambleText(shifted.substr(7)), "%abc http://r/a%20b c%205%25\0"s);
}

struct TQvCase {
  const char* name;
  std::string text;  // unscrambled
  Records records;
};

std::string QvFile(const std::string& text) { return std::string(kQvLinkSignature) + ScrambleText(text); }

const std::vector<TQvCase>& QvCases() {
  static const std::vector<TQvCase> cases = {
      {"records back to back", std::string("a r c\0b s d e\0", 14), {{"a", "r", "c"}, {"b", "s", "d e"}}},
      {"rest after the last zero byte is no record", std::string("a r c\0b s", 9), {{"a", "r", "c"}}},
      {"no zero byte adds nothing", "a r c", {}},
      {"short records start empty", std::string("a r c\0b\0", 8), {{"a", "r", "c"}, {"b", "", ""}}},
      {"foreign escapes stay", std::string("a http://r/%2F c\0", 17), {{"a", "http://r/%2F", "c"}}},
      // Files whose records were written plainly read exactly as written, escapes and all.
      {"plain records keep every %", "a http://r/?q=a%20b&p=100%25 100%25 sure\0"s,
       {{"a", "http://r/?q=a%20b&p=100%25", "100%25 sure"}}},
      {"marked record is unescaped", "%a http://r/a%20b%25 c%00d%2F\0"s,
       {{"a", "http://r/a b%", "c\0d%2F"s}}},
      {"marked short record", "%a%20b\0"s, {{"a b", "", ""}}},
      {"marked record, escapes cut short at the ends of fields", "%a%2 b% c%0\0"s, {{"a%2", "b%", "c%0"}}},
      {"marked record, escapes back to back", "%%25%2%%20%00 %%%25 x%20y z\0"s, {{"%%2% \0"s, "%%%", "x y z"}}},
  };
  return cases;
}

TEST(QvLinks, Reading) {
  for (const auto& c : QvCases()) EXPECT_EQ(ParseQvLinks(QvFile(c.text)), c.records) << c.name;
  EXPECT_TRUE(ParseQvLinks("VYQLIN").empty());
}

// A whole file read as an import reads it: a pause after every `slice` bytes.
struct TSlicedRead {
  Records records;
  bool corrupted = false;
  std::size_t widest = 0;  // the most bytes one slice read
  std::size_t slices = 0;
};

TSlicedRead ReadSliced(const std::string& bytes, TLinkListFormat format, std::size_t slice) {
  TSlicedRead read;
  TLinkListReader reader(bytes, format);
  TLinkRecord record;
  for (TReadStep step = TReadStep::Paused; step != TReadStep::End;) {
    // A reader that stopped getting on would never end.
    if (read.slices > bytes.size() + 1) {
      ADD_FAILURE() << "no end after " << read.slices << " slices of " << slice << " bytes";
      break;
    }
    const std::size_t from = reader.Position();
    reader.PauseAfter(slice);
    while ((step = reader.Next(record)) == TReadStep::Done) read.records.push_back(record);
    read.widest = std::max(read.widest, reader.Position() - from);
    ++read.slices;
  }
  read.corrupted = reader.Corrupted();
  return read;
}

// Wherever a pause falls (inside a quoted field, between the two quotes of "", between CR and LF,
// inside a UTF-8 character or an escape), the file gives the records it gives read whole, and a
// damaged one the same records before its fault.
TEST(LinkListReading, PausedAnywhereAFileReadsAsItDoesWhole) {
  auto eachSlice = [](const std::string& bytes, TLinkListFormat format, const Records& records, bool corrupted,
                      const std::string& name) {
    for (std::size_t slice = 1; slice <= bytes.size() + 1; ++slice) {
      const TSlicedRead read = ReadSliced(bytes, format, slice);
      EXPECT_EQ(read.records, records) << name << ", slices of " << slice;
      EXPECT_EQ(read.corrupted, corrupted) << name << ", slices of " << slice;
      EXPECT_LE(read.widest, std::max(slice, kLongestListCharacter)) << name << ", slices of " << slice;
    }
  };
  for (const auto& c : CsvCases()) eachSlice(c.text, TLinkListFormat::Csv, c.records, c.corrupted, c.name);
  for (const auto& c : QvCases()) eachSlice(QvFile(c.text), TLinkListFormat::Scrambled, c.records, false, c.name);
  eachSlice(FormatCsvLinks(kAwkward), TLinkListFormat::Csv, kAwkward, false, "awkward fields as CSV");
  eachSlice("\xEF\xBB\xBF" + FormatCsvLinks(kAwkward), TLinkListFormat::Csv, kAwkward, false,
            "awkward fields as CSV after a byte-order mark");
  eachSlice(FormatQvLinks(kAwkward), TLinkListFormat::Scrambled, kAwkward, false, "awkward fields as .qvlink");
}

// One record as long as the whole file (a row of commas, one quoted field...) is read a slice of its
// bytes at a time like any other part of the file, and reads as it does whole.
TEST(LinkListReading, NoSliceReadsMoreThanItsBytesInsideALongRecord) {
  constexpr std::size_t kLong = 20000;
  const std::string header = "ID,Referer,Comment\r\n";
  const std::string after = "\r\nAbc1,r,c\r\n";
  const TLinkRecord next = {"Abc1", "r", "c"};
  std::string lineBreaks, escapes;
  for (std::size_t i = 0; i < kLong; ++i) lineBreaks += "\r\n", escapes += "%25";
  struct Shape {
    const char* name;
    TLinkListFormat format;
    std::string bytes;
    Records records;
  };
  const Shape shapes[] = {
      {"a row of commas after the header", TLinkListFormat::Csv, header + std::string(kLong, ',') + after,
       {{"", "", ""}, next}},
      {"a row of commas as the first row", TLinkListFormat::Csv, std::string(kLong, ',') + after,
       {{"", "", ""}, next}},
      {"a row of separators in the comment's column", TLinkListFormat::Csv,
       header + "Xyz2,r," + std::string(kLong, ';') + after, {{"Xyz2", "r", ""}, next}},
      {"one quoted field", TLinkListFormat::Csv, '"' + std::string(kLong, 'a') + '"' + after,
       {{std::string(kLong, 'a'), "", ""}, next}},
      {"a quoted field of doubled quotes", TLinkListFormat::Csv,
       header + '"' + std::string(2 * kLong, '"') + '"' + after, {{std::string(kLong, '"'), "", ""}, next}},
      {"a quoted field of line breaks", TLinkListFormat::Csv, header + "Xyz2,,\"" + lineBreaks + '"' + after,
       {{"Xyz2", "", lineBreaks}, next}},
      {"one plain field", TLinkListFormat::Csv, header + std::string(kLong, 'a') + after,
       {{std::string(kLong, 'a'), "", ""}, next}},
      {"one escaped .qvlink record", TLinkListFormat::Scrambled, QvFile("%" + escapes + " r c\0Abc1 r c\0"s),
       {{std::string(kLong, '%'), "r", "c"}, next}},
      {"one plain .qvlink record", TLinkListFormat::Scrambled,
       QvFile("x r " + std::string(kLong, 'c') + "\0Abc1 r c\0"s), {{"x", "r", std::string(kLong, 'c')}, next}},
  };
  for (const Shape& shape : shapes) {
    for (const std::size_t slice : {std::size_t{3}, std::size_t{64}, std::size_t{4096}}) {
      const TSlicedRead read = ReadSliced(shape.bytes, shape.format, slice);
      EXPECT_LE(read.widest, slice) << shape.name << ", slices of " << slice;
      EXPECT_EQ(read.records, shape.records) << shape.name << ", slices of " << slice;
    }
  }
}

TEST(LinkListFiles, ExportFormatByExtension) {
  EXPECT_TRUE(IsCsvLinkFileName("/tmp/list.csv"));
  EXPECT_TRUE(IsCsvLinkFileName("/tmp/LIST.CsV"));
  EXPECT_FALSE(IsCsvLinkFileName("/tmp/list.qvlink"));
  EXPECT_FALSE(IsCsvLinkFileName("/tmp/list.csv.txt"));
  EXPECT_FALSE(IsCsvLinkFileName("/tmp.csv/list"));
}

}  // namespace
}  // namespace qv
