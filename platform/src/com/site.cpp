/*
 * Queries a site for an interface, clearing out first and failing on a null site.
 */
#include "platform/com/site.h"

namespace platform {

HRESULT GetSiteInterface(IUnknown* site, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!site) return E_FAIL;
  return site->QueryInterface(iid, out);
}

}  // namespace platform
