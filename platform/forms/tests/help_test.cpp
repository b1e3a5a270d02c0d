// The kit's help files: the format, the shipped DEMO.HLP, and the refusal of
// anything but a bare name in the kit's own help directory.
#include <gtest/gtest.h>

#include "tessivar/forms/help.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

TEST(HelpFormat, ReadsTitleAndTopics) {
  auto file = HelpFile::parse(
      "TESSIVAR HELP 1\r\ntitle: Book\n# comment\n\ntopic 7: Seven\nline one\n\\topic is text\n\n"
      "topic 8:Eight\n",
      "test");
  ASSERT_TRUE(file) << file.status().message();
  EXPECT_EQ(file->title(), u"Book");
  ASSERT_EQ(file->topics().size(), 2u);
  EXPECT_EQ(file->topic(7)->title, u"Seven");
  EXPECT_EQ(file->topic(7)->text, u"line one\ntopic is text");
  EXPECT_EQ(file->topic(8)->text, u"");
  EXPECT_EQ(file->topic(9), nullptr);
}

struct BadHelp {
  const char* text;
  const char* message_part;
};

void PrintTo(const BadHelp& c, std::ostream* os) { *os << c.message_part; }

class HelpFormatErrors : public testing::TestWithParam<BadHelp> {};

TEST_P(HelpFormatErrors, NameTheLine) {
  auto file = HelpFile::parse(GetParam().text, "book.hlp");
  ASSERT_FALSE(file);
  EXPECT_NE(file.status().message().find(GetParam().message_part), std::string::npos) << file.status().message();
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpFormatErrors,
                         testing::Values(BadHelp{"", "book.hlp: the help file is empty"},
                                         BadHelp{"HELP\n", "line 1: not a Tessivar help file"},
                                         BadHelp{"TESSIVAR HELP 1\nstray\n", "line 2: text before the first topic"},
                                         BadHelp{"TESSIVAR HELP 1\ntopic x: X\n", "not a whole number"},
                                         BadHelp{"TESSIVAR HELP 1\ntopic 1 One\n", "topic NUMBER: TITLE"},
                                         BadHelp{"TESSIVAR HELP 1\ntopic 1: A\ntopic 1: B\n", "line 3: topic 1 appears twice"}));

TEST(KitHelp, DemoTopic1000ExplainsAFailedSearch) {
  auto file = HelpFile::open_kit(u"DEMO.HLP");
  ASSERT_TRUE(file) << file.status().message();
  const HelpTopic* topic = file->topic(1000);
  ASSERT_NE(topic, nullptr);
  const std::string text = utf16_to_utf8(topic->text);
  for (const char* cause : {"no records", "field number is outside the record", "field name does not exist",
                            "What to do"})
    EXPECT_NE(text.find(cause), std::string::npos) << cause;
}

TEST(KitHelp, LooksOnlyBesideTheRuntimeLibrary) {
  EXPECT_EQ(kit_help_directories().front(), runtime_directory() + "/help");
}

class KitHelpRefuses : public testing::TestWithParam<const char16_t*> {};

TEST_P(KitHelpRefuses, AnythingButABareName) {
  auto file = HelpFile::open_kit(GetParam());
  ASSERT_FALSE(file);
  EXPECT_NE(file.status().message().find("not a bare file name"), std::string::npos) << file.status().message();
}

INSTANTIATE_TEST_SUITE_P(Names, KitHelpRefuses,
                         testing::Values(u"", u"../help/DEMO.HLP", u"/etc/passwd", u"..", u"help/DEMO.HLP",
                                         u"DEMO.HLP\u00A0", u"C:\\DEMO.HLP", u"DEMO HLP"));

TEST(KitHelp, AMissingFileSaysWhereItWasLookedFor) {
  auto file = HelpFile::open_kit(u"NOSUCH.HLP");
  ASSERT_FALSE(file);
  EXPECT_NE(file.status().message().find(runtime_directory() + "/help"), std::string::npos);
}

}  // namespace
}  // namespace tsv::forms
