// Late binding from the table: GetIDsOfNames, Invoke with its argument
// rules and error codes, type information, and the apartment check.
#include <gtest/gtest.h>

#include <thread>

#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "typelib_calc.h"

namespace {

using tsv::Bstr;
using tsv::ComPtr;
using tsv::Variant;

// Gives each test a fresh Calc in an initialised apartment and checks afterwards that no Calc is
// left alive. Most tests put arguments into a Call, whose run method lays them out as Invoke
// expects, and then look at the result, the error details and the index of the failing argument.
// Others go through call_by_name, the type information or the virtual methods, so the same members
// are reached by several routes. Some results hold objects, so they have to be released before the
// final count.
class LateBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Calc methods check the apartment, so the thread enters one before the object is made.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    calc_ = Calc::create();
  }
  void TearDown() override {
    // The fixture's own reference goes first; a count above 0 after that means that a test or a
    // call has kept one. The object must also be gone before the apartment is closed.
    calc_.reset();
    EXPECT_EQ(Calc::live.load(), 0);
    CoUninitialize();
  }
  ComPtr<ICalc> calc_;
};

// One late-bound call: positional arguments in their natural order, named
// ones by identifier.
struct Call {
  DISPID id;
  WORD flags = DISPATCH_METHOD;
  std::vector<Variant> args{};
  std::vector<std::pair<DISPID, Variant>> named{};

  VARIANT result{};
  EXCEPINFO excep{};
  // A value that is no real argument index, so a test can tell "not set" from index 0.
  UINT arg_err = 12345;

  // Invoke wants the named arguments first and then the positional ones from last to first.
  // Positional a and b with c named as parameter 2 become the frame c, b, a with the identifier
  // list 2, so the counts are 3 and 1.
  HRESULT run(IDispatch* d, bool with_excep = true) {
    std::vector<VARIANT> frame;
    std::vector<DISPID> ids;
    for (auto& [nid, v] : named) {
      // The frame holds plain copies of the structures and frees nothing; args and named own the
      // values and must stay unchanged during the call.
      frame.push_back(v.get());
      ids.push_back(nid);
    }
    for (auto it = args.rbegin(); it != args.rend(); ++it) frame.push_back(it->get());
    DISPPARAMS p{frame.data(), ids.data(), static_cast<UINT>(frame.size()), static_cast<UINT>(ids.size())};
    VariantInit(&result);
    // Without an EXCEPINFO a failing member's own result is returned in place of DISP_E_EXCEPTION.
    return d->Invoke(id, IID_NULL, 0, flags, &p, &result, with_excep ? &excep : nullptr, &arg_err);
  }
  // The result can hold an object, so clearing it here gives up that reference before TearDown
  // counts the live objects.
  ~Call() {
    VariantClear(&result);
    tsv::clear_excepinfo(&excep);
  }
  // Another result type gives a fixed text, so a wrong type shows up as a failed comparison and
  // the wrong union member is not read.
  std::u16string text() const { return result.vt == VT_BSTR ? std::u16string(tsv::view(result.bstrVal)) : u"<not text>"; }
};

// The variable behind p must outlive the variant, and its type must match vt, since the call reads
// and writes through the pointer.
Variant byref(VARTYPE vt, void* p) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
  v.byref = p;
  return Variant::adopt(v);  // a reference owns nothing
}

