/*
 * A 128-bit identifier made of four fields, with random creation and conversion to and from its
 * braced hex text form.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};
  // The defaulted comparison compares Data1, Data2, Data3 and then every byte of Data4.
  friend bool operator==(const GUID&, const GUID&) = default;
};

GUID NewGuid();  // random (version 4)
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case hex.
std::string GuidToString(const GUID& guid);
// nullopt when the text is not a valid identifier.
std::optional<GUID> GuidFromString(const std::string& text);

}  // namespace platform
