// Form files: round trips of every stored type, the clear error that names
// the line of a malformed or truncated file, and the atomic save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tessivar/forms/form_file.h"

namespace tsv::forms {
namespace {

// Checks that a form document survives formatting and parsing, that bad text is refused with a
// message naming its line, and that a save either replaces the file whole or leaves the old one.
// The tests share this sample: one control with a property for each stored type and awkward string
// contents, and one with no properties and an all-zero place. Text tests work in memory, disk
// tests in a fresh directory, and both compare documents through expect_same.
FormDocument sample() {
  FormDocument doc;
  doc.controls.push_back({"KelmarinLib.ProgressiveOne", "Search1", {120, 240, 465, 480},
                          {{u"ReSet", Variant(std::int32_t{-70000})},
                           {u"SearchString", Variant(u"O'Brien \"quoted\" \\ back\r\nslash\ttab é 日本")},
                           {u"Found", Variant(true)},
                           {u"Field_Number1", Variant(std::int16_t{-3})},
                           {u"Ratio", Variant(0.1)},
                           {u"When", Variant::date(45000.75)},
                           {u"Nothing", Variant::null()},
                           {u"Blank", Variant()},
                           {u"Off", Variant(false)},
                           {u"Control", Variant(u"\x01\x1f")}}});
  doc.controls.push_back({"PallurinLib.BasicSearchOne", "Search_2", {0, 0, 0, 0}, {}});
  return doc;
}

void expect_same(const FormDocument& a, const FormDocument& b) {
  // The sizes are asserted before anything is indexed. A failed ASSERT leaves only this helper,
  // not the test that called it.
  ASSERT_EQ(a.controls.size(), b.controls.size());
  for (std::size_t i = 0; i < a.controls.size(); ++i) {
    const auto& x = a.controls[i];
    const auto& y = b.controls[i];
    EXPECT_EQ(x.progid, y.progid);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.place.left, y.place.left);
    EXPECT_EQ(x.place.top, y.place.top);
    EXPECT_EQ(x.place.width, y.place.width);
    EXPECT_EQ(x.place.height, y.place.height);
    ASSERT_EQ(x.properties.size(), y.properties.size());
    for (std::size_t j = 0; j < x.properties.size(); ++j) {
      SCOPED_TRACE(to_utf8(x.properties[j].name));
      EXPECT_EQ(x.properties[j].name, y.properties[j].name);
      // The type has to survive as well as the value: an i2 -3 must not come back as an i4 -3.
      EXPECT_EQ(x.properties[j].value.vt(), y.properties[j].value.vt());
      const VARIANT& v = x.properties[j].value.get();
      if (v.vt == VT_BSTR) {
        EXPECT_EQ(view(v.bstrVal), view(y.properties[j].value.get().bstrVal));
      } else if (v.vt == VT_R8 || v.vt == VT_DATE) {
        // Compared without a tolerance. 0.1 has no exact binary form, so the text must carry
        // enough digits to give back the very same double.
        EXPECT_EQ(v.dblVal, y.properties[j].value.get().dblVal) << "exact";
      } else if (v.vt != VT_NULL && v.vt != VT_EMPTY) {
        EXPECT_TRUE(variant_equal(v, y.properties[j].value.get()));
      }
    }
  }
}

TEST(FormFile, EveryStoredTypeRoundTrips) {
  Expected<std::string> text = format_form_text(sample());
  ASSERT_TRUE(text) << text.error().message;
  // These searches pin the spelling in the file, which a round trip alone would not notice if the
  // writer and the parser changed together.
  EXPECT_NE(text->find("property Found bool true"), std::string::npos) << *text;
  EXPECT_NE(text->find("property Field_Number1 i2 -3"), std::string::npos);
  EXPECT_NE(text->find("property ReSet i4 -70000"), std::string::npos);
  EXPECT_NE(text->find("property Nothing null"), std::string::npos);
  // Looks for the four characters backslash, r, backslash, n. A raw line break would split the
  // property over two lines of the file.
  EXPECT_NE(text->find("\\r\\n"), std::string::npos) << "line breaks stay on one line";
  Expected<FormDocument> back = parse_form_text(*text);
  ASSERT_TRUE(back) << back.error().message;
  expect_same(sample(), *back);
  // And the text of the text is the same text.
  EXPECT_EQ(*format_form_text(*back), *text);
}

// The comment and the blank line come before the header here, so the header need not be the first
// line of the file.
TEST(FormFile, CommentsBlankLinesAndCarriageReturnsAreAccepted) {
  Expected<FormDocument> doc = parse_form_text(
      "# a host form\r\n\r\ntessivar-form 1\r\ncontrol A.B Search1\r\n  place 1 2 3 4\r\n  # note\r\n"
      "  property X string \"a b\"\r\nend\r\n");
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_EQ(doc->controls.size(), 1u);
  // Also shows that the carriage return after the closing quote is not taken for extra text or
  // made part of the value.
  EXPECT_EQ(view(doc->controls[0].properties.at(0).value.get().bstrVal), u"a b");
  // As an editor that writes a byte order mark saves it.
  Expected<FormDocument> marked = parse_form_text("\xEF\xBB\xBFtessivar-form 1\r\ncontrol A.B Search1\r\n  place 1 2 3 4\r\nend\r\n");
  // The three bytes EF BB BF stand directly before the header and must be skipped for it to be
  // recognised.
  ASSERT_TRUE(marked) << marked.error().message;
  EXPECT_EQ(marked->controls.size(), 1u);
}

TEST(FormFile, MalformedInputFailsNamingTheLine) {
  const std::string head = "tessivar-form 1\ncontrol A.B C1\n  place 0 0 1 1\n";
  struct Case {
    std::string text;
    std::string message;  // the start of the error
  };
  const Case cases[] = {
      {"", "line 1: the file is empty"},
      {"tessivar-form 2\n", "line 1: a form file starts with"},
      {"tessivar-form 1\ncontrol A.B C1\n  place 0 0 1 1\n", "line 4: the file ends inside the block of C1"},
      {head + "  property X string \"open\n", "line 4: the string has no closing"},
      {head + "  property X i2 40000\nend\n", "line 4: not a 16-bit integer"},
      {head + "  property X i4 1.5\nend\n", "line 4: not a 32-bit integer"},
      {head + "  property X r8 nan\nend\n", "line 4: not a number"},
      {head + "  property X r8 1e999\nend\n", "line 4: not a number"},
      {head + "  property X bool yes\nend\n", "line 4: a Boolean is true or false"},
      {head + "  property X blob 1\nend\n", "line 4: unknown value type blob"},
      {head + "  property X\nend\n", "line 4: property X needs a type"},
      {head + "  property X i2 1 2\nend\n", "line 4: unexpected text after the value"},
      {head + "  property X i2 1\n  property X i2 2\nend\n", "line 5: a second property X"},
      {head + "  property X string \"\\q\"\nend\n", "line 4: unknown escape"},
      {head + "  property X string \"\\u12\"\nend\n", "line 4: \\u takes four"},
      {head + "  property X string \"\xff\"\nend\n", "line 4: the string is not valid UTF-8"},
      {head + "  property 9X i2 1\nend\n", "line 4: property needs a name"},
      {head + "end\nend\n", "line 5: end outside a control block"},
      {head + "end\ncontrol A.B C1\n  place 0 0 1 1\nend\n", "line 5: a second control named C1"},
      {head + "control A.B C2\n", "line 4: control inside the block of C1"},
      {"tessivar-form 1\ncontrol A.B C1\nend\n", "line 3: the control C1 has no place"},
      {"tessivar-form 1\ncontrol A.B C1\n  place 0 0 -1 1\nend\n", "line 3: a negative width or height"},
      {"tessivar-form 1\ncontrol A.B C1\n  place 0 0 1\nend\n", "line 3: place takes four integers"},
      {"tessivar-form 1\ncontrol A;B C1\n", "line 2: control needs a programmatic identifier"},
      {"tessivar-form 1\ncontrol A.B ../x\n", "line 2: control needs a name"},
      {"tessivar-form 1\nproperty X i2 1\n", "line 2: property outside a control block"},
      {"tessivar-form 1\nrun rm -rf /\n", "line 2: unknown line \"run\""},
      {std::string("tessivar-form 1\ncontrol A.B C1\0\n", 32), "line 2: a NUL byte"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Expected<FormDocument> doc = parse_form_text(k.text);
    ASSERT_FALSE(doc);
    // Only the start is compared, so the rest of a message can be reworded without breaking the
    // case.
    EXPECT_EQ(doc.error().message.substr(0, k.message.size()), k.message) << doc.error().message;
  }
}

// Cuts the text at every length from zero to one short of the whole. Each piece must either parse
// or fail with a message that names a line.
TEST(FormFile, EveryTruncationOfAValidFileIsRefusedOrShorter) {
  const std::string text = *format_form_text(sample());
  for (std::size_t n = 0; n < text.size(); ++n) {
    Expected<FormDocument> doc = parse_form_text(std::string_view(text).substr(0, n));
    if (doc) {
      // Only a cut at the end of a block reads: with fewer controls, or all
      // of them when no more than the last line break is missing.
      if (doc->controls.size() == 2u) {
        // With both controls present, the only thing that may be missing is the line break after
        // the last end.
        EXPECT_EQ(n, text.size() - 1) << "cut at " << n;
      }
    } else {
      // Searching backwards from position 0 can match only at the start, so this tests that the
      // message begins with "line ".
      EXPECT_EQ(doc.error().message.rfind("line ", 0), 0u) << doc.error().message;
    }
  }
}

TEST(FormFile, FormattingRefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    FormDocument doc;
  };
  FormDocument bad_name, bad_progid, bad_key, bad_type, twice;
  // Each document has one fault: a space in the control name, a space in the programmatic
  // identifier, a hyphen in a property name, a 64-bit integer, or two controls with the same name.
  // Writing them out would give text that the parser could not read back.
  bad_name.controls.push_back({"A.B", "has space", {}, {}});
  bad_progid.controls.push_back({"A B", "C", {}, {}});
  bad_key.controls.push_back({"A.B", "C", {}, {{u"a-b", Variant(std::int16_t{1})}}});
  bad_type.controls.push_back({"A.B", "C", {}, {{u"X", Variant(std::int64_t{1})}}});
  twice.controls.push_back({"A.B", "C", {}, {}});
  twice.controls.push_back({"A.B", "C", {}, {}});
  for (const FormDocument* d : {&bad_name, &bad_progid, &bad_key, &bad_type, &twice}) {
    Expected<std::string> text = format_form_text(*d);
    EXPECT_FALSE(text);
  }
}

// Gives each test its own directory, so files() lists only what that test left there.
class FormFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/tessivar_form_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Lists names directly inside the directory, without descending. They are sorted because the
  // iterator promises no order.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
};

