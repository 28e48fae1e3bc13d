// One download item: identity, state, the open partial file and the segment bookkeeping. Items live
// in a TDownloadManager and are touched only on the user-interface thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TDownloadManager;
class TQvFile;

enum TFileState : std::uint8_t {
  fsInvalidUrl = 1,
  fsCheckAndQueue = 2,
  fsCheckAndHold = 3,
  fsWaiting = 4,
  fsAllocating = 5,
  fsStarting = 6,
  fsDownloading = 7,
  fsPaused = 8,
  fsError = 9,
  fsDone = 10,
  fsQuotaExceeded = 11,
};

// fsAllocating, fsStarting and fsDownloading hold an admission place.
inline bool IsActiveState(TFileState s) { return s == fsAllocating || s == fsStarting || s == fsDownloading; }
inline bool IsValidFileState(int s) { return s >= fsInvalidUrl && s <= fsQuotaExceeded; }

enum TPasswordCheckState : std::uint8_t {
  pcsNone = 0,
  pcsRequired = 1,  // required or given
  pcsChecking = 2,
  pcsAccepted = 3,
  pcsRejected = 4,
};

using TDateTime = std::chrono::system_clock::time_point;

// A slot whose stream is due to start after the stagger between stream starts: it counts as a stream
// of the item but holds no segment yet.
inline constexpr std::int32_t kSlotWaiting = -2;

// One stream position of an item: the segment its stream works on (-1 idle, kSlotWaiting).
struct TSlot {
  std::int32_t Segment = -1;
  TDateTime Time{};  // last assignment or data; the epoch for a restarted single stream
};

constexpr int kSpeedSampleCount = 60;

class TFileData {
 public:
  TFileData(TDownloadManager* manager, std::string fileId);
  ~TFileData();
  TFileData(const TFileData&) = delete;
  TFileData& operator=(const TFileData&) = delete;

  TDownloadManager* Manager = nullptr;
  std::string FileId;
  std::string Comment;
  std::string Referer;
  std::string Url;
  std::string Reserved;
  std::string BaseUrl;
  std::string Links;
  std::int32_t MirrorIndex = 0;
  std::string FileName;
  std::int64_t FileSize = -1;
  std::string SizeText;
  std::string LinkPassword;
  TPasswordCheckState PasswordState = pcsNone;
  void* Node = nullptr;  // the list view's node; opaque here
  TFileState State = fsCheckAndQueue;
  std::string ErrorText;
  int FileHandle = -1;  // open partial file, owned
  std::string TempFileName;
  std::string Folder;
  std::unique_ptr<TQvFile> QvFile;
  std::int32_t RestCycle = 0;
  std::int32_t ThreadCount = 0;
  std::vector<TSlot> Slots;
  std::int32_t RenewalCount = 0;
  std::int32_t DoneSegments = 0;
  std::int32_t SegmentSize = 0;
  std::vector<bool> Bits;  // one per segment, set when written
  std::array<std::int32_t, kSpeedSampleCount> Samples{};
  std::int32_t SampleIndex = 0;
  std::int32_t BytesThisSecond = 0;
  std::int32_t SecondsDownloading = 0;
  bool Scheduled = false;
  // Set when a segment bit changed since the segment map was last written to the partial file.
  bool MapDirty = false;
  // Counts the item's starts. Every stream carries the start it belongs to; the download controller
  // tells a stream of an earlier start to stop and keeps it away from the slots and the counts.
  std::int32_t Generation = 0;

  void SecondTick();
  void AddReceived(std::int32_t bytes);
  bool IsStalled() const;
  double AverageSpeed() const;
  std::int64_t RemainingBytes() const;
  std::string GetFolder() const;
  std::string PasswordStateText() const;
  void Delete();

  std::int32_t SegmentCount() const { return static_cast<std::int32_t>(Bits.size()); }
  // Marks a segment written; DoneSegments counts only the first write of each segment, so a segment
  // delivered twice can never make an item with holes look complete. True when the bit was newly set.
  bool MarkSegmentDone(std::int32_t segment);
  // The lowest segment whose bit is clear, or -1 when every segment is written.
  std::int32_t FirstMissingSegment() const;
  // Closes the partial file when it is open.
  void CloseFile();
};

// Formats the slots' segments as "(a, b, c)" for log lines.
std::string IntArrayToStr(const std::vector<TSlot>& slots);

}  // namespace qv
