// The controls as a form's container sees them: saving and restoring through
// the property bag, design-mode property access, the fixed extent.
#include "control_fixture.h"
#include "tessivar/automation/loader.h"
#include "tessivar/forms/property_bag.h"

namespace tsv::controls::testing {
namespace {

using forms::BagEntry;
using forms::Container;
using forms::HostedControl;

// Drives the controls through a container: they are added new or loaded from a bag, their
// properties are read and let by name, and save() gives the bag back. The flag of the container is
// its user mode, false for design time and true for a running form. It decides whether
// SearchString and Found can be let, so tests that set them start with true or switch later. Round
// trips load into a second container, so the restored values can only have come from the bag.
class ControlTest : public ::testing::TestWithParam<ControlLibrary> {
 protected:
  // Asks for 1000 by 1000 on purpose: this is not the control's fixed extent, so the resize test
  // can see that the control overrides the size but keeps the position 120, 240.
  HostedControl* add(Container& container, const std::string& name = "Search1") {
    auto c = container.add_new(GetParam().progid, name, {120, 240, 1000, 1000});
    EXPECT_TRUE(c) << c.error().message;
    return c ? *c : nullptr;
  }
  // Makes a control from stored entries, as when a form is opened. An entry that is absent leaves
  // its property at the value of a new instance.
  HostedControl* load(Container& container, std::vector<BagEntry> bag) {
    auto c = container.add_loaded(GetParam().progid, "Search1", {0, 0, 465, 480}, bag);
    EXPECT_TRUE(c) << c.error().message;
    return c ? *c : nullptr;
  }
};

std::vector<std::u16string> names_of(const std::vector<BagEntry>& bag) {
  std::vector<std::u16string> out;
  for (const auto& e : bag) out.push_back(e.name);
  return out;
}

TEST_P(ControlTest, NewInstanceSavedAtOnceStoresNoKey) {
  Container container(false);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  auto bag = c->save();
  ASSERT_TRUE(bag);
  // The message is evaluated only when the check fails, and then the bag has a first entry to
  // name.
  EXPECT_TRUE(bag->empty()) << utf8(bag->front().name);
}

TEST_P(ControlTest, EmptyBagGivesTheNewInstanceValues) {
  Container container(true);
  HostedControl* c = load(container, {});
  ASSERT_TRUE(c);
  IDispatch* d = c->dispatch();
  for (const char16_t* text : {u"SearchString", u"Field1_Caption", u"SearchFormCaption", u"DataFieldToSearch"}) {
    Variant v = value_of(d, text);
    EXPECT_EQ(v.vt(), VT_BSTR) << utf8(text);
    EXPECT_EQ(view(v.get().bstrVal), u"") << utf8(text);
  }
  Variant number = value_of(d, u"Field_Number1");
  EXPECT_EQ(number.vt(), VT_I2);
  EXPECT_EQ(number.get().iVal, 0);
  Variant found = value_of(d, u"Found");
  EXPECT_EQ(found.vt(), VT_BOOL);
  EXPECT_EQ(found.get().boolVal, VARIANT_FALSE);
  Variant reset = value_of(d, u"ReSet");
  EXPECT_EQ(reset.vt(), VT_I2);
  EXPECT_EQ(reset.get().iVal, 0);
  Variant rss = value_of(d, u"RSS");
  // An unset object property may come back as Empty or as an object variant with a null pointer.
  // Reading punkVal also serves for VT_DISPATCH, since both pointers share the same place in the
  // union.
  EXPECT_TRUE(rss.vt() == VT_EMPTY || ((rss.vt() == VT_UNKNOWN || rss.vt() == VT_DISPATCH) && !rss.get().punkVal));
}

// Sets the seven properties in the reverse of the order the control writes, so a bag that merely
// followed the order of the lets would fail. User mode is on because Found and SearchString refuse
// a let at design time.
TEST_P(ControlTest, SavedInTheWriteOrderWithTheirTypes) {
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  IDispatch* d = c->dispatch();
  // Set in another order than the control writes.
  ASSERT_EQ(put(d, u"DataFieldToSearch", Variant(u"Name")), S_OK);
  ASSERT_EQ(put(d, u"SearchFormCaption", Variant(u"Find a person")), S_OK);
  ASSERT_EQ(put(d, u"Field1_Caption", Variant(u"Name")), S_OK);
  ASSERT_EQ(put(d, u"Field_Number1", Variant(std::int16_t{3})), S_OK);
  ASSERT_EQ(put(d, u"Found", Variant(true)), S_OK);
  ASSERT_EQ(put(d, u"SearchString", Variant(u"sm")), S_OK);
  ASSERT_EQ(put(d, u"ReSet", Variant(std::int32_t{7})), S_OK);
  auto bag = c->save();
  ASSERT_TRUE(bag);
  EXPECT_EQ(names_of(*bag), (std::vector<std::u16string>{u"ReSet", u"SearchString", u"Found", u"Field_Number1",
                                                         u"Field1_Caption", u"SearchFormCaption", u"DataFieldToSearch"}));
  // The types line up with the names above by index. ReSet is a Variant and keeps the 32-bit type
  // it was given, while Field_Number1 is stored as a 16-bit integer.
  const VARTYPE types[] = {VT_I4, VT_BSTR, VT_BOOL, VT_I2, VT_BSTR, VT_BSTR, VT_BSTR};
  for (std::size_t i = 0; i < bag->size(); ++i) EXPECT_EQ((*bag)[i].value.vt(), types[i]) << utf8((*bag)[i].name);
  EXPECT_EQ((*bag)[2].value.get().boolVal, VARIANT_TRUE);
  EXPECT_EQ((*bag)[3].value.get().iVal, 3);

  // And back.
  Container other(true);
  auto again = other.add_loaded(GetParam().progid, "Copy", {0, 0, 0, 0}, *bag);
  ASSERT_TRUE(again) << again.error().message;
  auto bag2 = (*again)->save();
  ASSERT_TRUE(bag2);
  // The loop indexes both bags by the size of the first, so a shorter second bag has to stop the
  // test here.
  ASSERT_EQ(bag2->size(), bag->size());
  for (std::size_t i = 0; i < bag->size(); ++i) {
    EXPECT_EQ((*bag2)[i].name, (*bag)[i].name);
    EXPECT_EQ((*bag2)[i].value.vt(), (*bag)[i].value.vt());
    EXPECT_TRUE(variant_equal((*bag2)[i].value.get(), (*bag)[i].value.get())) << utf8((*bag)[i].name);
  }
}

// False is the value of a new instance and so leaves no key, even when it was set explicitly. The
// second save on the same control shows that the bag is built afresh from the current values.
TEST_P(ControlTest, FoundFalseIsNotSavedAndTrueIsSavedAsBoolean) {
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  ASSERT_EQ(put(c->dispatch(), u"Found", Variant(false)), S_OK);
  auto bag = c->save();
  ASSERT_TRUE(bag);
  EXPECT_TRUE(bag->empty());
  ASSERT_EQ(put(c->dispatch(), u"Found", Variant(true)), S_OK);
  bag = c->save();
  ASSERT_TRUE(bag);
  ASSERT_EQ(bag->size(), 1u);
  EXPECT_EQ(bag->front().name, u"Found");
  EXPECT_EQ(bag->front().value.vt(), VT_BOOL);
  EXPECT_EQ(bag->front().value.get().boolVal, VARIANT_TRUE);
}

// Empty, Null and the empty string are separate cases: each must come back with its own type and
// not be merged into another. ReSet can be let at design time, so the first container does not
// need user mode.
TEST_P(ControlTest, ReSetRoundTripsEveryVariantType) {
  const Variant values[] = {Variant(std::int16_t{-5}), Variant(std::int32_t{70000}), Variant(2.5),
                            Variant(true),             Variant(u"text"),            Variant::null(),
                            Variant::date(45000.25),   Variant(),                   Variant(u"")};
  for (const Variant& value : values) {
    SCOPED_TRACE(vartype_name(value.vt()));
    Container container(false);
    HostedControl* c = add(container);
    ASSERT_TRUE(c);
    ASSERT_EQ(put(c->dispatch(), u"ReSet", value), S_OK);
    auto bag = c->save();
    ASSERT_TRUE(bag);
    Container other(true);
    HostedControl* restored = load(other, *bag);
    ASSERT_TRUE(restored);
    Variant back = value_of(restored->dispatch(), u"ReSet");
    EXPECT_EQ(back.vt(), value.vt());
    // Empty and Null carry no value, so for them the type check above is the whole comparison.
    if (value.vt() != VT_EMPTY && value.vt() != VT_NULL) {
      EXPECT_TRUE(variant_equal(back.get(), value.get()));
    }
  }
}

// The let has to copy the value behind the pointer. The variable changes from 42 to 7 afterwards,
// yet the property still gives 42, with the by-reference bit gone from its type.
TEST_P(ControlTest, ReSetKeepsTheValueOfAByReferenceArgument) {
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  LONG target = 42;
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_I4 | VT_BYREF;
  by_ref.plVal = &target;
  ASSERT_EQ(put(c->dispatch(), u"ReSet", Variant::adopt(by_ref)), S_OK);
  target = 7;
  Variant back = value_of(c->dispatch(), u"ReSet");
  EXPECT_EQ(back.vt(), VT_I4);
  EXPECT_EQ(back.get().lVal, 42);
}

// Stored entries are converted to the property's type: the text "12" becomes the 16-bit integer
// 12, the integer 1 becomes VARIANT_TRUE, and the integer 4 becomes the text "4".
TEST_P(ControlTest, LoadConvertsStoredValuesAndFailsOnOnesThatDoNotConvert) {
  Container container(true);
  HostedControl* c = load(container, {{u"Field_Number1", Variant(u"12")}, {u"Found", Variant(std::int32_t{1})},
                                      {u"DataFieldToSearch", Variant(std::int16_t{4})}});
  ASSERT_TRUE(c);
  Variant n = value_of(c->dispatch(), u"Field_Number1");
  EXPECT_EQ(n.vt(), VT_I2);
  EXPECT_EQ(n.get().iVal, 12);
  EXPECT_EQ(value_of(c->dispatch(), u"Found").get().boolVal, VARIANT_TRUE);
  EXPECT_EQ(view(value_of(c->dispatch(), u"DataFieldToSearch").get().bstrVal), u"4");

  auto bad = container.add_loaded(GetParam().progid, "Bad", {}, {{u"Field_Number1", Variant(u"many")}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("load Bad"), std::string::npos) << bad.error().message;
  // A control whose load fails is not left behind in the container under its name.
  EXPECT_EQ(container.find("Bad"), nullptr);
}

// ---- design mode ----

TEST_P(ControlTest, SearchStringAndFoundRefuseALetAtDesignTime) {
  Container container(false);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  // From here on the list holds just what the lets below report.
  c->clear_changes();
  struct Case {
    const char16_t* name;
    Variant value;
  };
  const Case cases[] = {{u"SearchString", Variant(u"sm")}, {u"Found", Variant(true)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(utf8(k.name));
    Variant before = value_of(c->dispatch(), k.name);
    std::u16string error;
    // 387 is the Basic runtime error for a property that cannot be set at this time, here wrapped
    // as an HRESULT; its text arrives separately through the last argument.
    EXPECT_EQ(put(c->dispatch(), k.name, k.value, &error), tsv::runtime_hresult(387));
    EXPECT_EQ(error, u"Set not permitted");
    Variant after = value_of(c->dispatch(), k.name);
    EXPECT_TRUE(variant_equal(before.get(), after.get()));
  }
  EXPECT_TRUE(c->changes().empty());

  // The same lets succeed once the form runs, and are reported.
  container.set_user_mode(true);
  // Uses the same cases, which shows that the refusal came from the mode and not from the values.
  for (const Case& k : cases) EXPECT_EQ(put(c->dispatch(), k.name, k.value), S_OK) << utf8(k.name);
  EXPECT_EQ(c->changes(), (std::vector<std::u16string>{u"SearchString", u"Found"}));
}

TEST_P(ControlTest, OtherPropertiesAreSetAndReportedAtDesignTime) {
  Container container(false);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  c->clear_changes();
  struct Case {
    const char16_t* name;
    Variant value;
  };
  const Case cases[] = {{u"Field_Number1", Variant(std::int16_t{2})},
                        {u"Field1_Caption", Variant(u"Column")},
                        {u"SearchFormCaption", Variant(u"Title")},
                        {u"DataFieldToSearch", Variant(u"City")},
                        {u"ReSet", Variant(u"bound")}};
  // Filled in the order of the lets, so the final comparison demands one report for each let, in
  // that order.
  std::vector<std::u16string> expected;
  for (const Case& k : cases) {
    ASSERT_EQ(put(c->dispatch(), k.name, k.value), S_OK) << utf8(k.name);
    EXPECT_TRUE(variant_equal(value_of(c->dispatch(), k.name).get(), k.value.get())) << utf8(k.name);
    expected.push_back(k.name);
  }
  EXPECT_EQ(c->changes(), expected);
}

// The control has one size, 465 by 480, whatever the container asks for. A resize still counts as
// successful, and the rule holds in both modes.
TEST_P(ControlTest, ResizeToAnySizeGivesTheFixedExtent) {
  Container container(false);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->place().width, 465);
  EXPECT_EQ(c->place().height, 480);
  EXPECT_EQ(c->place().left, 120);
  EXPECT_EQ(c->place().top, 240);
  // Covers zero, the exact size, and sizes too large in one direction while too small in the
  // other.
  const std::pair<int, int> sizes[] = {{0, 0}, {465, 480}, {10000, 20}, {1, 99999}};
  for (auto [w, h] : sizes) {
    ASSERT_TRUE(c->resize(w, h));
    EXPECT_EQ(c->place().width, 465) << w << "x" << h;
    EXPECT_EQ(c->place().height, 480) << w << "x" << h;
  }
  container.set_user_mode(true);
  ASSERT_TRUE(c->resize(2000, 2000));
  EXPECT_EQ(c->place().width, 465);
  EXPECT_EQ(c->place().height, 480);
}

TEST_P(ControlTest, ListsItsOwnPageOnly) {
  Container container(false);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  // There is room for four pages although one is expected, so a second page would show up in the
  // count.
  CLSID pages[4];
  ULONG count = 0;
  ASSERT_EQ(c->control()->GetPages(4, pages, &count), S_OK);
  ASSERT_EQ(count, 1u);
  CLSID page;
  // The expected class id is looked up through the page's ProgID, so the page must be registered
  // before this test runs.
  Bstr progid = Bstr::from_utf8(GetParam().page_progid);
  ASSERT_EQ(CLSIDFromProgID(progid.get(), &page), S_OK);
  EXPECT_EQ(pages[0], page);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ControlTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing
