// A password planted in a log line, in one of the forms a line may carry one in, with any text before and
// after it on the line. Whatever the password holds besides what its form cannot hold as it stands (a line
// break, "&" or ";" ending a pair, "/", "?", "#", "@" or a control byte in an address, ...): no piece of it
// is left in the masked line. The password is "Zq" + what the input gives + "Xj"; an input whose surroundings hold
// either mark is skipped, as the surroundings may hold anything else.
//
// Input: one byte choosing the form, the password's middle (a length byte, then its bytes), the text in
// front (the same), the text behind (the rest).
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/log/mask_secrets.h"
#include "fuzz/fuzz_input.h"

namespace {

struct TForm {
  std::string_view Text;  // "{}" stands for the password
  std::string_view Drop;  // what the form cannot hold as it stands
  char Quote = 0;         // a JSON string's quote, escaped in the password with the backslash
  bool Address = false;   // an address, which a control byte other than a tab ends
};

// Every form drops a line break, the mask and the marks.
const TForm kForms[] = {
    {"password={}", "&;"},
    {"go=1&login=vexa&password={}&x=1", "&;"},
    {"password = {}", "&;"},
    {"{\"login\":\"vexa\",\"password\":\"{}\"}", "", '"'},
    {"{'login': 'vexa', 'password': '{}'}", "", '\''},
    {"<password>{}</password>", "<"},
    {"PASSWORD%3D{}", "&;%"},
    {"data=login%3Dvexa%26password%3D{}%26x%3D1", "&;%"},
    {"\tPASS {}", ""},
    {"http://vexa:{}@forum.example/files/abc", "/?#@\\", 0, true},
    {"ftp://vexa:{}@forum.example", "/?#@\\", 0, true},
    {" vexa:{}@forum.example/files/abc", "/?#@\\ \x7F", 0, true},
    {"Set-Cookie: sid=abc; password={}; Path=/", "&;"},
};

bool HoldsMark(std::string_view text) {
  return text.find("Zq") != std::string_view::npos || text.find("Xj") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::TFuzzInput in(data, size);
  const TForm& form = kForms[in.Byte() % std::size(kForms)];
  const std::string middle = in.Text();
  const std::string before = in.Text();
  const std::string after = in.Rest();
  if (HoldsMark(before) || HoldsMark(after)) return 0;

  std::string password = "Zq";
  for (const char c : middle) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '*' || c == 'Z' || c == 'X' || form.Drop.find(c) != std::string_view::npos ||
        (form.Address && u < 0x20 && c != '\t'))
      continue;
    if (form.Quote && (c == form.Quote || c == '\\')) password += '\\';
    password += c;
  }
  password += "Xj";
  std::string line(form.Text);
  line.replace(line.find("{}"), 2, password);

  const std::string masked = qv::MaskSecrets(before + line + after);
  if (HoldsMark(masked)) std::abort();
  return 0;
}
