// The scripted user's step language.
#include <gtest/gtest.h>

#include "tessivar/forms/scripted.h"

namespace tsv::forms::scripted {
namespace {

// Script text is parsed into steps and compared whole with steps built by hand, and steps are
// written back as text. Semicolons part the steps of one script and bars part scripts. Tables of
// good and bad texts feed the parameterised tests, where bad texts are matched by a piece of the
// error message. A last test sends each text through parse_script and describe and expects it back
// unchanged.
Step step(StepKind kind, std::int32_t number = 0, std::u16string text = {}, std::string name = {}) {
  Step s;
  s.kind = kind;
  s.number = number;
  s.text = std::move(text);
  s.name = std::move(name);
  return s;
}

struct GoodCase {
  const char* text;
  Script expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoodCase; failures then print the script rather than raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParsesScript : public testing::TestWithParam<GoodCase> {};

TEST_P(ParsesScript, IntoSteps) {
  Expected<Script> script = parse_script(GetParam().text);
  // Stops here on a parse error, because the next line dereferences the result.
  ASSERT_TRUE(script) << script.error().message;
  EXPECT_EQ(*script, GetParam().expected);
}

// Blank steps vanish, so " ; ;" gives none, and spaces around a plain step are dropped. The set
// step splits at the first space after the name: "set txtCaption New caption" gives the name
// txtCaption and the text "New caption". The values -1 for select and 65535 for key are the ends
// of their ranges.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsesScript,
    testing::Values(GoodCase{"", {}}, GoodCase{" ; ;", {}},
                    GoodCase{"select 2;dblclick", {step(StepKind::select, 2), step(StepKind::dblclick)}},
                    GoodCase{"  select 0 ; enter ", {step(StepKind::select, 0), step(StepKind::enter)}},
                    GoodCase{"key 13;key 65535", {step(StepKind::key, 13), step(StepKind::key, 65535)}},
                    GoodCase{"select -1", {step(StepKind::select, -1)}},
                    // The text is everything after the one space, spaces included.
                    GoodCase{"type pa ", {step(StepKind::type, 0, u"pa ")}},
                    GoodCase{"type  two", {step(StepKind::type, 0, u" two")}},
                    GoodCase{"type \xC3\xA9t\xC3\xA9", {step(StepKind::type, 0, u"\u00E9t\u00E9")}},
                    GoodCase{"paste", {step(StepKind::paste)}},
                    GoodCase{"backspace;textenter;close",
                             {step(StepKind::backspace), step(StepKind::textenter), step(StepKind::close)}},
                    GoodCase{"set txtCaption New caption;apply;ok;cancel",
                             {step(StepKind::set, 0, u"New caption", "txtCaption"), step(StepKind::apply),
                              step(StepKind::ok), step(StepKind::cancel)}}));

struct BadCase {
  const char* text;
  const char* message_part;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class RejectsScript : public testing::TestWithParam<BadCase> {};

TEST_P(RejectsScript, NamingTheStep) {
  Expected<Script> script = parse_script(GetParam().text);
  ASSERT_FALSE(script);
  // Only a part of the message is compared, so the wording around it may change freely.
  EXPECT_NE(script.error().message.find(GetParam().message_part), std::string::npos)
      << script.error().message;
}

// "select 2x" fails because the whole argument must be a number, while "select -2" is a number but
// out of range. 99999999999 does not fit in 32 bits and is reported like a non-number. Steps are
// counted from 1, and step names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Cases, RejectsScript,
                         testing::Values(BadCase{"jump", "unknown step \"jump\""},
                                         BadCase{"select", "whole number"}, BadCase{"select x", "whole number"},
                                         BadCase{"select 2x", "whole number"}, BadCase{"select -2", "from -1"},
                                         BadCase{"select 99999999999", "whole number"},
                                         BadCase{"key 65536", "from 0 to 65535"},
                                         BadCase{"enter;dblclick now", "step 2: the step \"dblclick now\""},
                                         BadCase{"set", "text box name"}, BadCase{"SELECT 1", "unknown step"}));

TEST(ParseScripts, SplitsAtBarsAndNamesTheFailingScript) {
  auto scripts = parse_scripts("select 1;enter||type x");
  ASSERT_TRUE(scripts);
  // The nothing between the two bars counts as a script of its own, so the text gives three
  // scripts and the middle one has no steps.
  ASSERT_EQ(scripts->size(), 3u);
  EXPECT_EQ((*scripts)[1], Script{});
  auto bad = parse_scripts("enter|nonsense");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("script 2, step 1"), std::string::npos) << bad.error().message;
}

TEST(Describe, WritesTheStepAsAScriptDoes) {
  for (const char* text : {"select 3", "dblclick", "enter", "key 27", "type pa", "backspace", "paste X Y",
                           "textenter", "textkey 40", "close", "set txtA b c", "apply", "ok", "cancel"}) {
    auto script = parse_script(text);
    ASSERT_TRUE(script) << text;
    ASSERT_EQ(script->size(), 1u);
    // The round trip holds for texts with plain spacing like these; parsing drops extra spaces
    // around a step, so they could not come back.
    EXPECT_EQ(describe(script->front()), text);
  }
}

}  // namespace
}  // namespace tsv::forms::scripted
