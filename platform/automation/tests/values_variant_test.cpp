// VARIANT life cycle, references, objects and the comparison a property bag
// uses to decide whether a value equals its default.
#include <gtest/gtest.h>

#include <cstring>

#include "tessivar/automation/error.h"
#include "tessivar/automation/safearray.h"
#include "tessivar/automation/variant.h"
#include "values_test_objects.h"

namespace {

using tsv::Variant;
using tsv::testing::PlainObject;
using tsv::testing::ValueObject;

// The type tag is set by hand, so the result is VT_I4 whatever type a Variant constructor would
// choose for a LONG.
Variant I4(LONG x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = x;
  return Variant::adopt(v);
}

// `scaled` counts ten-thousandths, the unit of VT_CY: Cy(25000) holds 2.5 and Cy(30000) holds 3.
Variant Cy(std::int64_t scaled) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_CY;
  v.cyVal.int64 = scaled;
  return Variant::adopt(v);
}

TEST(VariantLifeCycle, InitMakesEmptyAndClearFreesText) {
  VARIANT v;
  // Stack memory that happened to be zero would already read as VT_EMPTY, so the bytes are filled
  // first and only VariantInit can make the check below pass.
  std::memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"owned");
  EXPECT_EQ(VariantClear(&v), S_OK);  // the address sanitizer reports a leak otherwise
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantLifeCycle, ClearRefusesAnUnknownTypeAndKeepsIt) {
  VARIANT v;
  VariantInit(&v);
  // No array pointer is set here, so VariantClear has to refuse the type before it touches the
  // payload. An array of VT_I4 is not a type it can free, unlike the byte arrays further down.
  v.vt = VT_I4 | VT_ARRAY;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, VT_I4 | VT_ARRAY);
}

TEST(VariantLifeCycle, CopyDuplicatesTextAndKeepsEmbeddedNulls) {
  // The length is given because a view built from the bare literal would stop at the embedded NUL
  // and hold only "x".
  Variant a(std::u16string_view(u"x\0y", 3));
  Variant b;
  ASSERT_EQ(VariantCopy(b.ptr(), &a.get()), S_OK);
  EXPECT_NE(b.get().bstrVal, a.get().bstrVal);
  EXPECT_EQ(tsv::view(b.get().bstrVal), std::u16string_view(u"x\0y", 3));
}

TEST(VariantLifeCycle, CopyOntoItselfKeepsTheValue) {
  Variant a(u"same");
  // Source and destination are the same variant, so clearing the destination before duplicating
  // the text would free the string about to be copied.
  ASSERT_EQ(VariantCopy(a.ptr(), &a.get()), S_OK);
  EXPECT_EQ(tsv::view(a.get().bstrVal), u"same");
}

