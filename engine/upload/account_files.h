// Readers of the account pages: the account's file list (a JSON-like object read by a small tokenizer
// of its own: keys are bare numbers, strings take doubled quotes) and its folder list (HTML links).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using TDateTime = std::chrono::system_clock::time_point;

// One file of the account; the account view's item derives from it.
class TAcountFileInfo {
 public:
  virtual ~TAcountFileInfo() = default;

  std::int64_t Key = 0;
  std::string IdStr;
  TDateTime Added{};
  std::string FileName;
  std::string Password;
  std::int64_t Size = 0;
  TDateTime Expires{};
  std::int32_t DownloadCount = 0;
};

using TAcountFileList = std::vector<std::unique_ptr<TAcountFileInfo>>;

struct TAcountFolder {
  std::string Name;
  std::int64_t Number = 0;
};

// { Files : { key : { name : value, ... }, ... } }: every record finished before the text stops
// matching that shape. Never throws for malformed text.
TAcountFileList ParseAcountFileList(std::string_view text);

// Replaces `list` with the folders linked on the account's folder page (names trimmed, numbers above 0).
void ParseAcountFolderList(std::string_view text, std::vector<TAcountFolder>& list);

// "YYYY-MM-DD hh:mm:ss" read by position (UTC); the time may be missing. The epoch when the text is no
// valid date between 1970 and 2050.
TDateTime ParseIsoDate(std::string_view text);

}  // namespace qv
