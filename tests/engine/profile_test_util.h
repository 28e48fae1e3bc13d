// Helpers shared by the profile tests: a settings record with every field away from its default, a
// key-by-key view of the record, and an independent walk over a profile's key/value pairs.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/profile/preferences.h"

namespace qvtest {

// Uses the same SetDefaultPreferences call the tests use before reading, with a login record that
// is then thrown away.
inline qv::TPreferences DefaultPreferences() {
  qv::TPreferences p;
  qv::TLoginInfo login;
  qv::SetDefaultPreferences(p, login);
  return p;
}

// Every field differs from its default (and from the zero a missing value would give).
inline qv::TPreferences NonDefaultPreferences() {
  qv::TPreferences p;
  // A non-ASCII character in the path checks that strings are stored byte for byte.
  p.Folder = "/srv/downloads/Quarvel ü";
  p.ThreadPerFile = 7;
  p.MaxDownloadFiles = 5;
  p.SegmentSize = 65536;
  p.Proxy.Enabled = true;
  p.Proxy.Host = "proxy.example.test";
  p.Proxy.Port = 3128;
  p.Proxy.ProxyType = 5;
  p.Proxy.UseAuthentication = true;
  p.Proxy.User = "proxy-user";
  p.Proxy.Password = "proxy-secret-7f3a";
  p.MaxDownloadSpeed = 123456.75;
  p.Indicator.Visible = false;
  p.Indicator.AlphaBlend = 200;
  // Negative coordinates check that signed values survive the trip.
  p.Indicator.X = -300;
  p.Indicator.Y = 1234;
  p.BigIcon = false;
  // Filled in X1, Y1, X2, Y2 order, the same order the keys name.
  p.MainForm = {-10, 20, 1300, 900};
  p.ClipboardMonitor.Behavior = 1;
  p.ClipboardMonitor.AddOneLink = false;
  p.Language = "russian.lang";
  p.UrlListColumns = "0,120,1;1,80,1";
  p.FileListColumns = "2,60,0";
  p.FirstTime = false;
  p.FailCount = 4;
  p.Scheduler = "1,480,1320";
  p.ExtendedAddMode = true;
  p.NoMessageInTray = true;
  p.FtpPassword = "ftp-secret-91c2";
  p.FtpThreads = 4;
  p.FtpForbiddenServers = "ftp1.example.test,ftp7.example.test";
  p.FtpRandomServerSelect = false;
  p.FtpUseForbidden = true;
  p.FtpSpeed = "ftp1.example.test=1000;ftp2.example.test=2000";
  p.FtpSafeMode = false;
  return p;
}

inline std::string Num(std::int64_t v) { return std::to_string(v); }
// Seventeen significant digits are enough to print any double so that it reads back to the same
// value; 123456.75 prints as "123456.75".
inline std::string Dbl(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// The record as text, by the file key that stores each field.
inline std::map<std::string, std::string> FieldsByKey(const qv::TPreferences& p) {
  // Keys are the exact names stored in the file. Booleans go through Num, so they become "0" or
  // "1".
  return {
      {"Folder", p.Folder},
      {"ThreadPerFile", Num(p.ThreadPerFile)},
      {"MaxDownloadFiles", Num(p.MaxDownloadFiles)},
      {"SegmentSize", Num(p.SegmentSize)},
      {"MaxDownloadSpeed", Dbl(p.MaxDownloadSpeed)},
      {"UseProxy", Num(p.Proxy.Enabled)},
      {"ProxyNode", p.Proxy.Host},
      {"ProxyPort", Num(p.Proxy.Port)},
      {"ProxyType", Num(p.Proxy.ProxyType)},
      {"ProxyUseAuthentification", Num(p.Proxy.UseAuthentication)},
      {"ProxyUser", p.Proxy.User},
      {"ProxyPasswordProtected", p.Proxy.Password},
      {"BigIcon", Num(p.BigIcon)},
      {"MainForm.X1", Num(p.MainForm.X1)},
      {"MainForm.Y1", Num(p.MainForm.Y1)},
      {"MainForm.X2", Num(p.MainForm.X2)},
      {"MainForm.Y2", Num(p.MainForm.Y2)},
      {"Indicator.Visible", Num(p.Indicator.Visible)},
      {"Indicator.AlphaBlend", Num(p.Indicator.AlphaBlend)},
      {"Indicator.X", Num(p.Indicator.X)},
      {"Indicator.Y", Num(p.Indicator.Y)},
      {"ClipboardMonitor.Behavior", Num(p.ClipboardMonitor.Behavior)},
      {"ClipboardMonitor.AddOneLink", Num(p.ClipboardMonitor.AddOneLink)},
      {"Language", p.Language},
      {"UrlListColumns", p.UrlListColumns},
      {"FileListColumns", p.FileListColumns},
      {"FirstTime", Num(p.FirstTime)},
      {"FailCount", Num(p.FailCount)},
      {"Scheduler", p.Scheduler},
      {"ExtendedAddMode", Num(p.ExtendedAddMode)},
      {"NoMessageInTray", Num(p.NoMessageInTray)},
      {"FtpPassword", p.FtpPassword},
      {"FtpThreads", Num(p.FtpThreads)},
      {"FtpForbiddenServers", p.FtpForbiddenServers},
      {"FtpRandomServerSelect", Num(p.FtpRandomServerSelect)},
      {"FtpUseForbidden", Num(p.FtpUseForbidden)},
      {"FtpSpeed", p.FtpSpeed},
      {"FtpSafeMode", Num(p.FtpSafeMode)},
  };
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stream-string building blocks, written here from the layout rather than through the code under test.
inline std::string I32(std::int32_t v) {
  // Writes the value little-endian as two's complement whatever the host's byte order; 1 becomes
  // 01 00 00 00.
  auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
}
// A four-byte length, then the bytes themselves; "ab" becomes 02 00 00 00 'a' 'b'.
inline std::string Str(const std::string& s) { return I32(static_cast<std::int32_t>(s.size())) + s; }
// Copies the double's bit pattern and writes it low byte first, so the output does not depend on
// the host's byte order.
inline std::string F64(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  std::string b(8, '\0');
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(u >> (8 * i));
  return b;
}
// Eight tag bytes, then the version, then a zero word, sixteen bytes in all.
inline std::string Header(std::int32_t version = 1) { return std::string("QvProf\0\0", 8) + I32(version) + I32(0); }
// A 32-byte slot: a length byte, the text, then space padding. It stays 32 bytes long only for
// text of at most 31 characters; "abc" gives 3, "abc" and 28 spaces.
inline std::string Field(const std::string& text) {
  std::string f(32, ' ');
  f[0] = static_cast<char>(text.size());
  f.replace(1, text.size(), text);
  return f;
}

struct KeyPlace {
  std::string key;
  std::string value;
  // Tests can cut or patch the profile right after a chosen key by using this offset.
  std::size_t end;  // offset just past the value
};

// The key/value pairs from `start` (just past the download list) to the end of a complete profile.
inline std::vector<KeyPlace> WalkKeys(const std::string& bytes, std::size_t start) {
  // Nothing here checks bounds, so the bytes must be a complete profile, and start must point
  // exactly at the first key.
  std::vector<KeyPlace> out;
  std::size_t at = start;
  auto str = [&](std::string& s) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    at += 4;
    s = bytes.substr(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
  };
  while (at < bytes.size()) {
    KeyPlace k;
    str(k.key);
    // MaxDownloadSpeed is stored as eight raw bytes with no length prefix, unlike every other
    // value, so it must be read specially.
    if (k.key == "MaxDownloadSpeed") {
      k.value = bytes.substr(at, 8);
      at += 8;
    } else {
      str(k.value);
    }
    k.end = at;
    out.push_back(k);
  }
  return out;
}

}  // namespace qvtest
