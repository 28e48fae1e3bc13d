/*
 * Keeps one download item's live bookkeeping: AddReceived fills the current second, SecondTick
 * files it into a 60-entry ring that IsStalled and AverageSpeed read, and the segment bits drive
 * the completion counts. The item owns its partial file handle until CloseFile or destruction, and
 * Delete hands the item to its manager to free.
 */
#include "engine/download/file_data.h"

#include <unistd.h>

#include "engine/download/download_manager.h"
#include "engine/download/qv_file.h"

namespace qv {

TFileData::TFileData(TDownloadManager* manager, std::string fileId)
    : Manager(manager), FileId(std::move(fileId)) {
  // -1 marks a second with no sample, so AverageSpeed skips it and IsStalled never treats a fresh
  // item as stalled.
  Samples.fill(-1);
}

TFileData::~TFileData() { CloseFile(); }

void TFileData::CloseFile() {
  if (FileHandle != -1) {
    ::close(FileHandle);
    FileHandle = -1;
  }
}

void TFileData::SecondTick() {
  if (State == fsDownloading) {
    Samples[SampleIndex] = BytesThisSecond;
    ++SecondsDownloading;
  } else {
    Samples[SampleIndex] = -1;
  }
  BytesThisSecond = 0;
  // After 60 ticks the index wraps to 0 and the oldest sample is overwritten.
  SampleIndex = (SampleIndex + 1) % kSpeedSampleCount;
}

void TFileData::AddReceived(std::int32_t bytes) { BytesThisSecond += bytes; }

bool TFileData::IsStalled() const {
  // True only when all 60 seconds were spent downloading and each received zero bytes; any -1
  // second returns false.
  for (auto s : Samples)
    if (s != 0) return false;
  return true;
}

double TFileData::AverageSpeed() const {
  double sum = 0;
  int n = 0;
  for (auto s : Samples) {
    if (s == -1) continue;
    sum += s;
    ++n;
  }
  // For example, samples 100 and 300 with 58 entries of -1 give 200; all -1 gives -1.
  return n == 0 ? -1.0 : sum / n;
}

std::int64_t TFileData::RemainingBytes() const {
  // The last segment is usually shorter, so the product can pass the size once it is written.
  std::int64_t rest = FileSize - static_cast<std::int64_t>(DoneSegments) * SegmentSize;
  return rest < 0 ? 0 : rest;
}

std::string TFileData::GetFolder() const {
  std::string folder;
  if (!TempFileName.empty()) {
    auto slash = TempFileName.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : TempFileName.substr(0, slash);
  } else {
    folder = Folder;
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string TFileData::PasswordStateText() const {
  switch (PasswordState) {
    case pcsNone: return {};
    case pcsRequired: return "***";
    case pcsChecking: return "Checking";
    case pcsAccepted: return "Accepted";
    case pcsRejected: return "Rejected";
  }
  return "???";
}

void TFileData::Delete() {
  // Nothing may touch this object after the call, since the manager frees it.
  if (Manager) Manager->Delete(FileId);  // frees this object
}

bool TFileData::MarkSegmentDone(std::int32_t segment) {
  if (segment < 0 || segment >= SegmentCount() || Bits[segment]) return false;
  Bits[segment] = true;
  ++DoneSegments;
  MapDirty = true;
  return true;
}

std::int32_t TFileData::FirstMissingSegment() const {
  for (std::int32_t i = 0; i < SegmentCount(); ++i)
    if (!Bits[i]) return i;
  return -1;
}

std::string IntArrayToStr(const std::vector<TSlot>& slots) {
  std::string out = "(";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(slots[i].Segment);
  }
  return out + ")";
}

}  // namespace qv
