// The kit's help files: the format, the shipped DEMO.HLP, and the refusal of
// anything but a bare name in the kit's own help directory.
#include <gtest/gtest.h>

#include "tessivar/forms/help.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

TEST(HelpFormat, ReadsTitleAndTopics) {
  // The sample mixes a CRLF line with LF ones, and puts a comment and a blank line before the
  // first topic. The backslash keeps a text line that begins with "topic" from opening a topic,
  // and is itself dropped.
  auto file = HelpFile::parse(
      "TESSIVAR HELP 1\r\ntitle: Book\n# comment\n\ntopic 7: Seven\nline one\n\\topic is text\n\n"
      "topic 8:Eight\n",
      "test");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->title(), u"Book");
  ASSERT_EQ(file->topics().size(), 2u);
  EXPECT_EQ(file->topic(7)->title, u"Seven");
  // The blank line before the next topic is not part of the text.
  EXPECT_EQ(file->topic(7)->text, u"line one\ntopic is text");
  // A topic without lines is found with an empty text, unlike an unknown number, which gives a
  // null pointer.
  EXPECT_EQ(file->topic(8)->text, u"");
  EXPECT_EQ(file->topic(9), nullptr);
}

// One malformed file and a piece of the message it must give; a piece is enough, since the check
// searches the whole message for it.
struct BadHelp {
  const char* text;
  const char* message_part;
};

// GoogleTest finds this by argument-dependent lookup and names the case by its expected message
// instead of dumping the struct's bytes.
void PrintTo(const BadHelp& c, std::ostream* os) { *os << c.message_part; }

class HelpFormatErrors : public testing::TestWithParam<BadHelp> {};

TEST_P(HelpFormatErrors, NameTheLine) {
  auto file = HelpFile::parse(GetParam().text, "book.hlp");
  // Must stop the test here: the next line reads the error, which is there only when parsing
  // failed.
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find(GetParam().message_part), std::string::npos) << file.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpFormatErrors,
                         testing::Values(BadHelp{"", "book.hlp: the help file is empty"},
                                         BadHelp{"HELP\n", "line 1: not a Tessivar help file"},
                                         BadHelp{"TESSIVAR HELP 1\nstray\n", "line 2: text before the first topic"},
                                         BadHelp{"TESSIVAR HELP 1\ntopic x: X\n", "not a whole number"},
                                         BadHelp{"TESSIVAR HELP 1\ntopic 1 One\n", "topic NUMBER: TITLE"},
                                         BadHelp{"TESSIVAR HELP 1\ntopic 1: A\ntopic 1: B\n", "line 3: topic 1 appears twice"}));

// The help file breaks lines for a wide screen; a window gets whole
// paragraphs to wrap once.
TEST(HelpParagraphs, JoinTheLinesOfAParagraphAndKeepItemsApart) {
  // Covers a run of blank lines, an item that goes on over a deeper indented line, two items with
  // no blank line between them, and a blank line at the end.
  const std::u16string text =
      u"The search could not list\nthe records. The usual causes:\n\n\n"
      u"  - The data source has no records. A search\n    needs one record.\n"
      u"  * The field is unknown.\n\nWhat to do:\ncheck.\n\n";
  const std::vector<HelpParagraph> paragraphs = help_paragraphs(text);
  ASSERT_EQ(paragraphs.size(), 6u);
  // The two blank lines in a row give one empty paragraph, and the one at the end gives none. An
  // item keeps its mark, and its indent of 2 counts the spaces before that mark.
  const HelpParagraph expected[] = {
      {u"The search could not list the records. The usual causes:", 0, false},
      {u"", 0, false},
      {u"- The data source has no records. A search needs one record.", 2, true},
      {u"* The field is unknown.", 2, true},
      {u"", 0, false},
      {u"What to do: check.", 0, false},
  };
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    EXPECT_EQ(paragraphs[i].text, expected[i].text) << i;
    EXPECT_EQ(paragraphs[i].indent, expected[i].indent) << i;
    EXPECT_EQ(paragraphs[i].item, expected[i].item) << i;
  }
  EXPECT_TRUE(help_paragraphs(u"").empty());
}

TEST(KitHelp, DemoTopic1000ExplainsAFailedSearch) {
  auto file = HelpFile::open_kit(u"DEMO.HLP");
  ASSERT_TRUE(file) << file.error().message;
  const HelpTopic* topic = file->topic(1000);
  ASSERT_NE(topic, nullptr);
  const std::string text = tsv::to_utf8(topic->text);
  // These phrases must each stand unbroken within one line of the topic, because its text keeps
  // its line breaks and the search is for the exact characters.
  for (const char* cause : {"no records", "field number is outside the record", "field name does not exist",
                            "cannot be read", "No search window could be opened", "What to do"})
    EXPECT_NE(text.find(cause), std::string::npos) << cause;
  // Values with apostrophes are found like any other.
  EXPECT_EQ(text.find("apostrophe"), std::string::npos);
}

TEST(KitHelp, DemoTopic1001ExplainsTheSearchDialog) {
  auto file = HelpFile::open_kit(u"DEMO.HLP");
  ASSERT_TRUE(file) << file.error().message;
  const HelpTopic* topic = file->topic(1001);
  ASSERT_NE(topic, nullptr);
  EXPECT_EQ(topic->title, u"Using the search dialog");
}

TEST(KitHelp, LooksOnlyBesideTheRuntimeLibrary) {
  // Only the first directory is checked, so the list may hold others after it.
  EXPECT_EQ(kit_help_directories().front(), runtime_directory() + "/help");
}

class KitHelpRefuses : public testing::TestWithParam<const char16_t*> {};

// Checks the wording as well as the failure, since a name that passed the check but had no file
// would fail too, with another message.
TEST_P(KitHelpRefuses, AnythingButABareName) {
  auto file = HelpFile::open_kit(GetParam());
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find("not a bare file name"), std::string::npos) << file.error().message;
}

// The names cover the empty one, both kinds of slash, an absolute path, the parent directory
// alone, and a plain and a no-break space.
INSTANTIATE_TEST_SUITE_P(Names, KitHelpRefuses,
                         testing::Values(u"", u"../help/DEMO.HLP", u"/etc/passwd", u"..", u"help/DEMO.HLP",
                                         u"DEMO.HLP\u00A0", u"C:\\DEMO.HLP", u"DEMO HLP"));

TEST(KitHelp, AMissingFileSaysWhereItWasLookedFor) {
  // This name is a bare one, so it gets past the name check and the failure comes from the lookup,
  // whose message must give the directory.
  auto file = HelpFile::open_kit(u"NOSUCH.HLP");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find(runtime_directory() + "/help"), std::string::npos);
}

}  // namespace
}  // namespace tsv::forms
