/*
 * Saves and loads the program's profile as one binary file. EncodeProfile lays out the header, the
 * two fixed fields, the download list (through the list-part callbacks) and then key/value pairs,
 * and WriteProfile replaces the file atomically through a temporary file. ReadProfile reads the
 * file whole, with size and ownership checks, and DecodeProfile walks the same layout, handing
 * each key to a TProfileReader that validates and applies values and collects problem texts.
 * TProfileReader::Finish must run after the keys, because the account is assembled from fields and
 * keys together. Files that were not read completely are copied or moved aside under ".damaged"
 * names before a later save can replace them.
 */
#include "engine/profile/profile_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/download/download_manager.h"
#include "engine/core/errors.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/core/text_file.h"
#include "engine/core/text_ops.h"
#include "engine/core/unique_fd.h"
#include "engine/log/log.h"
#include "engine/core/scrambler.h"
#include "engine/core/stream_string.h"
#include "engine/core/texts.h"
#include "platform/env.h"
#include "platform/secrets.h"

namespace qv {
namespace {

// Eight bytes at offset 0; a file whose first eight bytes differ is refused as not a profile.
constexpr char kMagic[8] = {'Q', 'v', 'P', 'r', 'o', 'f', 0, 0};
constexpr std::int32_t kVersion = 1;
// Magic (8) plus version (4) plus reserved word (4). The two 32-byte fields follow at offset 16,
// so the download list begins at byte 80.
constexpr std::size_t kHeaderSize = 16;
// Each fixed field is one length byte followed by up to kFieldText bytes of text, padded to the
// full size.
constexpr std::size_t kFieldSize = 32;
constexpr std::size_t kFieldText = 31;
// A profile holds settings, a queue and an upload list: far below this. A larger file is not read
// into memory; it is kept aside like a damaged one.
constexpr std::size_t kMaxProfileSize = 256u << 20;
// Upper bounds on values read back. A longer value is refused with a problem text, and its setting
// keeps the value it had.
constexpr std::size_t kMaxShortText = 64u << 10;
constexpr std::size_t kMaxListText = 16u << 20;
constexpr std::size_t kMaxSecret = 4096;
constexpr std::size_t kMaxPath = 4095;
constexpr std::size_t kMaxFileName = 255;

// Identifiers of the texts below with their built-in English form, used while the text table does not
// carry them.
std::string ProfileText(std::string_view id, std::string_view fallback, const FormatArgs& args = {}) {
  // Text returns its id unchanged (compared case-insensitively) when the table has no entry, and
  // that selects the fallback. Either form then goes through Format with args.
  std::string text = Text(id);
  bool unknown = EqualsNoCase(text, id);
  return Format(unknown ? fallback : std::string_view(text), args);
}

// ---- writing ----

void PutInt32(std::ostream& out, std::int32_t value) {
  // Little-endian whatever the host order: 1 becomes bytes 01 00 00 00, and -1 becomes FF FF FF
  // FF.
  auto u = static_cast<std::uint32_t>(value);
  char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                   static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
  out.write(bytes, 4);
}

void PutDouble(std::ostream& out, double value) {
  std::uint64_t u;
  // The raw IEEE bit pattern is written low byte first, so ReadFloat rebuilds the exact value.
  std::memcpy(&u, &value, sizeof u);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  out.write(bytes, 8);
}

// Cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // A byte of the form 10xxxxxx continues a sequence; stepping back over such bytes makes the cut
  // fall just before a lead byte. Example: with limit 31 and a two-byte character at bytes 30..31,
  // s[31] is a continuation byte, so n becomes 30.
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

void PutField(std::ostream& out, const std::string& text) {
  char field[kFieldSize];
  // The padding is spaces, not zeros; FieldText relies on the length byte and never looks at the
  // padding.
  std::memset(field, ' ', sizeof field);
  std::string cut = CutUtf8(text, kFieldText);
  // The length byte is 0..31 here. FieldText clamps it to 31 again on read, so a foreign value
  // above 31 cannot reach past the field.
  field[0] = static_cast<char>(cut.size());
  std::memcpy(field + 1, cut.data(), cut.size());
  out.write(field, sizeof field);
}

void PutText(std::ostream& out, std::string_view key, const std::string& value) {
  // Key and value are both stream strings, the form ReadValue expects for every key except
  // MaxDownloadSpeed.
  WriteStreamString(out, std::string(key));
  WriteStreamString(out, value);
}

void PutInteger(std::ostream& out, std::string_view key, std::int64_t value) {
  // 24 bytes hold the 20 characters of the longest int64 text, including its sign.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  PutText(out, key, std::string(digits, end));
}

// Written as "1" or "0"; Boolean reads back any nonzero integer as true.
void PutBoolean(std::ostream& out, std::string_view key, bool value) { PutText(out, key, value ? "1" : "0"); }

void PutProtected(std::ostream& out, std::string_view key, const std::string& value) {
  // Nothing to hide in an empty secret; an empty value reads back as empty.
  PutText(out, key, value.empty() ? std::string() : platform::ProtectData(value));
}

// Credentials are remembered only when a user name exists and the account is in one of these
// states or the user asked to keep them. EncodeProfile uses this both for the fixed user field and
// for the Account* keys.
bool CredentialsStored(const TLoginInfo& login) {
  if (login.UserName.empty()) return false;
  return login.State == asVexa || login.State == asFree || login.State == asLoggingIn || login.KeepCredentials;
}

// ---- reading ----

// False when the file ends inside the string or its length is impossible.
bool ReadString(std::istream& in, std::string& s) { return ReadStreamString(in, s); }

std::int32_t GetInt32(const char* p) {
  std::uint32_t u = 0;
  // Little-endian: starting from the highest byte, each step shifts in the next lower one, so
  // bytes 01 00 00 00 give 1.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<std::int32_t>(u);
}

// Reads the values of one file into the records, noting every value it had to refuse.
class TProfileReader {
 public:
  // Holds references only. The records, the upload text and the problem list must outlive the
  // reader, which writes into them directly as values are accepted.
  TProfileReader(TLoginInfo& login, TPreferences& prefs, std::string& upload, std::vector<std::string>& problems)
      : login_(login), p_(prefs), upload_(upload), problems_(problems) {}

