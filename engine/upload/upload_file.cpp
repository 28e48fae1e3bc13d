/*
 * Implements the published-property interface of TUploadFile as one table of names and kinds plus
 * a getter and a setter that pick the field by its index in that table. The table order and both
 * switches must stay in step, since the stored form follows that order. Any index from 8 upward
 * falls to CompleteTime.
 */
#include "engine/upload/upload_file.h"

#include <variant>

namespace qv {

// The table is built once, on the first call, and shared by every TUploadFile.
const std::vector<TPropInfo>& TUploadFile::PublishedProperties() const {
  static const std::vector<TPropInfo> props = {
      {"States", TPropKind::Set, {"ufsUploading", "ufsComplete", "ufsChecking", "ufsChecked", "ufsError", "ufsRun"}},
      {"Id", TPropKind::String, {}},
      {"PossibleIds", TPropKind::String, {}},
      {"Filepath", TPropKind::String, {}},
      {"FtpServer", TPropKind::String, {}},
      {"FileSize", TPropKind::Int64, {}},
      {"UploadSize", TPropKind::Int64, {}},
      {"UploadName", TPropKind::String, {}},
      {"CompleteTime", TPropKind::Float, {}},
  };
  return props;
}

TPropValue TUploadFile::GetProperty(std::size_t index) const {
  switch (index) {
    // The state set travels as its raw bits, one bit per TUploadFileState value.
    case 0: return TSetValue{States.Bits()};
    case 1: return Id;
    case 2: return PossibleIds;
    case 3: return Filepath;
    case 4: return FtpServer;
    case 5: return FileSize;
    case 6: return UploadSize;
    case 7: return UploadName;
    default: return CompleteTime;
  }
}

void TUploadFile::SetProperty(std::size_t index, const TPropValue& value) {
  switch (index) {
    // FromBits keeps only the six defined state bits. std::get throws std::bad_variant_access when
    // the value holds another kind than the field's.
    case 0: States = TUploadFileStates::FromBits(std::get<TSetValue>(value).Bits); break;
    case 1: Id = std::get<std::string>(value); break;
    case 2: PossibleIds = std::get<std::string>(value); break;
    case 3: Filepath = std::get<std::string>(value); break;
    case 4: FtpServer = std::get<std::string>(value); break;
    case 5: FileSize = std::get<std::int64_t>(value); break;
    case 6: UploadSize = std::get<std::int64_t>(value); break;
    case 7: UploadName = std::get<std::string>(value); break;
    default: CompleteTime = std::get<double>(value); break;
  }
}

}  // namespace qv
