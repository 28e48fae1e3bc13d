// The service's list of the account's uploaded files (the answer of the uploaded-files page): one file
// per line, TAB-separated: date, size, (unused), identifier, name on the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using TDateTime = std::chrono::system_clock::time_point;

struct TUploadedFileInfo {
  std::string Id;
  std::string Name;
  TDateTime Date{};  // the listed day at 0:00 (UTC); the epoch when unreadable
  std::int64_t Size = 0;
};

class TUploadFileList {
 public:
  explicit TUploadFileList(std::string_view text);
  int Count() const { return static_cast<int>(items_.size()); }
  const TUploadedFileInfo& Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<TUploadedFileInfo> items_;
};

// "YYYY-MM-DD..." read by position (characters 1-4, 6-7, 9-10); a part that is not a number counts as
// 0; a day that is no date gives the epoch.
TDateTime ParseListDate(std::string_view text);

}  // namespace qv