  // False when the file ends inside the value.
  bool ReadValue(std::istream& in, const std::string& key, bool& known);
  // Called once after all values, even when the file was cut short, to build the account from the
  // fields and keys.
  void Finish();

 private:
  void Bad(std::string_view key) {
    problems_.push_back(ProfileText("SProfileBadValue", "the stored value of %s is not valid", {std::string(key)}));
  }
  void Unreadable(std::string_view key) {
    problems_.push_back(ProfileText("SProfileSecretUnreadable",
                                    "the stored %s cannot be decrypted with this user's key", {std::string(key)}));
  }
  // The range check is done on the 64-bit value before narrowing, so "4294967296" is refused
  // rather than wrapped. Returns false when refused, which lets callers assign fields of other
  // types only on success.
  bool Integer(std::string_view key, const std::string& text, std::int64_t min, std::int64_t max,
               std::int32_t& field) {
    auto v = ParseInteger<std::int64_t>(text);
    if (!v || *v < min || *v > max) return Bad(key), false;
    field = static_cast<std::int32_t>(*v);
    return true;
  }
  // Any integer counts: 0 is false and every other value is true. A non-number is refused, and the
  // field is left as it was.
  void Boolean(std::string_view key, const std::string& text, bool& field) {
    auto v = ParseInteger<std::int64_t>(text);
    if (!v) return Bad(key);
    field = *v != 0;
  }
  // Over-long text is refused whole, never cut, so the field keeps its value.
  void Short(std::string_view key, const std::string& text, std::string& field, std::size_t max = kMaxShortText) {
    if (text.size() > max) return Bad(key);
    field = text;
  }
  // An empty blob stands for an empty secret, matching PutProtected. nullopt means refused; the
  // caller then leaves its field unchanged.
  std::optional<std::string> Secret(std::string_view key, const std::string& blob) {
    if (blob.empty()) return std::string();
    auto plain = platform::UnprotectData(blob);
    if (!plain) return Unreadable(key), std::nullopt;
    if (plain->size() > kMaxSecret) return Bad(key), std::nullopt;
    return plain;
  }

  TLoginInfo& login_;
  TPreferences& p_;
  std::string& upload_;
  std::vector<std::string>& problems_;

