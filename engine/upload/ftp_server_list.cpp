/*
 * Keeps one item per upload server. ServerInfoReceived updates the items from each server-list
 * page: ParseFtpServerLines reads the lines, servers that are gone and idle are dropped, and the
 * forbidden and speed settings are applied. ChooseServer ranks idle, unfailed servers by reported
 * load and speed. AcquireServer, ReleaseServer and AddTraffic keep per-name upload counts and byte
 * counts. MarkFailed stamps a failure time. SecondTick, called once a second, clears failures
 * older than fifteen minutes and turns byte counts into a rolling speed average.
 */
#include "engine/upload/ftp_server_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/comma_text.h"
#include "engine/core/text_ops.h"
#include "engine/log/log.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kFailedFor = 15min;  // 1/96 of a day
// Speed is replaced by the average only when more than this many one-second slots hold samples, so
// at least 11.
constexpr int kSpeedMinSamples = 10;

// Lines split at CR, LF or CR LF.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  std::size_t p = 0;
  while (p < text.size()) {
    // A CR LF pair ends one line, not two. Text ending in a break yields no trailing empty line,
    // but blank lines between breaks are passed on as empty views.
    std::size_t e = text.find_first_of("\r\n", p);
    if (e == std::string_view::npos) {
      f(text.substr(p));
      return;
    }
    f(text.substr(p, e - p));
    if (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
    p = e + 1;
  }
}

}  // namespace

// Every slot starts at -1, so SecondTick's average counts only seconds that were really sampled.
TFtpServerItem::TFtpServerItem() { Samples.fill(-1); }

bool IsValidFtpServerName(std::string_view name) {
  std::string_view host = name;
  const auto colon = name.find(':');
  // With a colon, the part before it is checked as the host. "host:21" passes, while "host:",
  // "host:0" and "host:99999" fail.
  if (colon != std::string_view::npos) {
    host = name.substr(0, colon);
    std::string_view port = name.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    const auto value = ParseInteger<int>(port);
    if (!value || *value < 1 || *value > 65535) return false;
    // The leading-digit test rejects ports that ParseInteger might accept with a sign in front.
    if (port.front() < '0' || port.front() > '9') return false;
  }
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '.' || host.front() == '-' || host.back() == '-') return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-';
    if (!ok) return false;
  }
  // A host such as "a..b" fails here, after the character checks have passed.
  return host.find("..") == std::string_view::npos;
}

std::vector<TFtpServerLine> ParseFtpServerLines(std::string_view text) {
  std::vector<TFtpServerLine> lines;
  ForEachLine(text, [&](std::string_view line) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view namePart = line.substr(0, tab);
    // Example: "s1 fast\t42" gives Name "s1", Extra "fast" and Load 42.
    const std::string_view loadText = Trim(line.substr(tab + 1));
    const auto load = ParseInteger<std::int32_t>(loadText);
    if (!load || *load < 0) return;
    TFtpServerLine entry;
    const auto blank = namePart.find(' ');
    if (blank == std::string_view::npos) {
      entry.Name = std::string(namePart);
    } else {
      entry.Name = std::string(namePart.substr(0, blank));
      entry.Extra = std::string(Trim(namePart.substr(blank + 1)));
    }
    // The name goes into an ftp:// address together with the account's FTP password.
    if (!IsValidFtpServerName(entry.Name)) return;
    entry.Load = *load;
    lines.push_back(std::move(entry));
  });
  return lines;
}

TFtpServerList::TFtpServerList(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

TFtpServerItem* TFtpServerList::FindByName(std::string_view name) {
  for (auto& item : items_)
    if (item->Name == name) return item.get();
  return nullptr;
}

bool TFtpServerList::ServerInfoReceived(std::string_view text, std::string_view forbiddenText,
                                        std::string_view speedText) {
  const std::vector<std::string> forbidden = SplitCommaText(forbiddenText);
  const std::vector<std::string> speeds = SplitCommaText(speedText);

  // All items are marked unseen first. Each name on the page clears its mark, and new items start
  // at 0, so only servers missing from the page stay at 1.
  for (auto& item : items_) item->NotSeen = 1;
  parsedCount_ = 0;
  for (auto& line : ParseFtpServerLines(text)) {
    ++parsedCount_;
    if (TFtpServerItem* item = FindByName(line.Name)) {
      item->Load = static_cast<float>(line.Load);
      item->Extra = std::move(line.Extra);
      item->NotSeen = 0;
    } else {
      auto fresh = std::make_unique<TFtpServerItem>();
      fresh->Name = std::move(line.Name);
      fresh->Extra = std::move(line.Extra);
      fresh->Load = static_cast<float>(line.Load);
      items_.push_back(std::move(fresh));
    }
  }
  // Returning here skips the removal, forbidden and speed steps, so those fields keep their old
  // values even though the unseen marks were set.
  if (parsedCount_ == 0) return false;

  // A server that left the list keeps its item while our uploads run on it.
  for (std::size_t i = items_.size(); i-- > 0;) {
    if (items_[i]->NotSeen == 1 && items_[i]->Uploads == 0) items_.erase(items_.begin() + static_cast<long>(i));
  }
  for (auto& item : items_) {
    // Forbidden names are compared case-insensitively, while FindByName matches names
    // case-sensitively.
    item->Forbidden = std::any_of(forbidden.begin(), forbidden.end(),
                                  [&](const std::string& f) { return EqualsNoCase(f, item->Name); });
    // Only entries of the form "name:number" for this exact name count; "s1:2500" sets Speed 2500.
    // The first valid entry wins. Without one, the earlier Speed, measured or set, stays.
    for (const std::string& entry : speeds) {
      if (entry.size() <= item->Name.size() || entry.compare(0, item->Name.size(), item->Name) != 0 ||
          entry[item->Name.size()] != ':')
        continue;
      const std::string_view rest = std::string_view(entry).substr(item->Name.size() + 1);
      double speed = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), speed);
      if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(speed) || speed < 0)
        continue;
      item->Speed = speed;
      break;
    }
  }
  return true;
}