TEST_F(FormFileOnDisk, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  const std::string path = dir_ + "/host.form";
  ASSERT_TRUE(write_form_file(path, sample()));
  Expected<FormDocument> back = read_form_file(path);
  ASSERT_TRUE(back) << back.error().message;
  expect_same(sample(), *back);
  FormDocument smaller;
  // The second document is shorter than the first, so remains of the old text after the new would
  // show up when it is read back.
  smaller.controls.push_back(sample().controls[1]);
  ASSERT_TRUE(write_form_file(path, smaller));
  back = read_form_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->controls.size(), 1u);
  // An exact list, so a temporary file left beside the form by either save would fail the test.
  EXPECT_EQ(files(), (std::vector<std::string>{"host.form"}));
}

// A form file reached through a symbolic link is saved where the link
// leads, the link stays, and the file keeps its mode (a private form stays
// private).
TEST_F(FormFileOnDisk, SaveGoesThroughASymbolicLinkAndKeepsTheMode) {
  std::filesystem::create_directory(dir_ + "/real");
  const std::string target = dir_ + "/real/host.form", link = dir_ + "/host.form";
  ASSERT_TRUE(write_form_file(target, sample()));
  // Set between the two saves, so the mode checked at the end can only have been carried over by
  // the second one.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // The link text is relative and resolves from the link's own directory, not from the working
  // directory of the test.
  std::filesystem::create_symlink("real/host.form", link);
  FormDocument smaller;
  smaller.controls.push_back(sample().controls[1]);
  ASSERT_TRUE(write_form_file(link, smaller));
  // is_symlink looks at the link itself, whereas exists or a read would follow it and not notice a
  // replacement.
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
  Expected<FormDocument> back = read_form_file(target);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->controls.size(), 1u);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(files(), (std::vector<std::string>{"host.form", "real"}));
  // The target's directory is counted too, since a temporary file could have been left there
  // instead of beside the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/real"), {}), 1);
}