TEST(VariantLifeCycle, CopyOfBadTypeLeavesDestination) {
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0777;
  Variant dest(u"kept");
  // The source type has to be checked before the destination is cleared, or a failed copy would
  // lose "kept".
  EXPECT_EQ(VariantCopy(dest.ptr(), &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(tsv::view(dest.get().bstrVal), u"kept");
}

// A null BSTR counts as text of length zero. The copy stays null, with no string allocated for it,
// yet it compares equal to an allocated empty string.
TEST(VariantLifeCycle, NullTextIsEmptyText) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  Variant copy;
  ASSERT_EQ(VariantCopy(copy.ptr(), &v), S_OK);
  EXPECT_EQ(copy.get().bstrVal, nullptr);
  // Starts non-empty to show that the conversion overwrites the output and does not just leave it
  // alone.
  std::u16string text = u"x";
  ASSERT_EQ(tsv::variant_to_text(v, text), S_OK);
  EXPECT_EQ(text, u"");
  EXPECT_TRUE(tsv::variant_equal(v, Variant(u"").get()));
}

// A binary value is a byte array: copied with its variant, freed with it,
// and converted to nothing else (the address sanitizer reports a leak or a
// double free otherwise).
TEST(VariantBytes, CopyDuplicatesTheBytesAndClearFreesThem) {
  // Zero bytes stand at both ends, so a copy that treated the data as text would come out short.
  const std::uint8_t raw[] = {0x00, 0xFF, 0x10, 0x00};
  Variant a = tsv::bytes_variant(raw);
  ASSERT_EQ(a.vt(), VT_ARRAY | VT_UI1);
  Variant b;
  ASSERT_EQ(VariantCopy(b.ptr(), &a.get()), S_OK);
  // Each variant frees its own array, so a shared pointer here would mean a double free when both
  // are destroyed.
  EXPECT_NE(b.get().parray, a.get().parray);
  std::span<const std::uint8_t> bytes;
  ASSERT_TRUE(tsv::bytes_of(b.get(), bytes));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::vector<std::uint8_t>(raw, raw + 4));
  LONG low = -1, high = -1;
  EXPECT_EQ(SafeArrayGetLBound(b.get().parray, 1, &low), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(b.get().parray, 1, &high), S_OK);
  // Bounds are inclusive and start at 0, so four bytes give 0 to 3.
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 3);
  EXPECT_EQ(SafeArrayGetDim(b.get().parray), 1u);

  // By reference, and through a variant that refers to it.
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  // This is the address of the pointer inside `a`, so `by_ref` owns nothing and needs no clearing.
  // VariantCopyInd follows it and gives `value` an array of its own.
  by_ref.pparray = &a.get().parray;
  Variant value;
  ASSERT_EQ(VariantCopyInd(value.ptr(), &by_ref), S_OK);
  ASSERT_TRUE(tsv::bytes_of(value.get(), bytes));
  EXPECT_EQ(bytes.size(), 4u);
  EXPECT_NE(value.get().parray, a.get().parray);

  // No text, no number.
  std::u16string text;
  EXPECT_EQ(tsv::variant_to_text(a.get(), text), DISP_E_TYPEMISMATCH);
  Variant number;
  EXPECT_EQ(VariantChangeType(number.ptr(), &a.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_FALSE(tsv::bytes_of(Variant(u"text").get(), bytes));

  // No bytes at all.
  Variant empty = tsv::bytes_variant({});
  // bytes_of answers by type and not by length: an empty byte array succeeds with an empty span,
  // while the text above fails.
  ASSERT_TRUE(tsv::bytes_of(empty.get(), bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(VariantBytes, OnlyByteArraysAndALockedArrayStays) {
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 3), nullptr);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 3);
  ASSERT_NE(array, nullptr);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  // The lock taken by SafeArrayAccessData keeps `data` valid, so the destroy is refused and the
  // array stays usable. Once the lock is dropped, the same call succeeds below.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(VariantReferences, CopyKeepsTheReferenceAndCopyIndTheValue) {
  BSTR text = SysAllocString(u"referred");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;

  Variant shallow, deep;
  // VariantCopy duplicates only the pointer, so `shallow` still aims at the local `text`.
  // VariantCopyInd follows the pointer and allocates a separate string for `deep`.
  ASSERT_EQ(VariantCopy(shallow.ptr(), &ref), S_OK);
  EXPECT_EQ(shallow.vt(), VT_BYREF | VT_BSTR);
  EXPECT_EQ(shallow.get().pbstrVal, &text);
  ASSERT_EQ(VariantCopyInd(deep.ptr(), &ref), S_OK);
  EXPECT_EQ(deep.vt(), VT_BSTR);
  EXPECT_NE(deep.get().bstrVal, text);
  EXPECT_EQ(tsv::view(deep.get().bstrVal), u"referred");

  // Clearing a reference leaves what it refers to alone.
  shallow = Variant();
  EXPECT_EQ(tsv::view(text), u"referred");
  // Neither `ref` nor `shallow` owned this string, so it is freed once, here; `deep` frees its own
  // copy.
  SysFreeString(text);
}

TEST(VariantReferences, CopyIndInPlaceAndThroughAVariant) {
  LONG n = 5;
  Variant inner = I4(9);
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  // The pointer and the number share the storage of one union, so the 5 has to be read through
  // plVal before the result is written over it.
  ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
  EXPECT_EQ(ref.vt, VT_I4);
  EXPECT_EQ(ref.lVal, 5);

  VARIANT to_variant;
  VariantInit(&to_variant);
  to_variant.vt = VT_BYREF | VT_VARIANT;
  to_variant.pvarVal = inner.ptr();
  Variant out;
  // One reference to a variant is followed, and the result takes the type of the inner value,
  // VT_I4, not VT_VARIANT.
  ASSERT_EQ(VariantCopyInd(out.ptr(), &to_variant), S_OK);
  EXPECT_EQ(out.vt(), VT_I4);
  EXPECT_EQ(out.get().lVal, 9);

  VARIANT loop;
  VariantInit(&loop);
  loop.vt = VT_BYREF | VT_VARIANT;
  loop.pvarVal = &to_variant;  // a reference to a reference to a variant
  // A second level of variant reference is refused and not followed.
  EXPECT_EQ(VariantCopyInd(out.ptr(), &loop), E_INVALIDARG);
}

TEST(VariantObjects, HoldingAnObjectAddsAndReleasesOneReference) {
  PlainObject object;
  {
    Variant v = Variant::unknown(&object);
    EXPECT_EQ(v.vt(), VT_UNKNOWN);  // type 13, a plain object reference
    // The count starts at 1 for the test itself; `v` makes it 2 and `copy` 3. Release in the test
    // object does not delete, so the count can still be read after the scope ends.
    EXPECT_EQ(object.refs, 2u);
    Variant copy = v;
    EXPECT_EQ(object.refs, 3u);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantObjects, DefaultMemberGivesTheValue) {
  // release() gives up the raw VARIANT, and ValueObject clears it in its destructor.
  ValueObject object(I4(42).release());
  {
    Variant v = Variant::dispatch(&object);
    Variant out;
    // The conversion has two steps: Invoke on DISPID_VALUE answers a VT_I4 of 42, which is then
    // converted to VT_I2.
    ASSERT_EQ(VariantChangeType(out.ptr(), &v.get(), 0, VT_I2), S_OK);
    EXPECT_EQ(out.vt(), VT_I2);
    EXPECT_EQ(out.get().iVal, 42);
    std::u16string text;
    ASSERT_EQ(tsv::variant_to_text(v.get(), text), S_OK);
    EXPECT_EQ(text, u"42");
    // One call for each of the two conversions above: the default member is asked again every
    // time, not remembered.
    EXPECT_EQ(object.invokes, 2);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantObjects, PlainReferenceToADispatchObjectAlsoHasItsValue) {
  ValueObject object(Variant(u"text value").release());
  {
    Variant v = Variant::unknown(&object);
    Variant out;
    // The variant holds only an IUnknown, so the conversion has to query for IDispatch before it
    // can ask for the value. The final count of 1 shows that the queried reference was released
    // too.
    ASSERT_EQ(VariantChangeType(out.ptr(), &v.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(tsv::view(out.get().bstrVal), u"text value");
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantObjects, WithoutADefaultMemberIsATypeMismatch) {
  ValueObject object(I4(1).release(), ValueObject::Mode::kNoDefault);
  PlainObject plain;
  {
    Variant d = Variant::dispatch(&object);
    Variant u = Variant::unknown(&plain);
    Variant out;
    // `object` is asked and answers DISP_E_MEMBERNOTFOUND, while `plain` has no IDispatch to ask;
    // callers see the same type mismatch for both.
    EXPECT_EQ(VariantChangeType(out.ptr(), &d.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(out.ptr(), &u.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(out.ptr(), &u.get(), 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.vt(), VT_EMPTY);
  }
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(plain.refs, 1u);
}

TEST(VariantObjects, NoValuePropertyFlagSkipsTheDefaultMember) {
  ValueObject object(I4(42).release());
  // `v` is declared after `object` and so is destroyed first, releasing its reference while the
  // object still exists.
  Variant v = Variant::dispatch(&object);
  Variant out;
  EXPECT_EQ(VariantChangeType(out.ptr(), &v.get(), VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object.invokes, 0);
}

TEST(VariantObjects, NullObjectHasNoValue) {
  Variant d = Variant::dispatch(nullptr);
  Variant out;
  EXPECT_EQ(VariantChangeType(out.ptr(), &d.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  // A null object has no value to read, but it converts to another object type as a null pointer
  // of that type.
  ASSERT_EQ(VariantChangeType(out.ptr(), &d.get(), 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.vt(), VT_UNKNOWN);
  EXPECT_EQ(out.get().punkVal, nullptr);
}

TEST(VariantObjects, ErrorRaisedByTheDefaultMemberIsPassedOn) {
  ValueObject object(I4(0).release(), ValueObject::Mode::kRaises);
  Variant v = Variant::dispatch(&object);
  Variant out;
  HRESULT hr = VariantChangeType(out.ptr(), &v.get(), 0, VT_I4);
  // Invoke itself returns DISP_E_EXCEPTION; the caller gets the more exact scode from the
  // EXCEPINFO in its place.
  EXPECT_EQ(hr, tsv::runtime_hresult(380));
  // The texts that Invoke put in the EXCEPINFO are fetched with the same HRESULT the conversion
  // returned.
  tsv::ErrorDetails details = tsv::take_error(hr);
  EXPECT_EQ(details.description, u"The value is not ready");
  EXPECT_EQ(details.source, u"ValueObject");
}

TEST(VariantObjects, AnObjectWhoseValueIsItselfEnds) {
  ValueObject object(Variant().release());
  // The object's address is needed first, so the value is set in a second step; the old one is
  // Empty and owns nothing. The object now holds a reference to itself.
  object.value = Variant::dispatch(&object).release();
  Variant v = Variant::dispatch(&object);
  Variant out;
  EXPECT_EQ(VariantChangeType(out.ptr(), &v.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  // Each call answers the same object again, so only a limit on the number of steps ends the
  // search: after eight calls it becomes a type mismatch.
  EXPECT_EQ(object.invokes, 8);
  v = Variant();
  // The self-reference must be dropped by hand before the count is checked: three references fall
  // to two when `v` is reset and to one here. The value is then Empty, so the destructor can clear
  // it again.
  VariantClear(&object.value);
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantObjects, BetweenObjectTypesByQuery) {
  ValueObject object(I4(1).release());
  {
    Variant u = Variant::unknown(&object);
    Variant out;
    ASSERT_EQ(VariantChangeType(out.ptr(), &u.get(), 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.vt(), VT_DISPATCH);
    EXPECT_EQ(out.get().pdispVal, static_cast<IDispatch*>(&object));
    // One reference each for the test, `u` and `out`.
    EXPECT_EQ(object.refs, 3u);
    // Converting in place gains a reference for the new type and drops the one for the old, so the
    // count stays at 3.
    ASSERT_EQ(VariantChangeType(out.ptr(), &out.get(), 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.vt(), VT_UNKNOWN);
    EXPECT_EQ(object.refs, 3u);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantEqual, TheWayAPropertyBagComparesDefaults) {
  PlainObject object, other;
  Variant obj = Variant::unknown(&object);
  struct Row {
    const char* name;
    Variant a, b;
    bool equal;
  };
  // Numbers, currency and Booleans compare by value across types, with True as -1, which is why 1
  // differs from it. Text, Empty and Null are not converted to match another type, and objects are
  // equal only by identity.
  Row rows[] = {
      {"integer 0 equals Boolean false", Variant(std::int16_t{0}), Variant(false), true},
      {"integer -1 equals Boolean true", Variant(std::int32_t{-1}), Variant(true), true},
      {"integer 1 is not Boolean true", Variant(std::int16_t{1}), Variant(true), false},
      {"I2 equals I8 of one value", Variant(std::int16_t{7}), Variant(std::int64_t{7}), true},
      {"double equals integer of one value", Variant(2.0), I4(2), true},
      {"double differs from integer", Variant(2.5), I4(2), false},
      {"currency equals integer", Cy(30000), I4(3), true},
      {"currency equals double", Cy(25000), Variant(2.5), true},
      {"texts exactly", Variant(u"Abc"), Variant(u"Abc"), true},
      {"texts differ in case", Variant(u"abc"), Variant(u"ABC"), false},
      {"texts differ in trailing blank", Variant(u"abc"), Variant(u"abc "), false},
      {"empty text is not integer 0", Variant(u""), Variant(std::int16_t{0}), false},
      {"text number is not a number", Variant(u"0"), Variant(std::int16_t{0}), false},
      {"Empty equals Empty", Variant(), Variant(), true},
      {"Empty is not integer 0", Variant(), Variant(std::int16_t{0}), false},
      {"Empty is not empty text", Variant(), Variant(u""), false},
      {"Null equals Null", Variant::null(), Variant::null(), true},
      {"Null is not Empty", Variant::null(), Variant(), false},
      {"missing equals missing", Variant::missing(), Variant::missing(), true},
      {"errors differ by code", Variant::missing(), Variant::error(DISP_E_TYPEMISMATCH), false},
      {"one object", obj, Variant::unknown(&object), true},
      {"another object", obj, Variant::unknown(&other), false},
      {"object is not a number", obj, I4(0), false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tsv::variant_equal(r.a.get(), r.b.get()), r.equal) << r.name;
    // The two sides can have different types, so swapping them checks that the answer does not
    // depend on which comes first.
    EXPECT_EQ(tsv::variant_equal(r.b.get(), r.a.get()), r.equal) << r.name << " (reversed)";
  }
}

TEST(VariantEqual, ReadsThroughReferences) {
  SHORT zero = 0;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I2;
  ref.piVal = &zero;
  EXPECT_TRUE(tsv::variant_equal(ref, Variant(false).get()));
}

TEST(VartypeName, NamesForMessages) {
  // The by-reference flag does not show in the name, so VT_BYREF | VT_I2 is still "Integer", while
  // an array adds "()" to the name of its element type.
  struct Row {
    VARTYPE vt;
    const char* name;
  } rows[] = {{VT_EMPTY, "Empty"},      {VT_NULL, "Null"},     {VT_I2, "Integer"},  {VT_I4, "Long"},
              {VT_R8, "Double"},        {VT_BSTR, "String"},   {VT_BOOL, "Boolean"}, {VT_DISPATCH, "Object"},
              {VT_UNKNOWN, "Unknown"},  {VT_VARIANT, "Variant"}, {VT_BYREF | VT_I2, "Integer"},
              {VT_ARRAY | VT_BSTR, "String()"}};
  for (const Row& r : rows) EXPECT_EQ(tsv::vartype_name(r.vt), r.name);
}

}  // namespace
