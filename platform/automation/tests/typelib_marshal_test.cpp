// Marshaling between apartments: a call from another thread without
// marshaling fails; through the proxy it runs on the owner thread, with
// arguments and results copied, errors carried back, and calls back into
// the caller's apartment served while it waits.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tessivar/automation/error.h"
#include "tessivar/automation/marshal.h"
#include "typelib_calc.h"

namespace {

using tsv::Bstr;
using tsv::ComPtr;

// A thread with its own apartment that owns one Calc and serves calls until
// stopped.
class Owner {
 public:
  // Blocks until the new thread has filled in apartment_, calc_ and marshaled_. The writes come
  // before set_value and the wait returns after it, so the getters can read these fields from the
  // test thread without a lock.
  Owner() {
    std::promise<void> ready;
    // Started in the body because thread_ is declared ahead of the fields the lambda writes. By
    // now their default initialisers have run and cannot overwrite what the thread stores.
    thread_ = std::thread([this, &ready] {
      CoInitialize(nullptr);
      apartment_ = tsv::current_apartment();
      calc_ = Calc::create().detach();
      EXPECT_EQ(tsv::marshal_interface(tsv::iid_of<ICalc>(), calc_, marshaled_), S_OK);
      ready.set_value();
      // stop_ is a plain bool, read here on the owner thread; the destructor therefore posts the
      // change to this apartment instead of assigning it from outside. Calls from proxies are
      // served in this same loop.
      tsv::apartment_run_until([this] { return stop_; });
      calc_->Release();
      CoUninitialize();
    });
    ready.get_future().wait();
  }
  // The post has to come before the join, or the loop would not end and the join would wait for
  // good. The join in turn comes before the members go away, since the thread uses them through
  // this.
  ~Owner() {
    tsv::apartment_post(apartment_, [this] { stop_ = true; });
    thread_.join();
  }
  tsv::ApartmentId apartment() const { return apartment_; }
  ICalc* raw() const { return calc_; }
  tsv::MarshaledInterface& marshaled() { return marshaled_; }

