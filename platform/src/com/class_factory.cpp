/*
 * A class factory's object creation and server locking: CreateInstance builds an object with the
 * stored creator and turns exceptions into error codes, and LockServer forwards to the owning
 * module's lock count.
 */
#include "platform/com/class_factory.h"

namespace platform {

HRESULT TClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  TComPtr<IUnknown> object;
  try {
    object = creator_();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  if (!object) return E_FAIL;
  return object->QueryInterface(iid, out);  // the object goes with `object` when the query fails
}

HRESULT TClassFactory::LockServer(bool lock) {
  if (lock)
    OwnerModule().Lock();
  else
    OwnerModule().Unlock();
  return S_OK;
}

}  // namespace platform
