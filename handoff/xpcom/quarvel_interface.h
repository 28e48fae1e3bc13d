// IQuarvel: the interface through which the browser's script hands links to the IQvXpCom component.
// The script pushes link records and then flushes them; each call returns NS_OK and puts the outcome into
// its out parameter (FlushLinks: the hand-off's code, 0 handed over, 1 program not found or not started,
// 2..5 system failures).
#pragma once

#include <cstdint>

#include "platform/xpcom/xpcom.h"

namespace qv::xpcom {

using platform::xpcom::nsIID;
using platform::xpcom::nsresult;

// {293799EA-F9B4-4FAD-AC72-F3E81B4619D3}
struct IQuarvel : platform::xpcom::nsISupports {
  static constexpr nsIID kIid =
      platform::xpcom::MakeId(0x293799EA, 0xF9B4, 0x4FAD, 0xAC, 0x72, 0xF3, 0xE8, 0x1B, 0x46, 0x19, 0xD3);
  // Adds one record (link, referrer, third text); a null string counts as empty. *result := 0.
  virtual nsresult PushLink(const char* link, const char* referrer, const char* third, std::int32_t* result) = 0;
  // Hands the records pushed so far to the main program with the flag (1 add at once, 0 ask first).
  virtual nsresult FlushLinks(std::int32_t flag, std::int32_t* result) = 0;

 protected:
  ~IQuarvel() = default;
};

// {81E9D5E1-B150-4455-A13E-1D4315005B53}
inline constexpr platform::xpcom::nsCID kQuarvelCid =
    platform::xpcom::MakeId(0x81E9D5E1, 0xB150, 0x4455, 0xA1, 0x3E, 0x1D, 0x43, 0x15, 0x00, 0x5B, 0x53);
inline constexpr const char* kQuarvelDescription = "Quarvel";
inline constexpr const char* kQuarvelModuleName = "\"QuarvelModule\"";

}  // namespace qv::xpcom
