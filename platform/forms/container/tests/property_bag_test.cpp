// The container's property bag: defaults on reading, nothing stored for a
// value equal to its default, types kept.
#include <gtest/gtest.h>

#include "tessivar/automation/apartment.h"
#include "tessivar/forms/property_bag.h"

namespace tsv::forms {
namespace {

// Checks how a property bag treats defaults. Read hands back the caller's default for a key that
// isn't stored, and Write keeps an entry only when the value differs from the default passed with
// it. Results are judged by the returned HRESULT and by what entries() and writes() show
// afterwards. Each test makes its own bag, and the table test one per row, so no entry carries
// over.
ComPtr<PropertyBag> new_bag() { return PropertyBag::make(); }

TEST(PropertyBag, ReadingAMissingKeyGivesTheDefault) {
  auto bag = new_bag();
  const Variant defaults[] = {Variant(std::int16_t{0}), Variant(u""), Variant::null(), Variant(2.5)};
  for (const Variant& d : defaults) {
    Variant v;
    ASSERT_EQ(bag->Read(u"Missing", &d.get(), v.put()), S_OK);
    EXPECT_EQ(v.vt(), d.vt());
    // Two Nulls are matched by type alone; for the other defaults the value has to agree as well.
    EXPECT_TRUE(d.vt() == VT_NULL || variant_equal(v.get(), d.get()));
  }
  Variant none;
  ASSERT_EQ(bag->Read(u"Missing", nullptr, none.put()), S_OK);
  // With no default to fall back on, a missing key still succeeds and gives Empty.
  EXPECT_EQ(none.vt(), VT_EMPTY);
}

TEST(PropertyBag, AValueEqualToItsDefaultStoresNothing) {
  struct Case {
    const char* what;
    Variant value, default_value;
    bool stored;
  };
  // Numbers and booleans compare by value across types, so False, long 0 and 0.0 all equal integer
  // 0. Text never equals a number, not even "0", Empty and Null don't count as zero, and text
  // compares with regard to case.
  const Case cases[] = {
      {"integer 0, default 0", Variant(std::int16_t{0}), Variant(std::int16_t{0}), false},
      {"False, default integer 0", Variant(false), Variant(std::int16_t{0}), false},
      {"True, default integer 0", Variant(true), Variant(std::int16_t{0}), true},
      {"long 0, default integer 0", Variant(std::int32_t{0}), Variant(std::int16_t{0}), false},
      {"double 0.0, default integer 0", Variant(0.0), Variant(std::int16_t{0}), false},
      {"integer 1, default integer 0", Variant(std::int16_t{1}), Variant(std::int16_t{0}), true},
      {"empty text, default empty text", Variant(u""), Variant(u""), false},
      {"text, default empty text", Variant(u"x"), Variant(u""), true},
      {"empty text, default integer 0", Variant(u""), Variant(std::int16_t{0}), true},
      {"text 0, default integer 0", Variant(u"0"), Variant(std::int16_t{0}), true},
      {"Null, default integer 0", Variant::null(), Variant(std::int16_t{0}), true},
      {"Empty, default integer 0", Variant(), Variant(std::int16_t{0}), true},
      {"Null, default Null", Variant::null(), Variant::null(), false},
      {"text differing in case", Variant(u"A"), Variant(u"a"), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto bag = new_bag();
    ASSERT_EQ(bag->Write(u"Key", &k.value.get(), &k.default_value.get()), S_OK);
    EXPECT_EQ(bag->entries().size(), k.stored ? 1u : 0u);
    if (k.stored) {
      EXPECT_EQ(bag->entries()[0].value.vt(), k.value.vt()) << "the type is kept";
      Variant back;
      ASSERT_EQ(bag->Read(u"Key", &k.default_value.get(), back.put()), S_OK);
      EXPECT_EQ(back.vt(), k.value.vt());
    }
  }
}

TEST(PropertyBag, RewritingTheDefaultRemovesTheStoredValueAndOrderIsKept) {
  auto bag = new_bag();
  const Variant zero(std::int16_t{0});
  const Variant one(std::int16_t{1}), two(std::int16_t{2});
  ASSERT_EQ(bag->Write(u"A", &one.get(), &zero.get()), S_OK);
  ASSERT_EQ(bag->Write(u"B", &two.get(), &zero.get()), S_OK);
  // The second write to A replaces its value in place: A stays at index 0, now 2, ahead of B.
  ASSERT_EQ(bag->Write(u"A", &two.get(), &zero.get()), S_OK);
  ASSERT_EQ(bag->entries().size(), 2u);
  EXPECT_EQ(bag->entries()[0].name, u"A");
  EXPECT_EQ(bag->entries()[0].value.get().iVal, 2);
  ASSERT_EQ(bag->Write(u"A", &zero.get(), &zero.get()), S_OK);
  ASSERT_EQ(bag->entries().size(), 1u);
  EXPECT_EQ(bag->entries()[0].name, u"B");
  // The log holds a name for each call, including the one that removed the entry: four writes, one
  // entry left.
  EXPECT_EQ(bag->writes(), (std::vector<std::u16string>{u"A", u"B", u"A", u"A"}));
}

TEST(PropertyBag, RefusesBadArguments) {
  auto bag = new_bag();
  Variant v(u"x");
  EXPECT_EQ(bag->Write(u"", &v.get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(bag->Write(u"K", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(bag->Read(u"K", nullptr, nullptr), E_POINTER);
  // Without a default everything is stored.
  ASSERT_EQ(bag->Write(u"K", &v.get(), nullptr), S_OK);
  EXPECT_EQ(bag->entries().size(), 1u);
}

}  // namespace
}  // namespace tsv::forms
