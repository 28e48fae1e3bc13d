// The file manager's context-menu contract for in-process extensions, in place of the desktop shell's
// own: the data object that carries the selected files, the menu an extension adds items to (insertion
// by position, item bitmaps), invoking a command by its verb, and the help text of an item. A host (the
// file manager's side, qv-shell-menu here) makes the data object and the menu and calls the extension
// through IShellExtInit and IContextMenu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/object.h"

namespace platform {

using UINT_PTR = std::uintptr_t;

// --- Data transfer: the selection as a file-drop list --------------------------------------------------

inline constexpr std::uint16_t CF_HDROP = 15;  // the clipboard format of a file-drop list
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_HGLOBAL = 1;

// The file-drop list (what the drop format's global memory holds): full paths in selection order, UTF-8.
struct TDropFiles {
  std::vector<std::string> Paths;
};
using HDROP = TDropFiles*;
using HGLOBAL = void*;

struct FORMATETC {
  std::uint16_t cfFormat = 0;
  void* ptd = nullptr;
  DWORD dwAspect = DVASPECT_CONTENT;
  std::int32_t lindex = -1;  // all pieces
  DWORD tymed = TYMED_HGLOBAL;
};

struct STGMEDIUM {
  DWORD tymed = 0;
  HGLOBAL hGlobal = nullptr;
  IUnknown* pUnkForRelease = nullptr;
};

struct IDataObject : IUnknown {
  static constexpr IID kIid = MakeGuid(0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  // Fills *medium with a fresh copy of the data, which the caller frees with ReleaseStgMedium.
  virtual HRESULT GetData(const FORMATETC& format, STGMEDIUM* medium) = 0;

 protected:
  ~IDataObject() = default;
};

inline constexpr HRESULT DV_E_FORMATETC = MakeHresult(0x80040064u);

// The global memory of a medium as the drop list; GlobalUnlock ends the access.
HDROP GlobalLockDrop(HGLOBAL memory);
void GlobalUnlock(HGLOBAL memory);
void ReleaseStgMedium(STGMEDIUM* medium);

inline constexpr std::uint32_t kDragQueryCount = 0xFFFFFFFFu;
// With index kDragQueryCount: the number of files. Otherwise the length in bytes of file `index`'s path
// (without its NUL), copying it NUL-ended into `buffer` when one is given, cut to `size` - 1 bytes;
// 0 for an index out of range.
std::uint32_t DragQueryFile(HDROP drop, std::uint32_t index, char* buffer, std::uint32_t size);

// A data object holding a file list (the host's side).
TComPtr<IDataObject> MakeFileListDataObject(TComModule& module, std::vector<std::string> paths);

// --- Menus -------------------------------------------------------------------------------------------------

// A 24-bit bitmap, rows top to bottom, three bytes (blue, green, red) per pixel.
struct TBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Bgr;
};
using HBITMAP = std::shared_ptr<const TBitmap>;

struct TMenuItem {
  UINT_PTR Id = 0;
  std::u16string Text;
  HBITMAP UncheckedBitmap;
  HBITMAP CheckedBitmap;
};

// A menu: its items in order.
struct TMenu {
  std::vector<TMenuItem> Items;
};
using HMENU = TMenu*;

inline constexpr std::uint32_t MF_STRING = 0x0000;
inline constexpr std::uint32_t MF_BYPOSITION = 0x0400;

// Inserts a string item before the item at `position` (at the end when past it). Only insertion by
// position is known here: false for other flags.
bool InsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, UINT_PTR id, const char16_t* text);
// Sets the bitmaps shown beside the item at `position` (by position only).
bool SetMenuItemBitmaps(HMENU menu, std::uint32_t position, std::uint32_t flags, HBITMAP unchecked, HBITMAP checked);

// --- The extension's interfaces ----------------------------------------------------------------------

using HKEY = void*;  // the selection's class key; not used by the hosts here (always null)

struct IShellExtInit : IUnknown {
  static constexpr IID kIid = MakeGuid(0x000214E8, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  // `folder` names the folder of a background click (null for a selection); `data` holds the selection.
  virtual HRESULT Initialize(const void* folder, IDataObject* data, HKEY key) = 0;

 protected:
  ~IShellExtInit() = default;
};

// QueryContextMenu flags.
inline constexpr std::uint32_t CMF_NORMAL = 0x0000;
inline constexpr std::uint32_t CMF_DEFAULTONLY = 0x0001;
// GetCommandString request kinds: the help text, 8-bit or (with GCS_UNICODE) UTF-16.
inline constexpr std::uint32_t GCS_HELPTEXTA = 0x0001;
inline constexpr std::uint32_t GCS_UNICODE = 0x0004;
inline constexpr std::uint32_t GCS_HELPTEXTW = GCS_HELPTEXTA | GCS_UNICODE;
inline constexpr std::uint32_t GCS_VERBA = 0x0000;

// A verb is a command offset (below 0x10000) or, when any of the upper bits are set, a pointer to text.
inline constexpr UINT_PTR MakeIntVerb(std::uint16_t offset) { return offset; }
inline constexpr bool IsTextVerb(UINT_PTR verb) { return (verb >> 16) != 0; }

using HWND_SHELL = std::uint64_t;

struct CMINVOKECOMMANDINFO {
  std::uint32_t cbSize = sizeof(CMINVOKECOMMANDINFO);
  std::uint32_t fMask = 0;
  HWND_SHELL hwnd = 0;
  UINT_PTR lpVerb = 0;
  const char* lpParameters = nullptr;
  const char* lpDirectory = nullptr;
  int nShow = 1;
};

struct IContextMenu : IUnknown {
  static constexpr IID kIid = MakeGuid(0x000214E4, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  // Adds items at `index` with identifiers from `firstId` to `lastId`; a success code whose value is
  // the number of identifiers used.
  virtual HRESULT QueryContextMenu(HMENU menu, std::uint32_t index, std::uint32_t firstId, std::uint32_t lastId,
                                   std::uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) = 0;
  // Copies the item's text of the requested kind into `name`, `size` units long (bytes, or UTF-16 units
  // with GCS_UNICODE, `name` then pointing at char16_t storage).
  virtual HRESULT GetCommandString(UINT_PTR command, std::uint32_t kind, std::uint32_t* reserved, char* name,
                                   std::uint32_t size) = 0;

 protected:
  ~IContextMenu() = default;
};

}  // namespace platform