 public:
  // Raw texts of the two fixed fields. Finish combines them with the optional keys, which stay
  // nullopt when the file lacks them.
  std::string fieldUserName;
  std::string fieldPassword;  // legacy: scrambled
  std::optional<std::string> keyUserName;
  std::optional<std::string> keyPassword;
};

bool ReadFloat(std::istream& in, double& value) {
  char bytes[8];
  if (!in.read(bytes, 8)) return false;
  std::uint64_t u = 0;
  // Mirrors PutDouble: eight bytes, low byte first, with the bit pattern copied into the double.
  for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[i]);
  std::memcpy(&value, &u, sizeof value);
  return true;
}

bool TProfileReader::ReadValue(std::istream& in, const std::string& key, bool& known) {
  known = true;
  // The only key whose value is not a stream string: it is eight raw bytes from PutDouble. Zero,
  // negative and NaN values are refused, but the bytes are consumed either way.
  if (key == "MaxDownloadSpeed") {
    double v = 0;
    if (!ReadFloat(in, v)) return false;
    if (std::isnan(v) || v <= 0) Bad(key); else p_.MaxDownloadSpeed = v;
    return true;
  }
  static const char* const kKeys[] = {
      "Folder", "ThreadPerFile", "MaxDownloadFiles", "SegmentSize", "UseProxy", "ProxyNode", "ProxyPort",
      "ProxyType", "ProxyUseAuthentification", "ProxyUser", "ProxyPassword", "ProxyPasswordProtected",
      "BigIcon", "MainForm.X1", "MainForm.Y1", "MainForm.X2", "MainForm.Y2", "Indicator.Visible",
      "Indicator.AlphaBlend", "Indicator.X", "Indicator.Y", "ClipboardMonitor.Behavior",
      "ClipboardMonitor.AddOneLink", "Language", "UrlListColumns", "FileListColumns", "FirstTime", "FailCount",
      "Scheduler", "ExtendedAddMode", "NoMessageInTray", "FtpPassword", "UploadManager", "FtpThreads",
      "FtpForbiddenServers", "FtpRandomServerSelect", "FtpUseForbidden", "FtpSpeed", "FtpSafeMode",
      "AccountUserName", "AccountPassword"};
  known = false;
  // A key missing from the list sets known to false and returns at once, consuming no value bytes.
  for (const char* k : kKeys) known = known || key == k;
  if (!known) return true;

  std::string v;
  // From here on every value is a stream string; failing to read one means the file ends inside
  // it.
  if (!ReadString(in, v)) return false;
  // Bounds for fields that take any 32-bit value.
  constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

  if (key == "Folder") {
    // Refused when empty, longer than kMaxPath, or holding a NUL byte, at which a C path would be
    // cut.
    if (v.empty() || v.size() > kMaxPath || v.find('\0') != std::string::npos) Bad(key); else p_.Folder = v;
  } else if (key == "ThreadPerFile") {
    Integer(key, v, MinThreadPerFile, MaxThreadPerFile, p_.ThreadPerFile);
  } else if (key == "MaxDownloadFiles") {
    Integer(key, v, MinMaxDownloadFiles, MaxMaxDownloadFiles, p_.MaxDownloadFiles);
  } else if (key == "SegmentSize") {
    Integer(key, v, MinSegmentSize, MaxSegmentSize, p_.SegmentSize);
  } else if (key == "UseProxy") {
    Boolean(key, v, p_.Proxy.Enabled);
  } else if (key == "ProxyNode") {
    Short(key, v, p_.Proxy.Host, kMaxFileName);
  } else if (key == "ProxyPort") {
    // 0 is the setting's default (no port given: libcurl takes the proxy's usual one). Accepting it
    // here lets a port that was refused once, and so saved as its default, load cleanly next time.
    std::int32_t port = 0;
    if (Integer(key, v, 0, MaxProxyPort, port)) p_.Proxy.Port = port;
  } else if (key == "ProxyType") {
    std::int32_t type = 0;
    if (Integer(key, v, kMin32, kMax32, type)) {
      // The value is kept only when the ProxyTypes entry chosen by ProxyTypeIndex carries that
      // same value, so a number without its own entry is refused.
      if (ProxyTypes[ProxyTypeIndex(type)].Value != type) Bad(key); else p_.Proxy.ProxyType = type;
    }
  } else if (key == "ProxyUseAuthentification") {
    Boolean(key, v, p_.Proxy.UseAuthentication);
  } else if (key == "ProxyUser") {
    Short(key, v, p_.Proxy.User, kMaxSecret);
  } else if (key == "ProxyPassword") {  // older files: scrambled
    if (v.size() > kMaxSecret) Bad(key); else p_.Proxy.Password = UnscrambleText(v);
  } else if (key == "ProxyPasswordProtected") {
    // When a file holds both this key and the legacy ProxyPassword, whichever comes later sets the
    // password.
    if (auto s = Secret(key, v)) p_.Proxy.Password = *s;
  } else if (key == "BigIcon") {
    Boolean(key, v, p_.BigIcon);
  } else if (key == "MainForm.X1") {
    Integer(key, v, kMin32, kMax32, p_.MainForm.X1);
  } else if (key == "MainForm.Y1") {
    Integer(key, v, kMin32, kMax32, p_.MainForm.Y1);
  } else if (key == "MainForm.X2") {
    Integer(key, v, kMin32, kMax32, p_.MainForm.X2);
  } else if (key == "MainForm.Y2") {
    Integer(key, v, kMin32, kMax32, p_.MainForm.Y2);
  } else if (key == "Indicator.Visible") {
    Boolean(key, v, p_.Indicator.Visible);
  } else if (key == "Indicator.AlphaBlend") {
    Integer(key, v, 0, 255, p_.Indicator.AlphaBlend);
  } else if (key == "Indicator.X") {
    Integer(key, v, kMin32, kMax32, p_.Indicator.X);
  } else if (key == "Indicator.Y") {
    Integer(key, v, kMin32, kMax32, p_.Indicator.Y);
  } else if (key == "ClipboardMonitor.Behavior") {
    std::int32_t behavior = 0;
    // The range 0..2 is checked before narrowing into the one-byte field.
    if (Integer(key, v, 0, 2, behavior)) p_.ClipboardMonitor.Behavior = static_cast<std::uint8_t>(behavior);
  } else if (key == "ClipboardMonitor.AddOneLink") {
    Boolean(key, v, p_.ClipboardMonitor.AddOneLink);
  } else if (key == "Language") {
    // A file name inside the "lang" folder: never a path that leads elsewhere.
    if (v.size() > kMaxFileName || v.find('/') != std::string::npos || v.find('\0') != std::string::npos ||
        v == "." || v == "..")
      Bad(key);
    else
      p_.Language = v;
  } else if (key == "UrlListColumns") {
    Short(key, v, p_.UrlListColumns);
  } else if (key == "FileListColumns") {
    Short(key, v, p_.FileListColumns);
  } else if (key == "FirstTime") {
    Boolean(key, v, p_.FirstTime);
  } else if (key == "FailCount") {
    // A negative count is refused.
    Integer(key, v, 0, kMax32, p_.FailCount);
  } else if (key == "Scheduler") {
    Short(key, v, p_.Scheduler, kMaxFileName);
  } else if (key == "ExtendedAddMode") {
    Boolean(key, v, p_.ExtendedAddMode);
  } else if (key == "NoMessageInTray") {
    Boolean(key, v, p_.NoMessageInTray);
  } else if (key == "FtpPassword") {
    if (auto s = Secret(key, v)) p_.FtpPassword = *s;
  } else if (key == "UploadManager") {
    // Taken whole, with no size check of its own; only kMaxProfileSize bounds it.
    upload_ = std::move(v);
  } else if (key == "FtpThreads") {
    Integer(key, v, MinFtpThreads, MaxFtpThreads, p_.FtpThreads);
  } else if (key == "FtpForbiddenServers") {
    Short(key, v, p_.FtpForbiddenServers, kMaxListText);
  } else if (key == "FtpRandomServerSelect") {
    Boolean(key, v, p_.FtpRandomServerSelect);
  } else if (key == "FtpUseForbidden") {
    Boolean(key, v, p_.FtpUseForbidden);
  } else if (key == "FtpSpeed") {
    Short(key, v, p_.FtpSpeed, kMaxListText);
  } else if (key == "FtpSafeMode") {
    Boolean(key, v, p_.FtpSafeMode);
  } else if (key == "AccountUserName") {
    // Kept for Finish, which uses it only if it extends the fixed user-name field.
    if (v.size() > kMaxSecret) Bad(key); else keyUserName = v;
  } else if (key == "AccountPassword") {
    // Kept for Finish, where it takes precedence over the scrambled password field.
    if (auto s = Secret(key, v)) keyPassword = *s;
  }
  return true;
}

// The account comes from the two fixed fields, completed by the keys a save adds: the full user name
// (the field holds 31 bytes) and the protected password (the field of older files held it scrambled).
void TProfileReader::Finish() {
  // Cleared first, so a file without a user name never leaves behind an account from before the
  // load.
  login_.UserName.clear();
  login_.Password.clear();
  if (fieldUserName.empty()) return;
  login_.UserName = fieldUserName;
  // The field holds at most 31 bytes, while the key holds the whole name. Example: a 40-byte name
  // is stored as its first 31 bytes in the field plus the full key; the prefix check confirms they
  // belong together before the longer one is used.
  if (keyUserName && keyUserName->starts_with(fieldUserName)) login_.UserName = *keyUserName;
  // A protected AccountPassword key wins; only without it does the password come from unscrambling
  // the fixed field, which older files filled.
  login_.Password = keyPassword ? *keyPassword : UnscrambleText(fieldPassword);
  // Follows whether a password came out, so the next save writes AccountPassword only then.
  login_.SavePassword = !login_.Password.empty();
}

std::string FieldText(const char* field) {
  // The first byte is the length, clamped to 31: a length byte of 200 still yields 31 bytes and
  // never reads past the 32-byte field.
  std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(field[0]), kFieldText);
  return std::string(field + 1, length);
}