 private:
  std::thread thread_;
  tsv::ApartmentId apartment_ = 0;
  ICalc* calc_ = nullptr;
  tsv::MarshaledInterface marshaled_;
  bool stop_ = false;
};

class Marshaling : public ::testing::Test {
 protected:
  void SetUp() override {
    // A repeated CoInitialize on one thread returns S_FALSE, so insisting on S_OK also shows that
    // the previous test closed its apartment.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    owner_ = std::make_unique<Owner>();
    ASSERT_EQ(tsv::unmarshal_interface(owner_->marshaled(), tsv::iid_of<ICalc>(), proxy_.put_void()), S_OK);
  }
  // The proxy goes first, while the owner thread still serves calls and can take its release.
  // Resetting owner_ then ends that thread, which may post releases back here; they must run
  // before the count of live objects is checked and before this apartment closes.
  void TearDown() override {
    proxy_.reset();
    owner_.reset();
    // Releases the owner posted back here for this apartment's objects.
    tsv::apartment_dispatch_pending();
    EXPECT_EQ(Calc::live.load(), 0);
    CoUninitialize();
  }
  std::unique_ptr<Owner> owner_;
  ComPtr<ICalc> proxy_;
};

TEST_F(Marshaling, ACallWithoutMarshalingFailsWithWrongThread) {
  VARIANT_BOOL flag;
  EXPECT_EQ(owner_->raw()->get_Flag(&flag), RPC_E_WRONG_THREAD);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(owner_->raw()->Invoke(0x68030000, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            RPC_E_WRONG_THREAD);
}

TEST_F(Marshaling, TheProxyRunsEachCallOnTheOwnerThread) {
  ASSERT_NE(static_cast<void*>(proxy_.get()), static_cast<void*>(owner_->raw()));
  LONG apartment = 0;
  ASSERT_EQ(proxy_->get_Apartment(&apartment), S_OK);
  EXPECT_EQ(static_cast<tsv::ApartmentId>(apartment), owner_->apartment());
  EXPECT_NE(static_cast<tsv::ApartmentId>(apartment), tsv::current_apartment());

  ASSERT_EQ(proxy_->put_Flag(1), S_OK);
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(proxy_->get_Flag(&flag), S_OK);
  EXPECT_EQ(flag, 1);

  BSTR text = SysAllocString(u"abc");
  SHORT number = 41;
  tsv::Variant value(u"v");
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(proxy_->Describe(&text, &number, value.get(), &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(tsv::view(result.bstrVal), u"abc|41|v");
  VariantClear(&result);

  // Bump changes both arguments in place: 41 becomes 42 and "abc" becomes "abc!". The string
  // behind text may be a new one afterwards, so what gets freed later is whatever text holds then.
  ASSERT_EQ(proxy_->Bump(&number, &text), S_OK);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(tsv::view(text), u"abc!");

  ASSERT_EQ(proxy_->put_Name(text), S_OK);
  SysFreeString(text);
  Bstr name;
  ASSERT_EQ(proxy_->get_Name(name.put()), S_OK);
  EXPECT_EQ(name.view(), u"abc!");
}

TEST_F(Marshaling, AnErrorOnTheOwnerReachesTheCallerWithItsDescription) {
  HRESULT hr = proxy_->Fail(6);
  EXPECT_EQ(hr, tsv::runtime_hresult(6));
  // Error details are kept per thread in COM, so finding them here means they were carried over
  // from the owner thread along with the HRESULT.
  tsv::ErrorDetails e = tsv::take_error(hr);
  EXPECT_EQ(e.description, u"failure 6");
  EXPECT_EQ(e.source, u"Calc");

  ComPtr<IDispatch> d = proxy_.as<IDispatch>();
  ASSERT_TRUE(d);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 13;
  DISPPARAMS p{&arg, nullptr, 1, 0};
  EXCEPINFO excep{};
  EXPECT_EQ(d->Invoke(0x60030002, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, &excep, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, tsv::runtime_hresult(13));
  EXPECT_EQ(tsv::view(excep.bstrDescription), u"failure 13");
  tsv::clear_excepinfo(&excep);
}

TEST_F(Marshaling, LateBoundCallsCopyArgumentsBothWays) {
  ComPtr<IDispatch> d = proxy_.as<IDispatch>();
  ASSERT_TRUE(d);
  // Bump is found under BUMP, so the lookup ignores case. The cast is needed because GetIDsOfNames
  // takes pointers to non-const text.
  LPOLESTR name = const_cast<LPOLESTR>(u"BUMP");
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x60030001);
  SHORT number = 1;
  BSTR text = SysAllocString(u"t");
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BYREF | VT_BSTR;  // the last argument first
  args[0].pbstrVal = &text;
  args[1].vt = VT_BYREF | VT_I2;
  args[1].piVal = &number;
  DISPPARAMS p{args, nullptr, 2, 0};
  ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(tsv::view(text), u"t!");
  SysFreeString(text);

  UINT count = 0;
  ASSERT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);
  Bstr type_name;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, type_name.put(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(type_name.view(), u"ICalc");

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = VT_BSTR;
  bad.bstrVal = SysAllocString(u"not a number");
  VARIANT second;
  VariantInit(&second);
  second.vt = VT_BSTR;
  second.bstrVal = SysAllocString(u"x");
  // Arguments are stored last first, so bad is the first parameter, the number, and sits at index
  // 1. That index is what arg_err reports; 99 beforehand shows it was written. The array holds
  // shallow copies sharing the strings of bad and second, so clearing the two originals frees them
  // once.
  VARIANT two[2] = {second, bad};
  DISPPARAMS q{two, nullptr, 2, 0};
  UINT arg_err = 99;
  EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &q, nullptr, nullptr, &arg_err), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 1u);
  VariantClear(&bad);
  VariantClear(&second);
}

TEST_F(Marshaling, CallsBackIntoTheWaitingCallerAreServed) {
  ComPtr<ICalc> mine = Calc::create();
  ASSERT_EQ(proxy_->putref_Partner(mine.get()), S_OK);
  // The owner calls its partner, which lives here, while this thread waits.
  LONG apartment = 0;
  // This thread is blocked in the call while the owner calls mine in this apartment. If the wait
  // did not serve incoming calls, both threads would wait on each other.
  ASSERT_EQ(proxy_->PartnerApartment(&apartment), S_OK);
  EXPECT_EQ(static_cast<tsv::ApartmentId>(apartment), tsv::current_apartment());

  // Coming back, the partner is this apartment's own object, not a proxy.
  ComPtr<ICalc> back;
  ASSERT_EQ(proxy_->get_Partner(back.put()), S_OK);
  EXPECT_EQ(back.get(), mine.get());
  ASSERT_EQ(proxy_->putref_Partner(nullptr), S_OK);
}

TEST_F(Marshaling, ObjectsInLateBoundArgumentsAreMarshaledInTurn) {
  // The partner crosses as a plain IDispatch; the owner asks it for ICalc,
  // which is answered from here while this thread waits.
  ComPtr<ICalc> mine = Calc::create();
  ComPtr<IDispatch> d = proxy_.as<IDispatch>();
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_DISPATCH;
  // Borrowed from mine without an AddRef, so value must not be cleared afterwards.
  value.pdispVal = mine.get();
  // A property put, by reference too, passes its new value as a named argument under
  // DISPID_PROPERTYPUT, hence the 1 for named arguments.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS p{&value, &put, 1, 1};
  ASSERT_EQ(d->Invoke(0x40030001, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &p, nullptr, nullptr, nullptr), S_OK);
  LONG apartment = 0;
  ASSERT_EQ(proxy_->PartnerApartment(&apartment), S_OK);
  EXPECT_EQ(static_cast<tsv::ApartmentId>(apartment), tsv::current_apartment());
  ASSERT_EQ(proxy_->putref_Partner(nullptr), S_OK);
}

TEST_F(Marshaling, TheProxyAnswersItsInterfacesAndMarshalsOthers) {
  ComPtr<IUnknown> unknown = proxy_.as<IUnknown>();
  ComPtr<IDispatch> dispatch = proxy_.as<IDispatch>();
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(proxy_.get()));
  EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(proxy_.get()));
  // A non-null start value shows that a failed QueryInterface sets the pointer to null.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(proxy_->QueryInterface(tsv::iid_of<ITypeInfo>(), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(Marshaling, MarshalingChecksWhatItIsGiven) {
  ComPtr<ICalc> local = Calc::create();
  tsv::MarshaledInterface m;
  EXPECT_EQ(tsv::marshal_interface(tsv::iid_of<ITypeInfo>(), local.get(), m), REGDB_E_IIDNOTREG);
  EXPECT_EQ(tsv::marshal_interface(tsv::iid_of<ICalc>(), nullptr, m), E_POINTER);
  ASSERT_EQ(tsv::marshal_interface(tsv::iid_of<ICalc>(), local.get(), m), S_OK);
  ComPtr<ICalc> same;
  // Asking for the wrong interface does not use up m, as the next call still succeeds. A
  // successful unmarshal does empty it, so a second one gets E_INVALIDARG.
  EXPECT_EQ(tsv::unmarshal_interface(m, IID_IDispatch, same.put_void()), E_NOINTERFACE);
  // In its own apartment the object comes back as itself.
  ASSERT_EQ(tsv::unmarshal_interface(m, tsv::iid_of<ICalc>(), same.put_void()), S_OK);
  EXPECT_EQ(same.get(), local.get());
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(tsv::unmarshal_interface(m, tsv::iid_of<ICalc>(), same.put_void()), E_INVALIDARG);
}