TEST_F(LateBinding, NamesMapToIdentifiersWithoutRegardToCase) {
  struct Row {
    std::vector<const char16_t*> names;
    std::vector<DISPID> ids;
    HRESULT hr;
  };
  // The first name is the member and the rest are its parameters, which map to their positions: in
  // Describe, text is 0, number 1 and value 2. An unknown parameter name does not stop the later
  // ones from being resolved, but an unknown member leaves them all unknown.
  const Row rows[] = {
      {{u"Describe"}, {0x60030000}, S_OK},
      {{u"dEsCrIbE", u"NUMBER", u"value"}, {0x60030000, 1, 2}, S_OK},
      {{u"flag"}, {0x68030000}, S_OK},
      {{u"NAME"}, {0}, S_OK},
      {{u"Describe", u"nosuch", u"text"}, {0x60030000, DISPID_UNKNOWN, 0}, DISP_E_UNKNOWNNAME},
      {{u"nosuch", u"text"}, {DISPID_UNKNOWN, DISPID_UNKNOWN}, DISP_E_UNKNOWNNAME},
  };
  for (const Row& r : rows) {
    std::vector<LPOLESTR> names;
    for (const char16_t* n : r.names) names.push_back(const_cast<LPOLESTR>(n));
    // The 777 is no expected identifier, so an entry that is not written makes the comparison
    // fail.
    std::vector<DISPID> ids(names.size(), 777);
    EXPECT_EQ(calc_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()), r.hr);
    EXPECT_EQ(ids, r.ids) << tsv::to_utf8(r.names[0]);
  }
  LPOLESTR name = const_cast<LPOLESTR>(u"Describe");
  DISPID id;
  // The interface identifier is a reserved argument and must be IID_NULL.
  EXPECT_EQ(calc_->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(LateBinding, ArgumentsArriveInOrderAndAreCoerced) {
  struct Row {
    const char* what;
    std::vector<Variant> args;
    const char16_t* expected;
  };
  // Describe takes a text, a 16-bit integer and a variant. The first two are converted to the
  // declared type, so "12" becomes 12 and 3.0 becomes 3, while the third arrives as it is and
  // Describe turns it into text.
  Row rows[] = {
      {"exact types", {Variant(u"abc"), Variant(std::int16_t{5}), Variant(std::int32_t{7})}, u"abc|5|7"},
      {"an Integer from a text", {Variant(u"abc"), Variant(u"12"), Variant(u"x")}, u"abc|12|x"},
      {"a text from a number", {Variant(std::int32_t{42}), Variant(3.0), Variant(true)}, u"42|3|True"},
  };
  for (Row& r : rows) {
    Call c{0x60030000, DISPATCH_METHOD, std::move(r.args)};
    EXPECT_EQ(c.run(calc_.get()), S_OK) << r.what;
    EXPECT_EQ(c.text(), r.expected) << r.what;
  }
}

TEST_F(LateBinding, ByReferenceArgumentsPassThroughOrAreWrittenBack) {
  SHORT number = 4;
  BSTR text = SysAllocString(u"x");
  {
    // The types match the parameters exactly, so Bump works on the test's own variables. It frees
    // the old string and stores a new one, which the test frees below.
    Call c{0x60030001, DISPATCH_METHOD, {}};
    c.args.push_back(byref(VT_I2, &number));
    c.args.push_back(byref(VT_BSTR, &text));
    ASSERT_EQ(c.run(calc_.get()), S_OK);
  }
  EXPECT_EQ(number, 5);
  EXPECT_EQ(tsv::view(text), u"x!");
  SysFreeString(text);

  // A reference of another type is converted for the call and back after it.
  LONG wide = 9;
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_BSTR;
  holder.bstrVal = SysAllocString(u"v");
  {
    Call c{0x60030001, DISPATCH_METHOD, {}};
    c.args.push_back(byref(VT_I4, &wide));
    // The reference is to a whole variant, not to the string in it, so the changed text has to be
    // put back into the holder.
    c.args.push_back(byref(VT_VARIANT, &holder));
    ASSERT_EQ(c.run(calc_.get()), S_OK);
  }
  EXPECT_EQ(wide, 10);
  ASSERT_EQ(holder.vt, VT_BSTR);
  EXPECT_EQ(tsv::view(holder.bstrVal), u"v!");
  VariantClear(&holder);

  // Values passed by value stay as they were.
  Call c{0x60030001, DISPATCH_METHOD, {Variant(std::int16_t{1}), Variant(u"y")}};
  // Bump changes only values made for the call here, so 1 and "y" are still in the arguments
  // afterwards.
  ASSERT_EQ(c.run(calc_.get()), S_OK);
  EXPECT_EQ(c.args[0].get().iVal, 1);
  EXPECT_EQ(tsv::view(c.args[1].get().bstrVal), u"y");
}

TEST_F(LateBinding, PropertiesTakeTheirValueAsTheNamedPutArgument) {
  Call let{0x68030000, DISPATCH_PROPERTYPUT, {}, {}};
  let.named.emplace_back(DISPID_PROPERTYPUT, Variant(true));
  ASSERT_EQ(let.run(calc_.get()), S_OK);
  // Callers that cannot tell a property from a method pass both flags, and the getter must still
  // be found.
  Call get{0x68030000, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}};
  ASSERT_EQ(get.run(calc_.get()), S_OK);
  EXPECT_EQ(get.result.vt, VT_BOOL);
  EXPECT_EQ(get.result.boolVal, VARIANT_TRUE);

  Call name{0, DISPATCH_PROPERTYPUT, {}, {}};
  // Name is a text, so the number 17 is converted and stored as "17".
  name.named.emplace_back(DISPID_PROPERTYPUT, Variant(std::int32_t{17}));
  ASSERT_EQ(name.run(calc_.get()), S_OK);
  Bstr stored;
  ASSERT_EQ(calc_->get_Name(stored.put()), S_OK);
  EXPECT_EQ(stored.view(), u"17");

  // The value is given by position, without DISPID_PROPERTYPUT, so the put counts as lacking its
  // required value.
  Call unnamed{0, DISPATCH_PROPERTYPUT, {Variant(u"x")}};
  EXPECT_EQ(unnamed.run(calc_.get()), DISP_E_PARAMNOTOPTIONAL);

  ComPtr<ICalc> other = Calc::create();
  Call set{0x40030001, DISPATCH_PROPERTYPUTREF, {}, {}};
  set.named.emplace_back(DISPID_PROPERTYPUT, Variant::dispatch(other.get()));
  ASSERT_EQ(set.run(calc_.get()), S_OK);
  Call partner{0x40030001, DISPATCH_PROPERTYGET, {}};
  ASSERT_EQ(partner.run(calc_.get()), S_OK);
  ASSERT_EQ(partner.result.vt, VT_DISPATCH);
  EXPECT_EQ(static_cast<void*>(partner.result.pdispVal), static_cast<void*>(other.get()));
  ASSERT_EQ(calc_->putref_Partner(nullptr), S_OK);
}