// ---- files ----

[[noreturn]] void ThrowSaveError(const std::string& path, int error) {
  // The message names the path and the system's text for the error number.
  throw EInOutError(error, ProfileText("SProfileSaveFailed", "Can not save the profile file %s: %s",
                                       {path, SysErrorText(error)}));
}

// Temporary file in the same folder, flushed, renamed over the target, folder flushed.
void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  // mkostemp replaces the six X's in place with a unique suffix, which is why temp must be
  // writable. Creating it in the same folder keeps the rename within one file system.
  std::string temp = path + ".tmp-XXXXXX";
  TUniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (fd.Get() < 0) ThrowSaveError(path, errno);
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    ThrowSaveError(path, error);
  };
  if (!WriteAll(fd.Get(), bytes)) fail(errno);
  // The data reaches disk before the rename makes it visible under the real name; in the other
  // order a crash could leave an empty profile.
  if (::fsync(fd.Get()) != 0) fail(errno);
  // Release hands the descriptor out so TUniqueFd does not close it again. A close error counts as
  // a failed write.
  if (::close(fd.Release()) != 0) fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  // Flushing the folder makes the rename itself durable. A failure to open the folder is not
  // reported, since the file is already in place.
  TUniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

// Copies the bytes of a file that could not be read completely to the first free "<path>.damaged"
// name; never replaces an earlier copy.
std::string KeepAside(const std::string& path, std::string_view bytes) {
  // Names tried are <path>.damaged, then .damaged-2 up to .damaged-100. When all are taken,
  // nothing is kept and the result is empty.
  for (int i = 1; i <= 100; ++i) {
    std::string name = path + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
    // O_EXCL makes creation fail with EEXIST on a taken name, so no earlier copy is overwritten;
    // any other error ends the search with an empty result.
    TUniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    // A partial copy is removed rather than left under a .damaged name.
    if (!WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0) {
      ::unlink(name.c_str());
      return {};
    }
    return name;
  }
  return {};
}

