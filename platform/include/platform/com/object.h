// Reference-counted objects with QueryInterface by identifier, and the module counts that tell a host
// whether an in-process server can be unloaded.
//
//   class TThing final : public TComObject<IFirst, ISecond> {
//    public:
//     explicit TThing(TComModule& module) : TComObject(module) {}
//     ...  // the interfaces' methods
//   };
//   TComPtr<IFirst> p = MakeComObject<TThing>(module);
//
// The count starts at 0 and MakeComObject takes the first reference; the object deletes itself when
// the last reference goes. While it lives it counts as one object of its module.
#pragma once

#include <atomic>
#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/types.h"

namespace platform {

// The live objects and server locks of one in-process server. A plug-in keeps one for its whole life.
class TComModule {
 public:
  void ObjectCreated() { objects_.fetch_add(1); }
  void ObjectDestroyed() { objects_.fetch_sub(1); }
  void Lock() { locks_.fetch_add(1); }
  void Unlock() { locks_.fetch_sub(1); }
  long Objects() const { return objects_.load(); }
  long Locks() const { return locks_.load(); }
  // S_OK when neither an object nor a lock is alive, else S_FALSE (the answer of DllCanUnloadNow).
  HRESULT CanUnloadNow() const { return objects_.load() == 0 && locks_.load() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

namespace detail {

template <class I>
concept HasBaseInterface = requires { typename I::TBase; };

// The interface `I` or one it extends has the identifier.
template <class I>
bool InterfaceMatches(const IID& iid) {
  if (iid == I::kIid) return true;
  if constexpr (HasBaseInterface<I>) return InterfaceMatches<typename I::TBase>(iid);
  return false;
}

}  // namespace detail

template <class First, class... Rest>
class TComObject : public First, public Rest... {
 public:
  explicit TComObject(TComModule& module) : module_(module) { module_.ObjectCreated(); }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIid) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (detail::InterfaceMatches<First>(iid)) {
      *out = static_cast<First*>(this);
    } else {
      auto tryOne = [&]<class I>() {
        if (!*out && detail::InterfaceMatches<I>(iid)) *out = static_cast<I*>(this);
      };
      (tryOne.template operator()<Rest>(), ...);
      (void)tryOne;  // a class with one interface has nothing more to try
    }
    if (!*out) *out = QueryExtraInterface(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
  TComModule& OwnerModule() const { return module_; }

 protected:
  virtual ~TComObject() { module_.ObjectDestroyed(); }
  // For interfaces that are not bases of the class (a tear-off or a member object); no reference is taken
  // here, QueryInterface adds it.
  virtual void* QueryExtraInterface(const IID&) { return nullptr; }
  // The count's steps for a class that reports them (its own AddRef and Release): the new count, and no
  // delete at 0, which the caller then does itself.
  ULONG AddReference() { return refs_.fetch_add(1) + 1; }
  ULONG DropReference() { return refs_.fetch_sub(1) - 1; }

 private:
  TComModule& module_;
  std::atomic<ULONG> refs_{0};
};

// Creates an object and returns its first reference as the interface `I`.
template <class T, class I = void, class... Args>
auto MakeComObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  if constexpr (std::is_void_v<I>) {
    return TComPtr<T>(object);
  } else if constexpr (std::is_same_v<I, IUnknown>) {
    return TComPtr<IUnknown>(object->Identity());
  } else {
    return TComPtr<I>(static_cast<I*>(object));
  }
}

}  // namespace platform
