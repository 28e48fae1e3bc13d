// The INI reader, the language files and the code pages they name: any bytes give well-formed UTF-8
// texts (every ill-formed sequence a U+FFFD, whatever the code page), a translated text keeps its
// default's placeholders, and the checked formatter takes any text a file gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/core/codepage.h"
#include "engine/core/format.h"
#include "engine/core/ini_file.h"
#include "engine/core/language_file.h"
#include "engine/core/texts.h"

namespace {

void WellFormed(std::string_view text) {
  if (qv::ToValidUtf8(text) != text) std::abort();
}

void WellFormed(const qv::TIniFile& ini) {
  for (const auto& section : ini.Sections()) {
    WellFormed(section);
    for (const auto& key : ini.Keys(section)) {
      WellFormed(key);
      WellFormed(ini.ReadString(section, key));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The file's own code-page field, a byte-order mark, or UTF-8.
  const qv::TIniLoadResult loaded = qv::DecodeIniBytes(bytes);
  WellFormed(loaded.ini);
  // The same bytes in a code page of each kind (8-bit, multi-byte, 16-bit, stateful, UTF-8), one per
  // input: opening a converter loads a module, which would cost more than all the rest.
  constexpr int kCodepages[] = {qv::kCodepageUtf8, 1251, 936, 1200, 50220};
  WellFormed(qv::DecodeCodepage(bytes, kCodepages[size % std::size(kCodepages)]).text);

  // The whole language file, read from disk as the program reads it.
  static const int fd = memfd_create("lang", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const qv::TLanguageFile file = qv::ReadLanguageFile("/proc/self/fd/" + std::to_string(fd));
  WellFormed(file.Name);
  const auto defaults = qv::DefaultTexts();
  for (const auto& [id, text] : *file.Texts) {
    WellFormed(text);
    const auto def = defaults->find(id);
    if (def == defaults->end() || !qv::SamePlaceholders(def->second, text)) std::abort();
    qv::Format(text, {std::string("text"), 42, 2.5});
    qv::Format(text, {});
  }
  for (const auto& [key, text] : *file.FormTexts) WellFormed(text);
  return 0;
}