// A file that cannot even be read is moved aside instead (a hard link never replaces an existing
// name), so that the next save does not replace it.
std::string MoveAside(const std::string& path) {
  for (int i = 1; i <= 100; ++i) {
    std::string name = path + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
    // link fails with EEXIST on a taken name, so the original name is unlinked only once the new
    // name refers to the same file; no bytes are copied.
    if (::link(path.c_str(), name.c_str()) == 0) {
      ::unlink(path.c_str());
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

enum class TFileRead { Missing, Read, Failed };

// A file that is not plainly the user's own raises std::runtime_error, untouched.
TFileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string& problem) {
  TUniqueFd fd(platform::OpenOwnFile(path, O_RDONLY));
  if (fd.Get() < 0) {
    // A missing file means a first start, not a problem.
    if (errno == ENOENT) return TFileRead::Missing;
    problem = SysErrorText(errno);
    return TFileRead::Failed;
  }
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0) {
    problem = SysErrorText(errno);
    return TFileRead::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory or other non-regular file is refused; EISDIR only supplies the error text.
    problem = SysErrorText(EISDIR);
    return TFileRead::Failed;
  }
  // Checked on the stat size before anything is allocated, so an oversized file is never read into
  // memory.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxProfileSize) {
    problem = ProfileText("SProfileTooLarge", "the file is larger than %d MB", {int(kMaxProfileSize >> 20)});
    return TFileRead::Failed;
  }
  // At most st_size bytes are read. If the file grew after fstat, the rest is ignored; if it
  // shrank, the loop ends early and resize drops the unused tail.
  bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = SysErrorText(errno);
      return TFileRead::Failed;
    }
    if (n == 0) break;  // shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return TFileRead::Read;
}

