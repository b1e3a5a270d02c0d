// The property page Data_Control in the container's property frame, played
// by the scripted user.
#include "control_fixture.h"
#include "engine_fixture.h"
#include "tessivar/forms/property_frame.h"
#include "tessivar/forms/scripted.h"

namespace tsv::controls::testing {
namespace {

using forms::Container;
using forms::HostedControl;
namespace et = engine::testing;

// Plays short scripts of set, apply, ok and cancel steps on the property frame and judges the
// result from several sides: the returned outcome, the records of what was shown and applied, and
// the control's own properties and change reports. show() hands over the script and then opens the
// frame, which has played it by the time the call returns. The records outlive a single sheet, so
// SetUp clears them, and the test that loops over several inputs clears them again for each one.
class PageTest : public ::testing::TestWithParam<ControlLibrary> {
 protected:
  void SetUp() override { et::reset_user(); }

  // Gives null when the control cannot be made, after recording the failure; callers assert the
  // pointer so that the test stops there.
  HostedControl* add(Container& container, const std::string& name) {
    auto c = container.add_new(GetParam().progid, name, {0, 0, 0, 0});
    EXPECT_TRUE(c) << c.error().message;
    return c ? *c : nullptr;
  }
  // The script is set before the frame opens because the frame plays it while it is open. The
  // order of the controls is kept, which matters because the page works on the first one.
  static forms::Expected<forms::SheetOutcome> show(std::vector<HostedControl*> selected, const char* script) {
    std::vector<IDispatch*> dispatch;
    for (HostedControl* c : selected) dispatch.push_back(c->dispatch());
    et::user(script);
    return forms::show_property_frame(dispatch);
  }
  // Returns the boxes of the last sheet recorded, in the sheet's order, or an empty list if none
  // was shown. The texts are those loaded at the start: a later set step in the script does not
  // alter them.
  static std::vector<std::pair<std::string, std::string>> boxes() {
    auto sheets = et::records("sheet");
    std::vector<std::pair<std::string, std::string>> out;
    if (sheets.empty()) return out;
    for (const auto& [name, text] : sheets.back().boxes) out.emplace_back(name, utf8(text));
    return out;
  }
  // Reads a property as text whatever its type, so the number and the strings can be compared
  // alike; -7 comes back as "-7".
  static std::string text(IDispatch* d, const char16_t* name) {
    Variant v = value_of(d, name);
    std::u16string t;
    EXPECT_EQ(variant_to_text(v.get(), t), S_OK);
    return utf8(t);
  }
};

TEST_P(PageTest, DefaultsLoadAsThreeEmptyBoxesAndZero) {
  Container container(false);
  HostedControl* c = add(container, "Search1");
  ASSERT_TRUE(c);
  auto outcome = show({c}, "cancel");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_FALSE(outcome->ok);
  auto sheets = et::records("sheet");
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].pages, (std::vector<std::u16string>{u"Data_Control"}));
  EXPECT_EQ(boxes(), (std::vector<std::pair<std::string, std::string>>{
                         {"txtDataFieldToSearch", ""}, {"txtSearchFormCaption", ""}, {"txtField_Number1", "0"},
                         {"txtField1_Caption", ""}}));
  EXPECT_NE(sheets[0].json.find("\"boxes\":{\"txtDataFieldToSearch\":\"\""), std::string::npos) << sheets[0].json;
  // Cancel applies nothing.
  EXPECT_TRUE(et::records("apply").empty());
  EXPECT_TRUE(c->changes().empty());
}

// The script only cancels, so the recorded layout is that of an untouched page. The labels are
// compared in order, including the status label, which is empty until an apply fails.
TEST_P(PageTest, LayoutOfThePage) {
  Container container(false);
  HostedControl* c = add(container, "Search1");
  ASSERT_TRUE(c);
  ASSERT_TRUE(show({c}, "cancel"));
  auto shows = et::records("show");
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].form, "PropertySheet");
  EXPECT_EQ(shows[0].focus, "txtField_Number1") << "the lowest tab index takes the focus";
  EXPECT_EQ(shows[0].labels, (std::vector<std::pair<std::string, std::u16string>>{
                                 {"lblPage1", u"Data_Control"},
                                 {"lblDataFieldToSearch", u"Data Field To Search:"},
                                 {"lblSearchFormCaption", u"Search Form Caption:"},
                                 {"lblField_Number1", u"Column #1 (Field Number)"},
                                 {"lblField1_Caption", u"Column #1 Caption:"},
                                 {"lblStatus", u""}}));
}

