// The COM layer: reference counts and QueryInterface, module counts, class factories, dispatch by
// DISPID, connection points, registration, and a real server library loaded through its exports.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/registration.h"
#include "platform/com/server_library.h"
#include "platform/com/site.h"
#include "platform/registry.h"
#include "com_test_server.h"
#include "support/test_env.h"

using namespace platform;

namespace {

// Each interface carries its own kIid and names its parent in TBase, so a query for IBase is
// answered by an object built on IDerived. The protected destructor stops deletion through an
// interface pointer, which leaves Release to free the object.
struct IBase : IUnknown {
  static constexpr IID kIid = MakeGuid(0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  using TBase = IUnknown;
  virtual int Base() = 0;

 protected:
  ~IBase() = default;
};
struct IDerived : IBase {
  static constexpr IID kIid = MakeGuid(0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
  using TBase = IBase;
  virtual int Derived() = 0;

 protected:
  ~IDerived() = default;
};
struct IOther : IUnknown {
  static constexpr IID kIid = MakeGuid(0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3);
  using TBase = IUnknown;
  virtual int Other() = 0;

 protected:
  ~IOther() = default;
};
// No object in these tests implements this IID.
constexpr IID kAbsentIid = MakeGuid(0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9);

// Implements two interface chains on one object. The optional flag is set by the destructor, so a
// test can see when the last Release frees it.
class TTwoFaced final : public TComObject<IDerived, IOther> {
 public:
  explicit TTwoFaced(TComModule& m, bool* destroyed = nullptr) : TComObject(m), destroyed_(destroyed) {}
  ~TTwoFaced() override {
    if (destroyed_) *destroyed_ = true;
  }
  int Base() override { return 1; }
  int Derived() override { return 2; }
  int Other() override { return 3; }