std::string CutShort(std::size_t at) {
  return ProfileText("SProfileCutShort", "the file ends inside a value at byte %d", {static_cast<std::int64_t>(at)});
}

}  // namespace

std::string ProfilePath() { return platform::DataDir() + "/qv-manager.profile"; }

// Only OpenOwnFile's checks matter here; the O_PATH descriptor is closed again when the statement
// ends.
void CheckProfileFile() { TUniqueFd fd(platform::OpenOwnFile(ProfilePath(), O_PATH)); }

std::string TProfileLoadReport::Message(const std::string& path) const {
  using O = TOutcome;
  // There is nothing to tell after a first start or a complete read.
  if (Outcome == O::NoFile || Outcome == O::Read) return {};
  std::string problems;
  // The problems are joined with "; " into one list for the message.
  for (const auto& p : Problems) problems += (problems.empty() ? "" : "; ") + p;
  // Damaged means some settings were taken. NotAProfile and NewerVersion share the second text
  // because nothing was taken.
  std::string text = Outcome == O::Damaged
                         ? ProfileText("SProfileDamaged",
                                       "The profile file %s could not be read completely (%s). The settings it "
                                       "could not give keep their defaults.",
                                       {path, problems})
                         : ProfileText("SProfileNotRead",
                                       "The profile file %s was not read (%s). The program starts with its "
                                       "default settings.",
                                       {path, problems});
  if (!KeptAs.empty())
    text += " " + ProfileText("SProfileKeptAs", "A copy of the file was kept as %s.", {KeptAs});
  return text;
}

TProfileListPart ListPartOf(TDownloadManager& manager) {
  // The lambdas keep a reference to manager, which must outlive the returned part.
  return {[&manager](std::ostream& out) { manager.SaveList(out); },
          [&manager](std::istream& in) { return manager.LoadList(in); },
          [&manager] { return manager.LoadRepairs; }};
}

std::string EncodeProfile(const TLoginInfo& login, const TPreferences& p, const TProfileListPart& list,
                          const std::string& uploadListText) {
  // Layout order: magic, version, reserved word, two fixed fields, list, then key/value pairs,
  // matching DecodeProfile step by step.
  std::ostringstream out(std::ios::binary);
  out.write(kMagic, sizeof kMagic);
  PutInt32(out, kVersion);
  // The reserved word is always zero; DecodeProfile does not look at it.
  PutInt32(out, 0);

  // A user who is not logged in is not remembered. The password never goes into its fixed field any
  // more: it is stored protected under "AccountPassword" below.
  bool credentials = CredentialsStored(login);
  PutField(out, credentials ? login.UserName : std::string());
  // The password field is always written empty: 32 bytes with a length of 0.
  PutField(out, std::string());

  // Without a Save callback an empty stream string goes where the list belongs, the form
  // DecodeProfile's own list reader expects.
  if (list.Save) list.Save(out);
  else WriteStreamString(out, std::string());

  PutText(out, "Folder", p.Folder);
  PutInteger(out, "ThreadPerFile", p.ThreadPerFile);
  PutInteger(out, "MaxDownloadFiles", p.MaxDownloadFiles);
  PutInteger(out, "SegmentSize", p.SegmentSize);
  // The key is a stream string but the value is a raw eight-byte double, the one exception
  // ReadValue checks first.
  WriteStreamString(out, "MaxDownloadSpeed");
  PutDouble(out, p.MaxDownloadSpeed);
  PutBoolean(out, "UseProxy", p.Proxy.Enabled);
  // Proxy details are written only while the proxy is on; on load, absent keys leave the record's
  // values unchanged.
  if (p.Proxy.Enabled) {
    PutText(out, "ProxyNode", p.Proxy.Host);
    PutInteger(out, "ProxyPort", p.Proxy.Port);
    PutInteger(out, "ProxyType", p.Proxy.ProxyType);
    PutBoolean(out, "ProxyUseAuthentification", p.Proxy.UseAuthentication);
    if (p.Proxy.UseAuthentication) {
      PutText(out, "ProxyUser", p.Proxy.User);
      PutProtected(out, "ProxyPasswordProtected", p.Proxy.Password);
    }
  }
  PutBoolean(out, "BigIcon", p.BigIcon);
  PutInteger(out, "MainForm.X1", p.MainForm.X1);
  PutInteger(out, "MainForm.Y1", p.MainForm.Y1);
  PutInteger(out, "MainForm.X2", p.MainForm.X2);
  PutInteger(out, "MainForm.Y2", p.MainForm.Y2);
  PutBoolean(out, "Indicator.Visible", p.Indicator.Visible);
  PutInteger(out, "Indicator.AlphaBlend", p.Indicator.AlphaBlend);
  PutInteger(out, "Indicator.X", p.Indicator.X);
  PutInteger(out, "Indicator.Y", p.Indicator.Y);
  PutInteger(out, "ClipboardMonitor.Behavior", p.ClipboardMonitor.Behavior);
  PutBoolean(out, "ClipboardMonitor.AddOneLink", p.ClipboardMonitor.AddOneLink);
  PutText(out, "Language", p.Language);
  PutText(out, "UrlListColumns", p.UrlListColumns);
  PutText(out, "FileListColumns", p.FileListColumns);
  PutBoolean(out, "FirstTime", false);  // the first save ends the first start
  PutInteger(out, "FailCount", p.FailCount);
  PutText(out, "Scheduler", p.Scheduler);
  PutBoolean(out, "ExtendedAddMode", p.ExtendedAddMode);
  PutBoolean(out, "NoMessageInTray", p.NoMessageInTray);
  PutProtected(out, "FtpPassword", p.FtpPassword);
  // The upload list goes in as one text value, handed back to the caller as uploadListText on
  // load.
  PutText(out, "UploadManager", uploadListText);
  PutInteger(out, "FtpThreads", p.FtpThreads);
  PutText(out, "FtpForbiddenServers", p.FtpForbiddenServers);
  PutBoolean(out, "FtpRandomServerSelect", p.FtpRandomServerSelect);
  PutBoolean(out, "FtpUseForbidden", p.FtpUseForbidden);
  PutText(out, "FtpSpeed", p.FtpSpeed);
  PutBoolean(out, "FtpSafeMode", p.FtpSafeMode);
  // Account keys are written only for remembered credentials, and the password only when the user
  // chose to save it.
  if (credentials) {
    PutText(out, "AccountUserName", login.UserName);
    if (login.SavePassword) PutProtected(out, "AccountPassword", login.Password);
  }
  // Moving the string out of the stream avoids copying the whole buffer.
  return std::move(out).str();
}