TEST_F(LateBinding, MissingOptionalArgumentsArriveAsTheMarker) {
  struct Row {
    std::vector<Variant> args;
    const char16_t* expected;
  };
  // Leaving the argument out and passing the marker must look the same to the member. A 16-bit
  // integer is reported as Integer.
  Row rows[] = {
      {{Variant(u"a")}, u"a missing"},
      {{Variant(u"a"), Variant::missing()}, u"a missing"},
      {{Variant(u"a"), Variant(std::int16_t{2})}, u"a Integer"},
  };
  for (Row& r : rows) {
    Call c{0x60030003, DISPATCH_METHOD, std::move(r.args)};
    ASSERT_EQ(c.run(calc_.get()), S_OK);
    EXPECT_EQ(c.text(), r.expected);
  }
}

TEST_F(LateBinding, NamedArgumentsAreParameterPositions) {
  Call c{0x60030000, DISPATCH_METHOD, {Variant(u"n"), Variant(std::int16_t{3})}};
  // Identifier 2 is the third parameter, value; the two positional arguments fill 0 and 1.
  c.named.emplace_back(2, Variant(u"last"));
  ASSERT_EQ(c.run(calc_.get()), S_OK);
  EXPECT_EQ(c.text(), u"n|3|last");
}

TEST_F(LateBinding, BadCallsGiveTheirCodesAndTheFailingArgument) {
  struct Row {
    const char* what;
    Call call;
    HRESULT hr;
    UINT arg_err;  // 12345: not set
  };
  // The failing argument is an index into the reversed frame, not a parameter position. In
  // Bump("abc", "t") the frame is "t", "abc", so the bad first argument is reported as 1. For the
  // argument given twice the frame is "x", 1, "a", and index 1 is the positional value that
  // collides with the named one. 70000 overflows because a 16-bit integer ends at 32767.
  Row rows[] = {
      {"too few", {0x60030000, DISPATCH_METHOD, {Variant(u"a"), Variant(std::int16_t{1})}}, DISP_E_BADPARAMCOUNT, 12345},
      {"too many",
       {0x60030000, DISPATCH_METHOD, {Variant(u"a"), Variant(std::int16_t{1}), Variant(u"v"), Variant(u"w")}},
       DISP_E_BADPARAMCOUNT, 12345},
      {"no such member", {0x7777, DISPATCH_METHOD, {}}, DISP_E_MEMBERNOTFOUND, 12345},
      {"a put of a method", {0x60030001, DISPATCH_PROPERTYPUT, {}, {{DISPID_PROPERTYPUT, Variant(u"x")}}},
       DISP_E_MEMBERNOTFOUND, 12345},
      {"a text that is no number", {0x60030001, DISPATCH_METHOD, {Variant(u"abc"), Variant(u"t")}}, DISP_E_TYPEMISMATCH, 1},
      {"Integers as they are", {0x60030001, DISPATCH_METHOD, {Variant(std::int16_t{1}), Variant(std::int16_t{1})}}, S_OK, 12345},
      {"an Integer overflow", {0x60030001, DISPATCH_METHOD, {Variant(std::int32_t{70000}), Variant(u"t")}}, DISP_E_OVERFLOW, 1},
      {"a Null Integer", {0x60030000, DISPATCH_METHOD, {Variant(u"a"), Variant::null(), Variant(u"v")}}, DISP_E_TYPEMISMATCH, 1},
      {"an unknown named argument", {0x60030000, DISPATCH_METHOD, {Variant(u"a")}, {{7, Variant(u"x")}}},
       DISP_E_PARAMNOTFOUND, 0},
      {"a named argument given twice", {0x60030000, DISPATCH_METHOD, {Variant(u"a"), Variant(std::int16_t{1})}, {{1, Variant(u"x")}}},
       DISP_E_PARAMNOTFOUND, 1},
  };
  for (Row& r : rows) {
    EXPECT_EQ(r.call.run(calc_.get()), r.hr) << r.what;
    EXPECT_EQ(r.call.arg_err, r.arg_err) << r.what;
  }
}