 private:
  bool* destroyed_;
};

TEST(ComObjectTest, QueryInterfaceFindsEveryInterfaceItsBasesAndOneIdentity) {
  TComModule module;
  bool destroyed = false;
  {
    auto derived = MakeComObject<TTwoFaced, IDerived>(module, &destroyed);
    EXPECT_EQ(derived->Derived(), 2);
    auto base = derived.As<IBase>();  // a base of an interface is found too
    ASSERT_TRUE(base);
    EXPECT_EQ(base->Base(), 1);
    auto other = derived.As<IOther>();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Other(), 3);
    EXPECT_TRUE(SameObject(base.Get(), other.Get()));  // one IUnknown whichever way it is asked
    EXPECT_EQ(ComQuery<IUnknown>(base.Get()).Get(), ComQuery<IUnknown>(other.Get()).Get());

    // out starts non-null so the test can see that a failed query clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(derived->QueryInterface(kAbsentIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);  // a failed query leaves no stale pointer behind
    EXPECT_EQ(derived->QueryInterface(IOther::kIid, nullptr), E_POINTER);
    // The module counts its live objects, and the count falls to 0 once the scope ends.
    EXPECT_EQ(module.Objects(), 1);
  }
  EXPECT_TRUE(destroyed);  // every reference released: the object is gone
  EXPECT_EQ(module.Objects(), 0);
}

TEST(ComObjectTest, AddRefAndReleaseReturnTheCountAndTheLastReleaseFrees) {
  TComModule module;
  bool destroyed = false;
  auto p = MakeComObject<TTwoFaced, IOther>(module, &destroyed);
  IOther* raw = p.Get();
  // The pointer made by MakeComObject already holds one reference, so AddRef returns 2 and Release
  // returns 1.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  p.Reset();
  EXPECT_TRUE(destroyed);
}

// CanUnloadNow gives S_OK only when the module has no live objects and no locks. The lock from
// LockServer outlives the factory and lasts until module.Unlock().
TEST(ComModuleTest, CanUnloadFollowsObjectsAndLocks) {
  TComModule module;
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  auto factory = MakeComObject<TClassFactory, IClassFactory>(module, IOther::kIid, [&module] {
    return MakeComObject<TTwoFaced, IUnknown>(module);
  });
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);  // the factory itself is an object
  factory->LockServer(true);
  auto keep = factory;
  factory.Reset();
  keep.Reset();
  EXPECT_EQ(module.Objects(), 0);
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);  // locked
  module.Unlock();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST(ClassFactoryTest, CreatesByInterfaceRefusesAggregationAndFreesOnAFailedQuery) {
  TComModule module;
  auto factory = MakeComObject<TClassFactory, IClassFactory>(module, IOther::kIid, [&module] {
    return MakeComObject<TTwoFaced, IUnknown>(module);
  });
  TComPtr<IOther> other;
  ASSERT_EQ(factory->CreateInstance(nullptr, IOther::kIid, other.Put()), S_OK);
  EXPECT_EQ(other->Other(), 3);
  // The count is two because it includes the factory as well as the object it made.
  EXPECT_EQ(module.Objects(), 2);

  void* out = nullptr;
  EXPECT_EQ(factory->CreateInstance(other.Get(), IOther::kIid, &out), CLASS_E_NOAGGREGATION);
  // For an IID the object lacks, the factory still builds an object and then frees it, so the
  // count stays at 2.
  EXPECT_EQ(factory->CreateInstance(nullptr, kAbsentIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module.Objects(), 2);  // the object made for the failed query is gone again

  // A maker that returns an empty pointer makes CreateInstance fail with E_FAIL.
  auto failing = MakeComObject<TClassFactory, IClassFactory>(module, IOther::kIid, [] { return TComPtr<IUnknown>(); });
  EXPECT_EQ(failing->CreateInstance(nullptr, IOther::kIid, &out), E_FAIL);
}

// An event sink whose Invoke sends each DISPID through a dispatch table.
class TSink final : public TComObject<IDispatch> {
 public:
  explicit TSink(TComModule& m) : TComObject(m) {
    // Registered with no argument count, so it is also called with none, as Fire(7) below does.
    // The p.empty() test covers that case.
    table_.Add(7, [this](const TDispParams& p, TVariant*) {
      calls.push_back(p.empty() ? std::string() : p[0].ToText());
      if (onCall) onCall();
      return S_OK;
    });
  }
  HRESULT Invoke(DISPID id, const TDispParams& p, TVariant* r) override { return table_.Call(id, p, r); }
  std::vector<std::string> calls;
  std::function<void()> onCall;

 private:
  TDispatchTable table_;
};

TEST(DispatchTest, MembersAreCalledByDispidWithTheirArgumentCountChecked) {
  TDispatchTable table;
  // Registered with a count of 2, so a call with one argument is refused as DISP_E_BADPARAMCOUNT
  // before the handler could read p[1].
  table.Add(259, [](const TDispParams& p, TVariant* r) {
    if (r) *r = TVariant(p[0].ToText() + "|" + p[1].ToText());
    return S_OK;
  }, 2);
  TVariant result;
  EXPECT_EQ(table.Call(259, {TVariant("a"), TVariant(std::int32_t{5})}, &result), S_OK);
  EXPECT_EQ(result, TVariant("a|5"));
  EXPECT_EQ(table.Call(259, {TVariant("a")}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(table.Call(104, {}, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(DispatchCall(nullptr, 0), E_POINTER);
}

TEST(VariantTest, OrdinalsTextsAndDispatchReferences) {
  struct Case {
    TVariant value;
    std::optional<std::int32_t> ordinal;
    std::string text;
  };
  // Empty and Null have no ordinal and give empty text. A true bool is the ordinal -1.
  const Case cases[] = {
      {TVariant(), std::nullopt, ""},
      {TVariant(TVariant::Null{}), std::nullopt, ""},
      {TVariant(std::int32_t{-7}), -7, "-7"},
      {TVariant(true), -1, "true"},
      {TVariant("12"), std::nullopt, "12"},  // a text is not an ordinal, even when it looks like one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.AsOrdinal(), c.ordinal) << c.text;
    EXPECT_EQ(c.value.ToText(), c.text);
  }
  TComModule module;
  auto sink = MakeComObject<TSink, IDispatch>(module);
  // A variant built from a dispatch pointer returns the same pointer. A text variant returns none.
  TVariant v(sink);
  EXPECT_EQ(v.AsDispatch().Get(), sink.Get());
  EXPECT_FALSE(TVariant("x").AsDispatch());
}

// Offers one connection point, for kEvents. Any other IID gets CONNECT_E_NOCONNECTION with out
// cleared.
class TSource final : public TComObject<IConnectionPointContainer> {
 public:
  static constexpr IID kEvents = MakeGuid(0x22222222, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  explicit TSource(TComModule& m) : TComObject(m), point_(MakeComObject<TConnectionPoint>(m, kEvents)) {}
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kEvents) return CONNECT_E_NOCONNECTION;
    return point_->QueryInterface(IConnectionPoint::kIid, reinterpret_cast<void**>(out));
  }
  TConnectionPoint& Point() { return *point_.Get(); }

 private:
  TComPtr<TConnectionPoint> point_;
};

// ConnectEvents returns the advise cookie, or 0 when it fails. Fire returns how many sinks it
// called. Once a cookie is disconnected, a second disconnect with it fails and only the other sink
// hears the next event.
TEST(ConnectionPointTest, CookiesAreNonZeroAndDistinctAndEverySinkHearsTheEvent) {
  TComModule module;
  auto source = MakeComObject<TSource>(module);
  auto a = MakeComObject<TSink>(module);
  auto b = MakeComObject<TSink>(module);
  const DWORD ca = ConnectEvents(source->Identity(), TSource::kEvents, a->Identity());
  const DWORD cb = ConnectEvents(source->Identity(), TSource::kEvents, b->Identity());
  EXPECT_NE(ca, 0u);
  EXPECT_NE(cb, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(source->Point().Fire(7, {TVariant("x")}), 2u);
  EXPECT_EQ(a->calls, std::vector<std::string>{"x"});
  EXPECT_EQ(b->calls, std::vector<std::string>{"x"});

  EXPECT_EQ(DisconnectEvents(source->Identity(), TSource::kEvents, ca), S_OK);
  EXPECT_EQ(DisconnectEvents(source->Identity(), TSource::kEvents, ca), CONNECT_E_NOCONNECTION);
  source->Point().Fire(7, {TVariant("y")});
  EXPECT_EQ(a->calls.size(), 1u);
  EXPECT_EQ(b->calls.size(), 2u);

  // A source without that event interface, and a sink without IDispatch, give no cookie.
  EXPECT_EQ(ConnectEvents(source->Identity(), MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), a->Identity()), 0u);
  auto plain = MakeComObject<TTwoFaced, IUnknown>(module);
  // This object has no IDispatch, so it cannot be advised and gets 0.
  EXPECT_EQ(ConnectEvents(source->Identity(), TSource::kEvents, plain.Get()), 0u);
}

// Sink a's handler unadvises b in the middle of Fire. Fire therefore calls only one sink, b never
// hears the event, and one sink remains connected.
TEST(ConnectionPointTest, ASinkMayDisconnectWhileTheEventRuns) {
  TComModule module;
  auto source = MakeComObject<TSource>(module);
  auto a = MakeComObject<TSink>(module);
  auto b = MakeComObject<TSink>(module);
  DWORD cb = 0;
  a->onCall = [&] { source->Point().Unadvise(cb); };  // a disconnects b before b's turn
  ConnectEvents(source->Identity(), TSource::kEvents, a->Identity());
  cb = ConnectEvents(source->Identity(), TSource::kEvents, b->Identity());
  EXPECT_EQ(source->Point().Fire(7), 1u);
  EXPECT_TRUE(b->calls.empty());
  EXPECT_EQ(source->Point().SinkCount(), 1u);
}

// The interface is asked of the given site. A null site gives E_FAIL and clears out.
TEST(SiteTest, GetSiteAsksTheKeptSite) {
  TComModule module;
  auto site = MakeComObject<TTwoFaced, IUnknown>(module);
  TComPtr<IOther> other;
  EXPECT_EQ(GetSiteInterface(site.Get(), IOther::kIid, other.Put()), S_OK);
  EXPECT_TRUE(other);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetSiteInterface(nullptr, IOther::kIid, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

class ComServerTest : public testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

// Registration writes the class name, the InprocServer32 path and threading model, the class's
// TypeLib link, and the library's name under its version key. Unregistration removes both the
// class key and the TypeLib key.
TEST_F(ComServerTest, RegistrationWritesTheClassAndTypeLibraryAndUnregistrationLeavesNothing) {
  const CLSID clsid = MakeGuid(0x33333333, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  const GUID libid = MakeGuid(0x33333333, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
  ASSERT_TRUE(RegisterServerClass({clsid, "Thing", "/opt/thing.so", "Apartment", libid}));
  ASSERT_TRUE(RegisterTypeLib({libid, 1, 0, "Thing Library"}, "/opt/thing.so"));
  const std::string key = ClassKeyPath(clsid);
  EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, key, "")->text, "Thing");
  EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, key + "\\InprocServer32", "")->text, "/opt/thing.so");
  EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, key + "\\InprocServer32", "ThreadingModel")->text, "Apartment");
  EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, key + "\\TypeLib", "")->text, GuidToString(libid));
  EXPECT_EQ(RegQueryValue(Hive::ClassesRoot, "TypeLib\\" + GuidToString(libid) + "\\1.0", "")->text,
            "Thing Library");

  EXPECT_TRUE(UnregisterServerClass(clsid));
  EXPECT_TRUE(UnregisterTypeLib(libid));
  EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, key));
  EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, "TypeLib\\" + GuidToString(libid)));
  // Unregistering a class that is not there still succeeds.
  EXPECT_TRUE(UnregisterServerClass(clsid));  // nothing there: still fine
}

