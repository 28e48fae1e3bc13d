// One file of the upload list (TUploadFile) with its states: the record the upload queue keeps per file
// and stores in the profile through its published properties (engine/core/property_stream.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/property_stream.h"
#include "engine/core/speed_calculator.h"

namespace qv {

enum TUploadFileState : std::uint8_t { ufsUploading, ufsComplete, ufsChecking, ufsChecked, ufsError, ufsRun };

class TUploadFileStates {
 public:
  constexpr TUploadFileStates() = default;
  constexpr TUploadFileStates(std::initializer_list<TUploadFileState> states) {
    for (auto s : states) bits_ |= 1u << s;
  }
  static constexpr TUploadFileStates FromBits(std::uint32_t bits) {
    TUploadFileStates s;
    s.bits_ = bits & 0x3F;
    return s;
  }
  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool Contains(TUploadFileState s) const { return (bits_ >> s) & 1u; }
  constexpr bool ContainsAny(TUploadFileStates other) const { return (bits_ & other.bits_) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr void Include(TUploadFileState s) { bits_ |= 1u << s; }
  constexpr void Exclude(TUploadFileState s) { bits_ &= ~(1u << s); }
  constexpr bool operator==(const TUploadFileStates&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

// The three pages of the upload tab; each file is on exactly one.
enum class TUploadView { Files = 0, Uploaded = 1, Finished = 2 };

// One file of the upload list. Its published properties, in this order, are the stored form.
class TUploadFile : public IPublishedObject {
 public:
  TUploadFile() : Speed(60) {}

  TUploadFileStates States;
  std::string Id;
  std::string PossibleIds;
  std::string Filepath;
  std::string FtpServer;  // kept for every later start: a resume must go where the first part is
  std::int64_t FileSize = 0;
  std::int64_t UploadSize = 0;  // above 0: the next start resumes
  std::string UploadName;
  double CompleteTime = 0;  // day-fraction date-time

  // Not stored.
  std::int32_t Misses = 0;
  TSpeedCalculator Speed;
  bool Selected = false;  // the row's check box and selection
  bool Deleted = false;   // hidden: out of the list, kept until the controller goes
  TUploadView View = TUploadView::Files;
  std::uint64_t Request = 0;  // token of the upload request running for it (0: none)

  const std::vector<TPropInfo>& PublishedProperties() const override;
  TPropValue GetProperty(std::size_t index) const override;
  void SetProperty(std::size_t index, const TPropValue& value) override;
};

}  // namespace qv