TEST_F(Marshaling, AThreadOutsideAnyApartmentWaitsForTheOwner) {
  LONG apartment = 0;
  HRESULT hr = E_FAIL;
  // A second proxy, used by a thread that never entered an apartment.
  ICalc* second = nullptr;
  ASSERT_EQ(tsv::make_proxy(owner_->raw(), tsv::iid_of<ICalc>(), owner_->apartment(), reinterpret_cast<void**>(&second)),
            S_OK);
  // The test thread sits in join and serves nothing, so the owner alone has to complete the call.
  // second is a raw pointer so that its one reference can be released on the plain thread as well.
  std::thread plain([&] {
    hr = second->get_Apartment(&apartment);
    second->Release();
  });
  plain.join();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(static_cast<tsv::ApartmentId>(apartment), owner_->apartment());
}

}  // namespace

namespace {

// An object that is never freed, so that it may outlive its apartment.
struct Lasting final : IDispatch {
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // Starts at 0, so the count shows just the references others have taken; atomic because more
  // than one thread may change it.
  std::atomic<ULONG> refs{0};
};

TEST(MarshalingDisconnected, CallsAfterTheOwnerEndedFailWithDisconnected) {
  static Lasting object;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  tsv::MarshaledInterface m;
  std::thread owner([&] {
    CoInitialize(nullptr);
    EXPECT_EQ(tsv::marshal_interface(IID_IDispatch, &object, m), S_OK);
    CoUninitialize();
  });
  owner.join();
  ComPtr<IDispatch> proxy;
  ASSERT_EQ(tsv::unmarshal_interface(m, IID_IDispatch, proxy.put_void()), S_OK);
  UINT count = 7;
  // Lasting itself would set the count to 0 and return S_OK, so an untouched 7 shows that the call
  // did not reach it.
  EXPECT_EQ(proxy->GetTypeInfoCount(&count), RPC_E_DISCONNECTED);
  EXPECT_EQ(count, 7u);
  proxy.reset();  // the owner cannot take the release any more; the object keeps it
  EXPECT_EQ(object.refs.load(), 1u);
  CoUninitialize();
}

}  // namespace
