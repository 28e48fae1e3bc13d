// The contracts of the browser's bars: command targets (toolbar buttons), docking windows and bands,
// input objects, and objects that persist to a stream.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/site.h"

namespace platform {

// One entry of the array QueryStatus is given: cmdID names a command and cmdf carries its
// OLECMDF_* bits.
struct TOleCmd {
  std::uint32_t cmdID = 0;
  std::uint32_t cmdf = 0;
};
// Bits that combine in cmdf: 3 marks a command both supported and enabled.
inline constexpr std::uint32_t OLECMDF_SUPPORTED = 1;
inline constexpr std::uint32_t OLECMDF_ENABLED = 2;

struct IOleCommandTarget : IUnknown {
  // The id QueryInterface, ComQuery and TComPtr::As look this interface up by; TBase names the
  // interface it extends, as in each interface here.
  static constexpr IID kIid = MakeGuid(0xB722BCCB, 0x4E68, 0x101B, 0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70);
  using TBase = IUnknown;
  // `count` is the number of entries `commands` points to.
  virtual HRESULT QueryStatus(const GUID* group, std::uint32_t count, TOleCmd* commands, std::string* text) = 0;
  virtual HRESULT Exec(const GUID* group, std::uint32_t commandId, std::uint32_t options, const TVariant* in,
                       TVariant* out) = 0;

 protected:
  // Protected, as in every interface here: code holding only an interface pointer cannot delete
  // through it and ends the object's life by releasing references.
  ~IOleCommandTarget() = default;
};

struct IDockingWindow : IOleWindow {
  static constexpr IID kIid = MakeGuid(0x012DD920, 0x7B26, 0x11D0, 0x8C, 0xA9, 0x00, 0xA0, 0xC9, 0x2D, 0xBF, 0xE8);
  using TBase = IOleWindow;
  virtual HRESULT ShowDW(bool show) = 0;
  virtual HRESULT CloseDW(std::uint32_t reserved) = 0;
  virtual HRESULT ResizeBorderDW(const void* border, IUnknown* site, bool reserved) = 0;

 protected:
  ~IDockingWindow() = default;
};

struct TPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  // Defaulted equality compares x and y member by member.
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// What a band tells its host about itself; `mask` says which fields are asked for (DBIM_*).
struct TDeskBandInfo {
  // Set by the asker; each DBIM_* bit names one field below that the band fills.
  std::uint32_t mask = 0;
  TPoint minSize;
  TPoint maxSize;
  TPoint integral;
  TPoint actualSize;
  // The {} initializer zero-fills every byte, so a title the band never writes is an empty C
  // string.
  std::array<char, 256> title{};
  std::uint32_t modeFlags = 0;
  std::uint32_t backgroundColor = 0;
};
// One bit per field, in the order the fields are declared after mask: 0x0011 asks for the minimum
// size and the title.
inline constexpr std::uint32_t DBIM_MINSIZE = 0x0001;
inline constexpr std::uint32_t DBIM_MAXSIZE = 0x0002;
inline constexpr std::uint32_t DBIM_INTEGRAL = 0x0004;
inline constexpr std::uint32_t DBIM_ACTUAL = 0x0008;
inline constexpr std::uint32_t DBIM_TITLE = 0x0010;
inline constexpr std::uint32_t DBIM_MODEFLAGS = 0x0020;
inline constexpr std::uint32_t DBIM_BKCOLOR = 0x0040;

struct IDeskBand : IDockingWindow {
  static constexpr IID kIid = MakeGuid(0xEB0FE172, 0x1A3A, 0x11D0, 0x89, 0xB3, 0x00, 0xA0, 0xC9, 0x0A, 0x90, 0xAC);
  using TBase = IDockingWindow;
  // `info->mask` says which fields to fill.
  virtual HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode, TDeskBandInfo* info) = 0;

 protected:
  ~IDeskBand() = default;
};

struct IInputObject : IUnknown {
  static constexpr IID kIid = MakeGuid(0x68284FAA, 0x6A48, 0x11D0, 0x8C, 0x78, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xB4);
  using TBase = IUnknown;
  virtual HRESULT UIActivateIO(bool activate, const void* msg) = 0;
  virtual HRESULT HasFocusIO() = 0;
  virtual HRESULT TranslateAcceleratorIO(const void* msg) = 0;

 protected:
  ~IInputObject() = default;
};

struct IInputObjectSite : IUnknown {
  static constexpr IID kIid = MakeGuid(0xF1DB8392, 0x7331, 0x11D0, 0x8C, 0x99, 0x00, 0xA0, 0xC9, 0x2D, 0xBF, 0xE8);
  using TBase = IUnknown;
  virtual HRESULT OnFocusChangeIS(IUnknown* object, bool focus) = 0;

 protected:
  ~IInputObjectSite() = default;
};

struct IPersistStream : IUnknown {
  static constexpr IID kIid = MakeGuid(0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  virtual HRESULT GetClassID(CLSID* out) = 0;
  virtual HRESULT IsDirty() = 0;
  // The stream is passed as IUnknown; Load and Save reach it through that interface.
  virtual HRESULT Load(IUnknown* stream) = 0;
  virtual HRESULT Save(IUnknown* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;

 protected:
  ~IPersistStream() = default;
};

}  // namespace platform