TEST_P(PageTest, TwelveIsAppliedAsTheInteger12) {
  Container container(false);
  HostedControl* c = add(container, "Search1");
  ASSERT_TRUE(c);
  auto outcome = show({c}, "set txtField_Number1 12;ok");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->ok);
  Variant n = value_of(c->dispatch(), u"Field_Number1");
  // The box holds the text "12"; the property must still come back as a 16-bit integer and not as
  // a string.
  EXPECT_EQ(n.vt(), VT_I2);
  EXPECT_EQ(n.get().iVal, 12);
  auto applies = et::records("apply");
  ASSERT_EQ(applies.size(), 1u);
  EXPECT_EQ(applies[0].json, "{\"event\":\"apply\",\"ok\":true,\"error\":\"\"}");
}

TEST_P(PageTest, SeveralSelectedLoadFromAndApplyToTheFirstOnly) {
  Container container(false);
  HostedControl* a = add(container, "SearchA");
  HostedControl* b = add(container, "SearchB");
  ASSERT_TRUE(a && b);
  // The two controls get different values in all four properties, so each loaded text shows which
  // control it came from.
  configure(a->dispatch(), u"Name", 1, u"Person", u"Find a person");
  configure(b->dispatch(), u"City", 3, u"Town", u"Find a town");
  // Drops the changes that configure itself caused. Whatever is in the list at the end would then
  // have been written by the page.
  b->clear_changes();
  auto outcome = show({a, b}, "set txtField1_Caption Who;ok");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(boxes(), (std::vector<std::pair<std::string, std::string>>{{"txtDataFieldToSearch", "Name"},
                                                                      {"txtSearchFormCaption", "Find a person"},
                                                                      {"txtField_Number1", "1"},
                                                                      {"txtField1_Caption", "Person"}}));
  EXPECT_EQ(text(a->dispatch(), u"Field1_Caption"), "Who");
  EXPECT_EQ(text(b->dispatch(), u"Field1_Caption"), "Town");
  EXPECT_EQ(text(b->dispatch(), u"DataFieldToSearch"), "City");
  EXPECT_EQ(text(b->dispatch(), u"Field_Number1"), "3");
  EXPECT_TRUE(b->changes().empty());
}

// The page writes all four boxes back on apply without comparing them with the old values, so
// unchanged properties are reported too. The order of the reports is the order of writing, which
// decides what a failed apply leaves behind.
TEST_P(PageTest, ApplyWithoutTypingWritesAndReportsAllFour) {
  Container container(false);
  HostedControl* c = add(container, "Search1");
  ASSERT_TRUE(c);
  configure(c->dispatch(), u"Name", -7, u"", u"Title");
  c->clear_changes();
  auto outcome = show({c}, "apply;cancel");
  ASSERT_TRUE(outcome) << outcome.error().message;
  // Counts the apply step, although the frame was then closed with cancel.
  EXPECT_EQ(outcome->applied, 1);
  EXPECT_EQ(c->changes(), (std::vector<std::u16string>{u"DataFieldToSearch", u"SearchFormCaption", u"Field_Number1",
                                                       u"Field1_Caption"}));
  EXPECT_EQ(text(c->dispatch(), u"DataFieldToSearch"), "Name");
  EXPECT_EQ(text(c->dispatch(), u"SearchFormCaption"), "Title");
  EXPECT_EQ(text(c->dispatch(), u"Field_Number1"), "-7");
  EXPECT_EQ(text(c->dispatch(), u"Field1_Caption"), "");
}