void WriteProfile(const std::string& path, const TLoginInfo& login, const TPreferences& p,
                  const TProfileListPart& list, const std::string& uploadListText) {
  // The whole file is made in memory first: a failure while collecting it touches nothing on disk.
  WriteFileAtomically(path, EncodeProfile(login, p, list, uploadListText));
}

TProfileLoadReport ReadProfile(const std::string& path, TLoginInfo& login, TPreferences& p,
                               const TProfileListPart& list, std::string& uploadListText) {
  using O = TProfileLoadReport::TOutcome;
  TProfileLoadReport report;
  // Cleared first, so a refused or missing file leaves no earlier text behind.
  uploadListText.clear();

  std::string bytes, problem;
  switch (ReadWholeFile(path, bytes, problem)) {
    case TFileRead::Missing:
      report.Outcome = O::NoFile;
      return report;
    case TFileRead::Failed:
      // A file that could not be opened, checked or read in full is moved aside as a whole, since
      // no bytes are at hand to copy.
      report.Outcome = O::NotAProfile;
      report.Problems.push_back(problem);
      report.KeptAs = MoveAside(path);
      return report;
    case TFileRead::Read:
      break;
  }
  // DecodeProfile fills the records as it goes. On any outcome other than Read, the original bytes
  // are copied aside while the file stays in place for the next save to replace.
  report = DecodeProfile(bytes, login, p, list, uploadListText);
  if (report.Outcome != O::Read) report.KeptAs = KeepAside(path, bytes);
  return report;
}