TEST_F(FormFileOnDisk, AFailedSaveLeavesTheOldFile) {
  const std::string path = dir_ + "/host.form";
  ASSERT_TRUE(write_form_file(path, sample()));
  FormDocument bad;
  // A 64-bit integer cannot be formatted, so this save fails because of the document and not
  // because of the disk.
  bad.controls.push_back({"A.B", "C", {}, {{u"X", Variant(std::int64_t{1})}}});
  Status s = write_form_file(path, bad);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find(path), std::string::npos);
  Expected<FormDocument> back = read_form_file(path);
  ASSERT_TRUE(back);
  // The full comparison shows that the failed save neither emptied nor partly overwrote the
  // earlier file.
  expect_same(sample(), *back);
  // Into a directory that cannot be written: the message names the file.
  Status missing = write_form_file(dir_ + "/no/such/dir/x.form", sample());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("x.form"), std::string::npos);
  EXPECT_EQ(files(), (std::vector<std::string>{"host.form"}));
}

TEST_F(FormFileOnDisk, ReadingAMalformedFileNamesTheFileAndTheLine) {
  const std::string path = dir_ + "/bad.form";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. Its third line has three numbers where place needs four.
  std::ofstream(path) << "tessivar-form 1\ncontrol A.B C\n  place 1 2 3\n";
  Expected<FormDocument> doc = read_form_file(path);
  ASSERT_FALSE(doc);
  // Compared whole: the path is put in front of the parser's own message, which keeps its line
  // number.
  EXPECT_EQ(doc.error().message, path + ": line 3: place takes four integers: left top width height");
  Expected<FormDocument> none = read_form_file(dir_ + "/none.form");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message.find("none.form: cannot open"), std::string::npos);
  // A FIFO is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.form").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
  // reader that simply opened the path would hang the test.
  Expected<FormDocument> fifo = read_form_file(dir_ + "/fifo.form");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message, dir_ + "/fifo.form: not a regular file (a FIFO)");
}

}  // namespace
}  // namespace tsv::forms
