// The service's FTP upload servers as the program sees them: the load the service reports, the speed
// this program measured on each, its own count of running uploads, and the user's exclusions. The
// upload controller asks it which server takes the next upload. Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using TDateTime = std::chrono::system_clock::time_point;

inline constexpr int kFtpSpeedSlots = 60;

struct TFtpServerItem {
  std::string Name;   // host name, optionally ":port"; the key, compared case-sensitively
  std::string Extra;  // the rest of the server's line in the list (shown by the server dialog)
  float Load = 0;     // percent, as the service reported it
  std::int32_t Uploads = 0;  // our running uploads on it; may dip below 0 (repaired by the next acquire)
  bool Forbidden = false;
  std::int32_t NotSeen = 0;
  double Speed = -1;  // bytes per second; -1 while not measured
  std::int64_t SecondBytes = 0;
  std::array<std::int64_t, kFtpSpeedSlots> Samples{};  // -1 marks an empty slot
  std::int32_t SampleIndex = 0;
  bool Failed = false;
  TDateTime FailedAt{};

  TFtpServerItem();
};

// One accepted line of the service's server list.
struct TFtpServerLine {
  std::string Name;
  std::string Extra;
  std::int32_t Load = 0;
};

// Reads the body of the server-list page: "name[ extra words]<TAB>load" per line. Lines without a TAB,
// with a load that is not a whole number of 0 or more, or with a name that is not a host name with an
// optional port are skipped.
std::vector<TFtpServerLine> ParseFtpServerLines(std::string_view text);

// A host name (letters, digits, dots and hyphens) with an optional ":port" (1 to 65535): the only form a
// server name may take before it becomes part of an ftp:// address.
bool IsValidFtpServerName(std::string_view name);

class TFtpServerList {
 public:
  using Clock = std::function<TDateTime()>;

  // clock: "now" for failure marks; tests pass their own.
  explicit TFtpServerList(Clock clock = {});

  int Count() const { return static_cast<int>(items_.size()); }
  TFtpServerItem& Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const TFtpServerItem& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TFtpServerItem* FindByName(std::string_view name);
  int ParsedCount() const { return parsedCount_; }

  // Applies a new server-list page with the settings FtpForbiddenServers and FtpSpeed; true when the
  // page named at least one server (otherwise the list stays as it was).
  bool ServerInfoReceived(std::string_view text, std::string_view forbiddenText, std::string_view speedText);

  // The server for the next upload, or "" when none qualifies. The two arguments are the settings
  // FtpRandomServerSelect and FtpUseForbidden as they stand at the call.
  std::string ChooseServer(bool randomServerSelect, bool useForbidden) const;

  void AcquireServer(std::string_view name);
  void ReleaseServer(std::string_view name);
  void MarkFailed(std::string_view name);
  void AddTraffic(std::string_view name, std::int64_t bytes);
  // Once a second (the upload controller's timer): failure marks expire, speeds are sampled.
  void SecondTick();

 private:
  Clock clock_;
  std::vector<std::unique_ptr<TFtpServerItem>> items_;
  int parsedCount_ = 0;
};

}  // namespace qv
