// IQvXpCom: the browser component that hands links to QV Manager through the shared link sender.
#include <atomic>
#include <new>

#include "handoff/linkbatch/link_batch.h"
#include "handoff/xpcom/quarvel_interface.h"

namespace qv::xpcom {
namespace {

using namespace platform::xpcom;

class CQuarvel final : public IQuarvel {
 public:
  nsresult QueryInterface(const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    if (iid != nsISupports::kIid && iid != IQuarvel::kIid) return NS_ERROR_NO_INTERFACE;
    *result = static_cast<IQuarvel*>(this);
    AddRef();
    return NS_OK;
  }
  nsrefcnt AddRef() override { return refs_.fetch_add(1) + 1; }
  nsrefcnt Release() override {
    const nsrefcnt left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      refs_.store(1);  // a call made while the object goes must not destroy it twice
      delete this;
    }
    return left;
  }

  nsresult PushLink(const char* link, const char* referrer, const char* third, std::int32_t* result) override {
    const std::int32_t code = handoff::LinkBatchAdd(batch_, link, referrer, third);
    if (result) *result = code;
    return NS_OK;
  }
  nsresult FlushLinks(std::int32_t flag, std::int32_t* result) override {
    const std::int32_t code = handoff::LinkBatchSend(batch_, flag);
    if (result) *result = code;
    return NS_OK;
  }

 private:
  ~CQuarvel() = default;
  std::atomic<nsrefcnt> refs_{0};
  handoff::LinkBatch batch_;
};

nsresult QuarvelConstructor(nsISupports* outer, const nsIID& iid, void** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  if (outer) return NS_ERROR_NO_AGGREGATION;
  CQuarvel* object = nullptr;
  try {
    object = new CQuarvel;
  } catch (const std::exception&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  object->AddRef();
  const nsresult r = object->QueryInterface(iid, result);
  object->Release();  // destroys the object when the query failed
  return r;
}

constexpr const char* kContractId = "@" QVM_XPCOM_SERVICE_HOST "/xpcom;1";

const nsModuleComponentInfo kComponents[] = {{
    .mDescription = kQuarvelDescription,
    .mCID = kQuarvelCid,
    .mContractID = kContractId,
    .mConstructor = QuarvelConstructor,
}};

const nsModuleInfo kModule{
    .mVersion = NS_MODULEINFO_VERSION,
    .mModuleName = kQuarvelModuleName,
    .mComponents = kComponents,
    .mCount = 1,
};

}  // namespace
}  // namespace qv::xpcom

extern "C" __attribute__((visibility("default"))) platform::xpcom::nsresult NSGetModule(
    platform::xpcom::nsIComponentManager*, platform::xpcom::nsIFile*, platform::xpcom::nsIModule** result) {
  return platform::xpcom::NS_NewGenericModule2(&qv::xpcom::kModule, result);
}