TEST_F(LateBinding, AFailingMemberFillsExcepInfo) {
  Call c{0x60030002, DISPATCH_METHOD, {Variant(std::int32_t{5})}};
  // With an EXCEPINFO, Invoke returns this general code and the member's own result moves to
  // scode.
  ASSERT_EQ(c.run(calc_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(c.excep.scode, tsv::runtime_hresult(5));
  EXPECT_EQ(tsv::view(c.excep.bstrDescription), u"failure 5");
  EXPECT_EQ(tsv::view(c.excep.bstrSource), u"Calc");

  // Without an EXCEPINFO the member's own result comes back, and the error
  // information stays for the caller.
  Call d{0x60030002, DISPATCH_METHOD, {Variant(std::int32_t{13})}};
  ASSERT_EQ(d.run(calc_.get(), false), tsv::runtime_hresult(13));
  EXPECT_EQ(tsv::error_description(tsv::runtime_hresult(13)), u"failure 13");

  // A member that fails without error information gets a generic text.
  Call e{0x60030005, DISPATCH_METHOD, {}};
  // No partner is set, so PartnerApartment fails with runtime error 91 and the description is that
  // error's standard text.
  ASSERT_EQ(e.run(calc_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(e.excep.scode, tsv::runtime_hresult(91));
  EXPECT_EQ(tsv::view(e.excep.bstrDescription), tsv::runtime_error_text(91));
}

// call_by_name: one call as a script writes it, for every kind of member.
TEST_F(LateBinding, CallsByNameTakeArgumentsInTheOrderACallerWritesThem) {
  ComPtr<IDispatch> d = calc_.as<IDispatch>();
  Variant out;
  // The arguments stand in the order of the parameters; call_by_name does the reversing that
  // Invoke needs.
  const Variant describe[] = {Variant(u"abc"), Variant(u"12"), Variant(std::int32_t{7})};
  ASSERT_EQ(tsv::call_by_name(d.get(), u"describe", DISPATCH_METHOD, describe, &out), S_OK);
  ASSERT_EQ(out.vt(), VT_BSTR);
  EXPECT_EQ(tsv::view(out.get().bstrVal), u"abc|12|7");

  // The value is passed as an ordinary argument. A put without a named value is refused, as the
  // property test shows, so call_by_name has to name it.
  const Variant name[] = {Variant(u"Ann")};
  ASSERT_EQ(tsv::call_by_name(d.get(), u"Name", DISPATCH_PROPERTYPUT, name, nullptr), S_OK);
  ASSERT_EQ(tsv::call_by_name(d.get(), u"Name", DISPATCH_PROPERTYGET, {}, &out), S_OK);
  EXPECT_EQ(tsv::view(out.get().bstrVal), u"Ann");

  ComPtr<ICalc> partner = Calc::create();
  const Variant object[] = {Variant::dispatch(partner.get())};
  ASSERT_EQ(tsv::call_by_name(d.get(), u"Partner", DISPATCH_PROPERTYPUTREF, object, nullptr), S_OK);
  ASSERT_EQ(tsv::call_by_name(d.get(), u"Partner", DISPATCH_PROPERTYGET, {}, &out), S_OK);
  ASSERT_EQ(out.vt(), VT_DISPATCH);
  ComPtr<ICalc> back;
  // The property comes back as an IDispatch, so it is asked for ICalc before the two pointers are
  // compared.
  ASSERT_EQ(out.get().pdispVal->QueryInterface(tsv::iid_of<ICalc>(), back.put_void()), S_OK);
  EXPECT_EQ(back.get(), partner.get());
  out = Variant();
  back.reset();
  ASSERT_EQ(calc_->putref_Partner(nullptr), S_OK);
}

TEST_F(LateBinding, CallsByNameGiveTheMembersFailureAsErrorInformation) {
  ComPtr<IDispatch> d = calc_.as<IDispatch>();
  const Variant five[] = {Variant(std::int32_t{5})};
  // Unlike Invoke with an EXCEPINFO, call_by_name returns the member's own result, and the
  // description and source are left as error information.
  ASSERT_EQ(tsv::call_by_name(d.get(), u"Fail", DISPATCH_METHOD, five, nullptr), tsv::runtime_hresult(5));
  tsv::ErrorDetails details = tsv::take_error(S_OK);
  EXPECT_EQ(details.description, u"failure 5");
  EXPECT_EQ(details.source, u"Calc");

  // The call's own failures come back as they are, with no error information.
  EXPECT_EQ(tsv::call_by_name(d.get(), u"NoSuchMember", DISPATCH_METHOD, {}, nullptr), DISP_E_UNKNOWNNAME);
  const Variant not_a_number[] = {Variant(u"x"), Variant(u"many"), Variant(u"y")};
  EXPECT_EQ(tsv::call_by_name(d.get(), u"Describe", DISPATCH_METHOD, not_a_number, nullptr), DISP_E_TYPEMISMATCH);
  // The expected description is just the text of the code passed in, which shows that the failed
  // calls left no details behind.
  EXPECT_EQ(tsv::take_error(S_OK).description, tsv::hresult_text(S_OK));
  EXPECT_EQ(tsv::call_by_name(nullptr, u"Describe", DISPATCH_METHOD, {}, nullptr), E_POINTER);
}

TEST_F(LateBinding, CallsFromAnotherThreadFailWithWrongThread) {
  // All four start as S_OK, so a call that did not run would fail its check below.
  HRESULT invoke = S_OK, names = S_OK, vtable = S_OK, count = S_OK;
  std::thread other([&] {
    // The second thread enters an apartment of its own, so the calls fail for being in the wrong
    // one and not for lack of one.
    CoInitialize(nullptr);
    UINT n = 0;
    count = calc_->GetTypeInfoCount(&n);
    LPOLESTR name = const_cast<LPOLESTR>(u"Describe");
    DISPID id;
    names = calc_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    Call c{0x68030000, DISPATCH_PROPERTYGET, {}};
    invoke = c.run(calc_.get());
    VARIANT_BOOL flag;
    vtable = calc_->get_Flag(&flag);
    CoUninitialize();
  });
  // The results are read only after the join, when the other thread can no longer write them.
  other.join();
  EXPECT_EQ(count, RPC_E_WRONG_THREAD);
  EXPECT_EQ(names, RPC_E_WRONG_THREAD);
  EXPECT_EQ(invoke, RPC_E_WRONG_THREAD);
  EXPECT_EQ(vtable, RPC_E_WRONG_THREAD);
}

TEST_F(LateBinding, TypeInformationDescribesTheInterface) {
  UINT count = 0;
  ASSERT_EQ(calc_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(calc_->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, tsv::iid_of<ICalc>());
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, 12);
  // The table has 7 inherited slots and 12 of its own, 19 pointers in all.
  EXPECT_EQ(attr->cbSizeVft, 19 * sizeof(void*));
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FNONEXTENSIBLE);
  info->ReleaseTypeAttr(attr);

  FUNCDESC* f = nullptr;
  // Functions 0 and 1 are the two accessors of Flag, so index 2 is Describe, in slot 9. Its 4
  // parameters include the returned value, and a BSTR by reference appears as a pointer to a BSTR.
  ASSERT_EQ(info->GetFuncDesc(2, &f), S_OK);
  EXPECT_EQ(f->memid, 0x60030000);
  EXPECT_EQ(f->oVft, 9 * static_cast<SHORT>(sizeof(void*)));
  ASSERT_EQ(f->cParams, 4);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_PTR);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(f->lprgelemdescParam[2].tdesc.vt, VT_VARIANT);
  EXPECT_EQ(f->lprgelemdescParam[3].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  info->ReleaseFuncDesc(f);
  // The valid indexes are 0 to 11, so 12 is the first one past the end.
  EXPECT_EQ(info->GetFuncDesc(12, &f), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[8] = {};
  UINT n = 0;
  ASSERT_EQ(info->GetNames(0x60030000, names, 8, &n), S_OK);
  // The 4 names are the member and its three parameters; the returned value has none. The caller
  // must free each string.
  ASSERT_EQ(n, 4u);
  const char16_t* expected[] = {u"Describe", u"text", u"number", u"value"};
  for (UINT i = 0; i < n; ++i) {
    EXPECT_EQ(tsv::view(names[i]), expected[i]);
    SysFreeString(names[i]);
  }

  // The partner property refers to the interface itself.
  ASSERT_EQ(info->GetFuncDesc(8, &f), S_OK);
  // This refers into the function description, so the description is released only after the type
  // reference has been read from it. ICalc** shows as two pointer levels around a user-defined
  // type.
  const TYPEDESC& t = f->lprgelemdescParam[0].tdesc;
  ASSERT_EQ(t.vt, VT_PTR);
  ASSERT_EQ(t.lptdesc->vt, VT_PTR);
  ASSERT_EQ(t.lptdesc->lptdesc->vt, VT_USERDEFINED);
  ComPtr<ITypeInfo> ref;
  ASSERT_EQ(info->GetRefTypeInfo(t.lptdesc->lptdesc->hreftype, ref.put()), S_OK);
  info->ReleaseFuncDesc(f);
  Bstr ref_name;
  ASSERT_EQ(ref->GetDocumentation(MEMBERID_NIL, ref_name.put(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(ref_name.view(), u"ICalc");

  HREFTYPE base = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &base), S_OK);
  ComPtr<ITypeInfo> dispatch;
  ASSERT_EQ(info->GetRefTypeInfo(base, dispatch.put()), S_OK);
  Bstr base_name;
  dispatch->GetDocumentation(MEMBERID_NIL, base_name.put(), nullptr, nullptr, nullptr);
  EXPECT_EQ(base_name.view(), u"IDispatch");

  ComPtr<ITypeLib> lib;
  // The 99 is replaced by 0, the place of ICalc in the library.
  UINT index = 99;
  ASSERT_EQ(info->GetContainingTypeLib(lib.put(), &index), S_OK);
  EXPECT_EQ(index, 0u);
  Bstr lib_name, lib_help;
  // Index -1 asks for the documentation of the library itself.
  ASSERT_EQ(lib->GetDocumentation(-1, lib_name.put(), lib_help.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(lib_name.view(), u"CalcLib");
  EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
}

TEST_F(LateBinding, TypeInformationInvokesThroughTheRegisteredTable) {
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(calc_->GetTypeInfo(0, 0, info.put()), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"bump"), const_cast<LPOLESTR>(u"TEXT")};
  MEMBERID ids[2];
  ASSERT_EQ(info->GetIDsOfNames(names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60030001);
  EXPECT_EQ(ids[1], 1);
  SHORT number = 1;
  // The frame is built by hand here, last argument first: Bump takes number and then text, so the
  // text comes first. Only number is a reference, so only its change, from 1 to 2, can be seen
  // afterwards.
  Variant args[] = {Variant(u"q"), byref(VT_I2, &number)};
  // The cast needs Variant to have exactly the layout of VARIANT, so that the array can be read as
  // the frame.
  DISPPARAMS p{reinterpret_cast<VARIANT*>(args), nullptr, 2, 0};
  ASSERT_EQ(info->Invoke(static_cast<ICalc*>(calc_.get()), 0x60030001, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(number, 2);
}

}  // namespace