TProfileLoadReport DecodeProfile(std::string_view bytes, TLoginInfo& login, TPreferences& p,
                                 const TProfileListPart& list, std::string& uploadListText) {
  using O = TProfileLoadReport::TOutcome;
  TProfileLoadReport report;
  uploadListText.clear();
  // Sets the outcome and returns the report. It serves the success path too, where the outcome
  // follows from whether any problems were noted.
  auto refused = [&](O outcome) {
    report.Outcome = outcome;
    return report;
  };

  // The order of checks decides the outcome: a wrong magic is NotAProfile, a header cut inside its
  // 16 bytes is Damaged, and a larger version is NewerVersion. None of these touch the login or
  // preference records.
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    report.Problems.push_back(ProfileText("SProfileNoMagic", "it is not a profile file"));
    return refused(O::NotAProfile);
  }
  if (bytes.size() < kHeaderSize) {
    report.Problems.push_back(CutShort(bytes.size()));
    return refused(O::Damaged);
  }
  // Compared as unsigned, so a negative number counts as newer: bytes FF FF FF FF give 4294967295,
  // which is above 1.
  auto version = static_cast<std::uint32_t>(GetInt32(bytes.data() + 8));
  if (version > static_cast<std::uint32_t>(kVersion)) {
    report.Problems.push_back(
        ProfileText("SProfileNewer", "it was written by a newer version (%d)", {static_cast<std::int64_t>(version)}));
    return refused(O::NewerVersion);
  }

  TProfileReader reader(login, p, uploadListText, report.Problems);
  bool cut = false;
  std::size_t cutAt = 0;
  // A file ending inside the two fields is cut at its own size; Finish still runs afterwards and
  // clears the account.
  if (bytes.size() < kHeaderSize + 2 * kFieldSize) {
    cut = true;
    cutAt = bytes.size();
  } else {
    reader.fieldUserName = FieldText(bytes.data() + kHeaderSize);
    reader.fieldPassword = FieldText(bytes.data() + kHeaderSize + kFieldSize);
  }

  if (!cut) {
    // The stream sees only the bytes after the fixed fields; position adds that 80-byte offset
    // back so problems report offsets in the file.
    std::istringstream in(std::string(bytes.substr(kHeaderSize + 2 * kFieldSize)), std::ios::binary);
    auto position = [&]() -> std::size_t {
      auto at = in.tellg();
      // tellg returns -1 once the stream has failed, and the end of the data is reported then.
      return kHeaderSize + 2 * kFieldSize + (at < 0 ? in.str().size() : static_cast<std::size_t>(at));
    };
    // Without a Load callback, the list must be the empty stream string that EncodeProfile writes
    // in that case.
    bool listRead = list.Load ? list.Load(in) : [&] {
      std::string end;
      return ReadString(in, end) && end.empty();
    }();
    // Repairs are reported even when the list load itself fails.
    if (list.Repairs)
      for (auto& repair : list.Repairs()) report.Problems.push_back(std::move(repair));
    // After a damaged list the key/value part is not read, because its start is unknown, so all
    // its settings keep their values.
    if (!listRead || !in) {
      in.clear();
      report.Problems.push_back(ProfileText("SProfileListDamaged", "the download list is damaged"));
    } else {
      // Set before the keys are read, so a file without a Scheduler key yields this value instead
      // of the record's earlier one.
      p.Scheduler = "0,0,0";
      while (in.peek() != std::char_traits<char>::eof()) {
        // Offset of the key about to be read, reported if the pair turns out to be cut.
        std::size_t at = position();
        std::string key;
        bool known = false;
        // A false result from ReadString or ReadValue means the stream ended inside the key or
        // value; every pair before it is already applied.
        if (!ReadString(in, key) || !reader.ReadValue(in, key, known)) {
          cut = true;
          cutAt = at;
          break;
        }
      }
    }
  }
  if (cut) report.Problems.push_back(CutShort(cutAt));
  // Runs on every path that got past the header checks, so the login record always reflects this
  // file.
  reader.Finish();

  // Read only when nothing at all was noted, including list repairs and refused values.
  return refused(report.Problems.empty() ? O::Read : O::Damaged);
}

void LoadPreferences(TLoginInfo& login, TPreferences& p, TDownloadManager& manager, std::string& uploadListText) {
  Log(LOG_OPTION, "", "Load preferences!");
  std::string path = ProfilePath();
  // The list part reads the queue straight into manager.
  TProfileLoadReport report = ReadProfile(path, login, p, ListPartOf(manager), uploadListText);
  std::string message = report.Message(path);
  if (!message.empty()) {
    Log(LOG_OPTION, "", message);
    // Thrown only after all readable values are in the records, so a caller that catches it can go
    // on with them.
    throw EVyqError(message);
  }
}

void SavePreferences(const TLoginInfo& login, const TPreferences& p, const TDownloadManager& manager,
                     const std::string& uploadListText) {
  Log(LOG_OPTION, "", "Save preferences!");
  // Only Save is given, since writing needs neither Load nor Repairs.
  TProfileListPart list{[&manager](std::ostream& out) { manager.SaveList(out); }, {}};
  WriteProfile(ProfilePath(), login, p, list, uploadListText);
}

}  // namespace qv
