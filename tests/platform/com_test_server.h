// The interface and class of the COM layer's test server (com_test_server.cpp), shared with its test.
#pragma once

#include "platform/com/types.h"

namespace comtest {

struct IGreeter : platform::IUnknown {
  static constexpr platform::IID kIid =
      platform::MakeGuid(0x1A2B3C4D, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
  using TBase = platform::IUnknown;
  virtual int Answer() = 0;

 protected:
  ~IGreeter() = default;
};

inline constexpr platform::CLSID kGreeterClsid =
    platform::MakeGuid(0x1A2B3C4D, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

}  // namespace comtest
