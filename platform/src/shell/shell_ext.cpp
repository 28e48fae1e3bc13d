/*
 * Gives the shell's clipboard, drag and menu calls a working form over plain in-process objects. A
 * file list becomes an IDataObject whose GetData hands out a new TDropFiles (a copy of the paths)
 * as the medium's HGLOBAL. GlobalLockDrop returns that pointer unchanged, DragQueryFile reads
 * paths from it, and ReleaseStgMedium deletes it. A menu is a vector of items that InsertMenu and
 * SetMenuItemBitmaps edit by position.
 */
#include "platform/shell/shell_ext.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

class TFileListDataObject final : public TComObject<IDataObject> {
 public:
  TFileListDataObject(TComModule& module, std::vector<std::string> paths)
      : TComObject(module), paths_(std::move(paths)) {}

  // Only CF_HDROP content in an HGLOBAL is served; any other request gets DV_E_FORMATETC with the
  // medium left zeroed. pUnkForRelease stays null, so the caller's ReleaseStgMedium deletes the
  // TDropFiles made on each call.
  HRESULT GetData(const FORMATETC& format, STGMEDIUM* medium) override {
    if (!medium) return E_INVALIDARG;
    *medium = {};
    if (format.cfFormat != CF_HDROP || (format.tymed & TYMED_HGLOBAL) == 0 || format.dwAspect != DVASPECT_CONTENT) {
      return DV_E_FORMATETC;
    }
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = new TDropFiles{paths_};
    return S_OK;
  }

 private:
  std::vector<std::string> paths_;
};

}  // namespace

HDROP GlobalLockDrop(HGLOBAL memory) { return static_cast<HDROP>(memory); }

void GlobalUnlock(HGLOBAL) {}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // A medium with a release object is freed by that object. Otherwise an HGLOBAL medium holds a
  // TDropFiles from GetData. Zeroing it afterwards makes a second call do nothing.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    delete static_cast<TDropFiles*>(medium->hGlobal);
  }
  *medium = {};
}

// kDragQueryCount asks for the number of paths. With a buffer, at most size-1 bytes and a NUL are
// written and the bytes copied are returned. For example, "/tmp/ab" with size 4 gives "/tm" and 3.
// With no buffer or size 0, the full length is returned.
std::uint32_t DragQueryFile(HDROP drop, std::uint32_t index, char* buffer, std::uint32_t size) {
  if (!drop) return 0;
  if (index == kDragQueryCount) return static_cast<std::uint32_t>(drop->Paths.size());
  if (index >= drop->Paths.size()) return 0;
  const std::string& path = drop->Paths[index];
  if (buffer && size > 0) {
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return static_cast<std::uint32_t>(n);
  }
  return static_cast<std::uint32_t>(path.size());
}

TComPtr<IDataObject> MakeFileListDataObject(TComModule& module, std::vector<std::string> paths) {
  return MakeComObject<TFileListDataObject, IDataObject>(module, std::move(paths));
}

bool InsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, UINT_PTR id, const char16_t* text) {
  // The flags must be exactly MF_BYPOSITION|MF_STRING. A position past the end appends the item,
  // and null text becomes an empty label.
  if (!menu || (flags & MF_BYPOSITION) == 0 || (flags & ~MF_BYPOSITION) != MF_STRING) return false;
  TMenuItem item;
  item.Id = id;
  item.Text = text ? text : u"";
  const std::size_t at = std::min<std::size_t>(position, menu->Items.size());
  menu->Items.insert(menu->Items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return true;
}

bool SetMenuItemBitmaps(HMENU menu, std::uint32_t position, std::uint32_t flags, HBITMAP unchecked, HBITMAP checked) {
  // The position must name an existing item; both bitmaps are replaced.
  if (!menu || (flags & MF_BYPOSITION) == 0 || position >= menu->Items.size()) return false;
  menu->Items[position].UncheckedBitmap = std::move(unchecked);
  menu->Items[position].CheckedBitmap = std::move(checked);
  return true;
}

}  // namespace platform
