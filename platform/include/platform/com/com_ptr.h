// TComPtr: one counted reference to an interface, released when the pointer goes.
#pragma once

#include <utility>

#include "platform/com/types.h"

namespace platform {

template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  // Takes a new reference to `p`.
  explicit TComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  TComPtr(const TComPtr& o) : TComPtr(o.p_) {}
  TComPtr(TComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~TComPtr() { Reset(); }
  TComPtr& operator=(TComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Adopts a reference the caller already owns (the result of QueryInterface or a creator).
  static TComPtr Adopt(T* p) {
    TComPtr r;
    r.p_ = p;
    return r;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // Gives the reference away (to an out parameter).
  T* Detach() { return std::exchange(p_, nullptr); }
  // For out parameters: releases what is held and returns the slot.
  void** Put() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

  // QueryInterface for another interface; empty when the object does not have it.
  template <class U>
  TComPtr<U> As() const {
    TComPtr<U> r;
    if (p_) p_->QueryInterface(U::kIid, r.Put());
    return r;
  }

  friend bool operator==(const TComPtr& a, const TComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// QueryInterface on any interface pointer; empty when absent.
template <class U, class T>
TComPtr<U> ComQuery(T* p) {
  TComPtr<U> r;
  if (p) p->QueryInterface(U::kIid, r.Put());
  return r;
}

// Two pointers name the same object when their IUnknowns are equal.
template <class A, class B>
bool SameObject(A* a, B* b) {
  return ComQuery<IUnknown>(a).Get() == ComQuery<IUnknown>(b).Get();
}

}  // namespace platform
