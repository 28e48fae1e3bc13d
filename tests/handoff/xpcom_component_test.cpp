// The browser component loaded as the browser's component manager loads it: NSGetModule, the module's
// registration, an object by contract identifier, and its calls reaching the stand-in receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/xpcom/quarvel_interface.h"
#include "platform/registry.h"
#include "platform/xpcom/component_manager.h"
#include "receiver_process.h"
#include "support/test_env.h"

namespace qv::xpcom {
namespace {

using namespace platform::xpcom;
using Strings = std::vector<std::string>;

// The contract identifier is assembled at compile time from the service host macro, so it matches
// whatever the component was built with.
constexpr const char* kContract = "@" QVM_XPCOM_SERVICE_HOST "/xpcom;1";

class XpcomComponentTest : public ::testing::Test {
 protected:
  // The install key is deleted first so that no value left behind by an earlier test changes how
  // the component behaves, and the library is loaded through the manager, which runs the module's
  // registration.
  void SetUp() override {
    qvtest::UseFreshFolders();
    platform::RegDeleteKey(platform::Hive::LocalMachine, handoff::kInstallKey);
    std::string error;
    ASSERT_EQ(manager_.LoadComponentLibrary(QVM_XPCOM_LIBRARY, &error), NS_OK) << error;
  }
  // Returns nullptr, with a non-fatal failure, when the manager cannot make the object; the caller
  // owns the one reference it gets and must Release it.
  IQuarvel* Make() {
    IQuarvel* object = nullptr;
    EXPECT_EQ(manager_.CreateInstanceByContractID(kContract, nullptr, IQuarvel::kIid, reinterpret_cast<void**>(&object)),
              NS_OK);
    return object;
  }
  TComponentManager manager_;
};

// Exactly one component is registered, and its location is the library path passed to
// LoadComponentLibrary.
TEST_F(XpcomComponentTest, TheModuleRegistersItsOneComponent) {
  ASSERT_EQ(manager_.Components().size(), 1u);
  const auto& c = manager_.Components()[0];
  EXPECT_EQ(c.Cid, kQuarvelCid);
  EXPECT_EQ(c.ContractId, kContract);
  EXPECT_EQ(c.ClassName, "Quarvel");
  EXPECT_EQ(c.Location, QVM_XPCOM_LIBRARY);
}

TEST_F(XpcomComponentTest, TheObjectAnswersItsInterfacesOnly) {
  IQuarvel* object = Make();
  ASSERT_TRUE(object);
  nsISupports* base = nullptr;
  // A successful QueryInterface hands back the same pointer with one more reference, so releasing
  // base leaves 1, and a failed one sets its out pointer to null.
  EXPECT_EQ(object->QueryInterface(nsISupports::kIid, reinterpret_cast<void**>(&base)), NS_OK);
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(object));
  void* other = nullptr;
  EXPECT_EQ(object->QueryInterface(nsIFactory::kIid, &other), NS_ERROR_NO_INTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(base->Release(), 1u);
  // Aggregation is refused; an unknown interface makes no object.
  void* aggregated = nullptr;
  EXPECT_EQ(manager_.CreateInstanceByContractID(kContract, base, IQuarvel::kIid, &aggregated), NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(manager_.CreateInstanceByContractID(kContract, nullptr, nsIFactory::kIid, &aggregated),
            NS_ERROR_NO_INTERFACE);
  EXPECT_EQ(manager_.CreateInstanceByContractID("@other/x;1", nullptr, IQuarvel::kIid, &aggregated),
            NS_ERROR_FACTORY_NOT_REGISTERED);
  // The last reference goes here, so the count reaches 0.
  EXPECT_EQ(object->Release(), 0u);
}

// The receiver runs before the first flush, so both flushes are delivered; its first block holds
// the two pushed links in push order, with the first push's referrer and the flush argument as
// "flag".
TEST_F(XpcomComponentTest, PushedLinksReachTheProgramWhenFlushed) {
  qvtest::ReceiverProcess receiver;
  IQuarvel* object = Make();
  ASSERT_TRUE(object);
  std::int32_t result = -1;
  EXPECT_EQ(object->PushLink("http://quarvel.test/files/a1", "http://page.test/", "x", &result), NS_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(object->PushLink("http://quarvel.test/files/b2", nullptr, nullptr, &result), NS_OK);
  EXPECT_EQ(object->FlushLinks(0, &result), NS_OK);
  EXPECT_EQ(result, handoff::kHandoffOk);
  // The same object sends again: only what was pushed since, here nothing.
  EXPECT_EQ(object->FlushLinks(1, &result), NS_OK);
  EXPECT_EQ(result, handoff::kHandoffOk);
  object->Release();

  // Waits for both messages, because the second flush is sent even though it carries no links.
  const auto blocks = receiver.WaitForBlocks(2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Get("count"), "2");
  EXPECT_EQ(blocks[0].Get("flag"), "0");
  EXPECT_EQ(blocks[0].All("link"), (Strings{"http://quarvel.test/files/a1", "http://quarvel.test/files/b2"}));
  EXPECT_EQ(blocks[0].Get("referrer"), "http://page.test/");
  EXPECT_EQ(blocks[1].Get("count"), "0");
}

// With no receiver window, the flush reports kHandoffNoProgram and keeps the pushed link for the
// next flush instead of dropping it.
TEST_F(XpcomComponentTest, WithoutTheProgramFlushGives1AndKeepsTheLinks) {
  IQuarvel* object = Make();
  ASSERT_TRUE(object);
  std::int32_t result = -1;
  object->PushLink("http://quarvel.test/files/kept", "", "", &result);
  EXPECT_EQ(object->FlushLinks(1, &result), NS_OK);
  EXPECT_EQ(result, handoff::kHandoffNoProgram);
  // Once the program runs, the kept link goes with the next flush.
  qvtest::ReceiverProcess receiver;
  EXPECT_EQ(object->FlushLinks(1, &result), NS_OK);
  EXPECT_EQ(result, handoff::kHandoffOk);
  object->Release();
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("link"), Strings{"http://quarvel.test/files/kept"});
}

}  // namespace
}  // namespace qv::xpcom