using comtest::IGreeter;
using comtest::kGreeterClsid;

// The library is opened by path, and its exports make objects, report whether it can unload, and
// register and unregister. CanUnloadNow follows the objects it has made. An unknown CLSID gives
// CLASS_E_CLASSNOTAVAILABLE. RegisterServer writes the library's own file as the server path.
TEST_F(ComServerTest, AServerLibraryIsLoadedThroughItsFourExports) {
  std::string error;
  auto lib = TComServerLibrary::Load(QVM_COM_TEST_SERVER, &error);
  ASSERT_TRUE(lib) << error;
  EXPECT_EQ(lib->CanUnloadNow(), S_OK);
  {
    HRESULT hr = S_OK;
    auto greeter = lib->CreateInstance<IGreeter>(kGreeterClsid, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(greeter->Answer(), 42);
    EXPECT_EQ(lib->CanUnloadNow(), S_FALSE);  // an object made from it is alive
  }
  EXPECT_EQ(lib->CanUnloadNow(), S_OK);

  HRESULT hr = S_OK;
  EXPECT_FALSE(lib->CreateInstance<IGreeter>(MakeGuid(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9), &hr));
  EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);

  ASSERT_EQ(lib->RegisterServer(), S_OK);
  const auto path = RegQueryValue(Hive::ClassesRoot, ClassKeyPath(kGreeterClsid) + "\\InprocServer32", "");
  ASSERT_TRUE(path);
  EXPECT_NE(path->text.find("com_test_server"), std::string::npos);  // the library names its own file
  ASSERT_EQ(lib->UnregisterServer(), S_OK);
  EXPECT_FALSE(RegKeyExists(Hive::ClassesRoot, ClassKeyPath(kGreeterClsid)));
}

// A missing file fails with an error text. libc loads but lacks the entry points, and the error
// says so. A bare name is looked up in the current folder, so the error names "./libc.so.6".
TEST_F(ComServerTest, ALibraryWithoutTheExportsIsRefused) {
  std::string error;
  EXPECT_FALSE(TComServerLibrary::Load("/nonexistent/plugin.so", &error));
  EXPECT_FALSE(error.empty());
  // libc is a shared library, but no server. (Named by its file: a bare name is a file in the current
  // folder, never one found on the loader's search path.)
  const std::string libc = ModulePathOf(reinterpret_cast<const void*>(&::puts));
  ASSERT_FALSE(libc.empty());
  EXPECT_FALSE(TComServerLibrary::Load(libc, &error));
  EXPECT_NE(error.find("entry point"), std::string::npos) << error;
  EXPECT_FALSE(TComServerLibrary::Load("libc.so.6", &error));
  EXPECT_NE(error.find("./libc.so.6"), std::string::npos) << error;
}

}  // namespace