std::string TFtpServerList::ChooseServer(bool randomServerSelect, bool useForbidden) const {
  // Never below 1.0, so an unmeasured server is never weighted at zero.
  double bestSpeed = 1.0;
  if (!randomServerSelect)
    for (const auto& item : items_) bestSpeed = std::max(bestSpeed, item->Speed);

  auto score = [&](const TFtpServerItem& item) -> float {
    if (randomServerSelect) return 100.0f - item.Load;
    // An unmeasured server counts as the fastest one known. With Load 20 and best speed 5000, its
    // score is 80 * 5000 = 400000.
    const double speed = item.Speed < 0 ? bestSpeed : item.Speed;
    return static_cast<float>((100.0f - item.Load) * speed);
  };

  auto pass = [&](bool allowForbidden) -> const TFtpServerItem* {
    const TFtpServerItem* pick = nullptr;
    std::int32_t pickUploads = 99;
    float pickScore = -1;
    for (const auto& holder : items_) {
      const TFtpServerItem& item = *holder;
      if (item.Forbidden && !allowForbidden) continue;
      // Only servers with no running uploads of ours and no live failure mark are candidates.
      if (item.Uploads > 0 || item.Failed || item.Uploads > pickUploads) continue;
      const float s = score(item);
      // The first candidate always replaces the initial 99. After that, with equal upload counts,
      // a score greater than or equal to the pick's wins, so ties go to the later item.
      if (item.Uploads != pickUploads || s >= pickScore) {
        pick = &item;
        pickUploads = item.Uploads;
        pickScore = s;
      }
    }
    return pick;
  };

  const TFtpServerItem* pick = pass(false);
  // Forbidden servers are tried only when no allowed server qualified and the setting permits
  // them.
  if (!pick && useForbidden) pick = pass(true);
  return pick ? pick->Name : std::string();
}

void TFtpServerList::AcquireServer(std::string_view name) {
  TFtpServerItem* item = FindByName(name);
  if (!item) return;
  // A count left below zero by extra releases is logged and reset before it is incremented.
  if (item->Uploads < 0) {
    LogFmt(LOG_UPLOAD, "", "FtpServerItem < 0 = %d for FtpServer = %s;", {item->Uploads, item->Name});
    item->Uploads = 0;
  }
  ++item->Uploads;
}

void TFtpServerList::ReleaseServer(std::string_view name) {
  TFtpServerItem* item = FindByName(name);
  if (!item) return;
  --item->Uploads;
  if (item->Uploads < 0)
    LogFmt(LOG_UPLOAD, "", "FtpServerItem < 0 = %d for FtpServer = %s;", {item->Uploads, item->Name});
}

void TFtpServerList::MarkFailed(std::string_view name) {
  TFtpServerItem* item = FindByName(name);
  if (!item) return;
  item->Failed = true;
  item->FailedAt = clock_();
}

void TFtpServerList::AddTraffic(std::string_view name, std::int64_t bytes) {
  if (TFtpServerItem* item = FindByName(name)) item->SecondBytes += bytes;
}

void TFtpServerList::SecondTick() {
  const TDateTime now = clock_();
  for (auto& holder : items_) {
    TFtpServerItem& item = *holder;
    // Failure marks expire after kFailedFor. Until then, ChooseServer skips the server.
    if (item.Failed && now - item.FailedAt > kFailedFor) item.Failed = false;
    std::int64_t sample = -1;
    // Only servers with uploads running get a real sample and have SecondBytes cleared; the others
    // store -1 in the slot.
    if (item.Uploads != 0) {
      sample = item.SecondBytes;
      item.SecondBytes = 0;
      std::int64_t sum = 0;
      int used = 0;
      for (std::int64_t s : item.Samples) {
        if (s < 0) continue;
        sum += s;
        ++used;
      }
      // The average covers the stored samples before this second's sample is written into the
      // slot.
      if (used > kSpeedMinSamples) item.Speed = static_cast<double>(sum) / used;
    }
    item.Samples[static_cast<std::size_t>(item.SampleIndex)] = sample;
    // The ring holds the last kFtpSpeedSlots seconds; the index wraps from 59 back to 0.
    item.SampleIndex = (item.SampleIndex + 1) % kFtpSpeedSlots;
  }
}

}  // namespace qv