// The page writes in a fixed order and stops at the first property that fails. The data field and
// the form caption are already set when the number is refused, and they stay set; the column
// caption comes after the number and is not reached.
TEST_P(PageTest, LettersInTheFieldNumberApplyTheFirstTwoAndKeepTheFrameOpen) {
  struct Case {
    const char* number;
  };
  // Each of these fails as a 16-bit integer in its own way: letters, no text, a number above the
  // maximum of 32767, and a number followed by a letter.
  for (const char* number : {"abc", "", "40000", "1.5x"}) {
    SCOPED_TRACE(number);
    // Without this the apply records of the previous input would still be there and the count of
    // one below would fail.
    et::reset_user();
    Container container(false);
    HostedControl* c = add(container, "Search1");
    ASSERT_TRUE(c);
    configure(c->dispatch(), u"Old", 4, u"OldCaption", u"OldTitle");
    c->clear_changes();
    // For the empty input the step becomes "set txtField_Number1 " with nothing after the name,
    // which empties the box.
    std::string script = std::string("set txtDataFieldToSearch City;set txtSearchFormCaption T;set txtField_Number1 ") +
                         number + ";set txtField1_Caption Cap;apply;cancel";
    auto outcome = show({c}, script.c_str());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->applied, 0);
    ASSERT_EQ(outcome->failures.size(), 1u);
    EXPECT_NE(outcome->failures[0].find("Field_Number1"), std::string::npos) << outcome->failures[0];
    auto applies = et::records("apply");
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_NE(applies[0].json.find("\"ok\":false"), std::string::npos);
    EXPECT_NE(applies[0].error.find("Field_Number1"), std::string::npos);
    // The cancel after the failed apply was still played on the open frame.
    auto steps = et::records("step");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().action, "cancel");
    EXPECT_TRUE(steps.back().error.empty());
    EXPECT_EQ(text(c->dispatch(), u"DataFieldToSearch"), "City");
    EXPECT_EQ(text(c->dispatch(), u"SearchFormCaption"), "T");
    EXPECT_EQ(text(c->dispatch(), u"Field_Number1"), "4");
    EXPECT_EQ(text(c->dispatch(), u"Field1_Caption"), "OldCaption");
    // The refused number and the caption after it are not reported, so the reports match what was
    // really stored.
    EXPECT_EQ(c->changes(), (std::vector<std::u16string>{u"DataFieldToSearch", u"SearchFormCaption"}));
  }
}

// The first ok fails on "x" and leaves the frame open, so the script can go on. The caption is set
// once, before the failure; that it arrives with the second ok shows that the frame kept it.
TEST_P(PageTest, AfterAFailedApplyTheTypedTextsAreKept) {
  Container container(false);
  HostedControl* c = add(container, "Search1");
  ASSERT_TRUE(c);
  auto outcome = show({c}, "set txtField1_Caption Cap;set txtField_Number1 x;ok;set txtField_Number1 2;ok");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->ok);
  // The earlier failure stays in the outcome even though the sheet ended with a successful ok.
  EXPECT_EQ(outcome->failures.size(), 1u);
  EXPECT_EQ(text(c->dispatch(), u"Field1_Caption"), "Cap");
  EXPECT_EQ(text(c->dispatch(), u"Field_Number1"), "2");
  // The failure was shown on the sheet while it stayed open.
  auto applies = et::records("apply");
  ASSERT_EQ(applies.size(), 2u);
  EXPECT_FALSE(applies[0].apply_ok);
  EXPECT_TRUE(applies[1].apply_ok);
}

TEST_P(PageTest, AnEmptyTextIsAppliedAsTheEmptyString) {
  Container container(false);
  HostedControl* c = add(container, "Search1");
  ASSERT_TRUE(c);
  configure(c->dispatch(), u"Name", 1, u"Person", u"Title");
  // A set step with nothing after the box name enters the empty text. The title is left alone, so
  // it shows that the other boxes keep what they loaded.
  auto outcome = show({c}, "set txtDataFieldToSearch ;set txtField1_Caption ;ok");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(text(c->dispatch(), u"DataFieldToSearch"), "");
  EXPECT_EQ(text(c->dispatch(), u"Field1_Caption"), "");
  EXPECT_EQ(text(c->dispatch(), u"SearchFormCaption"), "Title");
}

INSTANTIATE_TEST_SUITE_P(Libraries, PageTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing
