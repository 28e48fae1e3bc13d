// TXpcomObject: the reference counting and QueryInterface of one component-layer object that answers
// nsISupports and its one interface. The count starts at 0; the object deletes itself when the last
// reference goes (holding the count at 1 meanwhile, so a call made while it goes cannot delete it again).
#pragma once

#include <atomic>

#include "platform/xpcom/xpcom.h"

namespace platform::xpcom {

template <class Interface>
class TXpcomObject : public Interface {
 public:
  nsresult QueryInterface(const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    if (iid != nsISupports::kIid && iid != Interface::kIid) return NS_ERROR_NO_INTERFACE;
    *result = static_cast<Interface*>(this);
    AddRef();
    return NS_OK;
  }
  nsrefcnt AddRef() override { return refs_.fetch_add(1) + 1; }
  nsrefcnt Release() override {
    const nsrefcnt left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      refs_.store(1);
      delete this;
    }
    return left;
  }

 protected:
  TXpcomObject() = default;
  virtual ~TXpcomObject() = default;

 private:
  std::atomic<nsrefcnt> refs_{0};
};

}  // namespace platform::xpcom
