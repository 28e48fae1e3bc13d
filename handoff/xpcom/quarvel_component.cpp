// IQvXpCom: the browser component that hands links to QV Manager through the shared link sender.
#include <new>

#include "handoff/linkbatch/link_batch.h"
#include "handoff/xpcom/quarvel_interface.h"
#include "platform/xpcom/object.h"

namespace qv::xpcom {
namespace {

using namespace platform::xpcom;

// Each component object owns its own batch, so links pushed through one instance are flushed only
// by that same instance.
class CQuarvel final : public TXpcomObject<IQuarvel> {
 public:
  nsresult PushLink(const char* link, const char* referrer, const char* third, std::int32_t* result) override {
    const std::int32_t code = handoff::LinkBatchAdd(batch_, link, referrer, third);
    // The out parameter is optional; when it is null the call still reports NS_OK and the code is
    // dropped.
    if (result) *result = code;
    return NS_OK;
  }
  nsresult FlushLinks(std::int32_t flag, std::int32_t* result) override {
    const std::int32_t code = handoff::LinkBatchSend(batch_, flag);
    if (result) *result = code;
    return NS_OK;
  }

 private:
  handoff::LinkBatch batch_;
};

// This factory is registered for the contract. It refuses aggregation, turns an allocation failure
// into NS_ERROR_OUT_OF_MEMORY and hands out the requested interface.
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
  // The temporary reference keeps the object alive while QueryInterface runs, so a successful
  // query leaves exactly its own reference for the caller.
  object->AddRef();
  const nsresult r = object->QueryInterface(iid, result);
  object->Release();  // destroys the object when the query failed
  return r;
}

// String-literal concatenation with the build's QVM_XPCOM_SERVICE_HOST forms the contract
// identifier at compile time.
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

// The component manager looks up this exported entry by name; it wraps the one-entry component
// table in a generic module.
extern "C" __attribute__((visibility("default"))) platform::xpcom::nsresult NSGetModule(
    platform::xpcom::nsIComponentManager*, platform::xpcom::nsIFile*, platform::xpcom::nsIModule** result) {
  return platform::xpcom::NS_NewGenericModule2(&qv::xpcom::kModule, result);
}
