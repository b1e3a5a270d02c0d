// The registry tree and its text form: lookups, round trips of any text,
// and malformed files reported with their line.
#include <gtest/gtest.h>

#include <string>

#include "tessivar/automation/registry.h"

namespace tsv {
namespace {

// A non-fatal check is used because the fatal ones return without a value, which a function with a
// result cannot do. After a failure the caller goes on with whatever tree there is.
RegistryKey parse_ok(std::string_view text) {
  RegistryKey root;
  Status status = parse_registry(text, "test", root);
  EXPECT_TRUE(status.ok()) << status.error().message;
  return root;
}

TEST(RegistryTree, CreatesFindsAndRemovesKeysWithoutRegardToCase) {
  RegistryKey root;
  ASSERT_NE(root.create("CLSID\\{AB}\\InprocServer32"), nullptr);
  // Lookup ignores case, so this and the next line, spelled differently, fill one and the same
  // key.
  root.find("clsid\\{ab}\\inprocserver32")->set("", std::string("/lib/x.so"));
  root.find("CLSID\\{AB}\\InprocServer32")->set("ThreadingModel", std::string("Apartment"));
  root.create("CLSID\\{CD}");

  const RegistryKey* server = root.find("Clsid\\{aB}\\INPROCSERVER32");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(), "/lib/x.so");
  EXPECT_EQ(server->text("threadingmodel"), "Apartment");
  // Names keep the spelling they were created with, even though lookups ignore case. The empty
  // name stands for the default value.
  EXPECT_EQ(server->value_names(), (std::vector<std::string>{"", "ThreadingModel"}));
  EXPECT_EQ(root.find("CLSID")->subkey_names(), (std::vector<std::string>{"{AB}", "{CD}"}));

  // Removing a key takes everything below it along but leaves its sibling. A second removal
  // returns false, as nothing is left to remove.
  EXPECT_TRUE(root.remove("clsid\\{ab}"));
  EXPECT_EQ(root.find("CLSID\\{AB}\\InprocServer32"), nullptr);
  EXPECT_NE(root.find("CLSID\\{CD}"), nullptr);
  EXPECT_FALSE(root.remove("CLSID\\{AB}"));
}

TEST(RegistryTree, TextOfANumberIsAbsent) {
  RegistryKey root;
  root.create("Control")->set("MiscStatus", std::uint32_t{132497});
  // A number is not turned into the text "132497"; it has to be read through value(), which keeps
  // its type.
  EXPECT_EQ(root.find("Control")->text("MiscStatus"), std::nullopt);
  EXPECT_EQ(*root.find("Control")->value("MiscStatus"), RegistryValue(std::uint32_t{132497}));
}

TEST(RegistryTree, KeyPathsAreChecked) {
  struct Case {
    const char* path;
    bool valid;
  } cases[] = {
      {"CLSID", true},
      {"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", true},
      {"Name with spaces.and dots", true},
      {"", false},
      {"\\CLSID", false},
      {"CLSID\\", false},
      {"CLSID\\\\X", false},
      {"a[b", false},
      {"a]b", false},
      {"line\nbreak", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_key_path(c.path), c.valid) << c.path;
    RegistryKey root;
    // Creating a key must refuse exactly the paths that the check refuses, and it does so by
    // returning null. Brackets and line breaks are among them because a key is written as one line
    // between brackets.
    EXPECT_EQ(root.create(c.path) != nullptr, c.valid) << c.path;
  }
}

TEST(RegistryText, AnyValueTextRoundTrips) {
  // The text with a NUL gives its length, 3 + 1 + 6 = 10, because a plain literal would end at the
  // NUL. One literal is split before an "e", which would otherwise be read as a further digit of
  // the hexadecimal escape.
  const std::string texts[] = {
      "",
      "plain",
      "with \"quotes\" and \\backslashes\\",
      "lines\nand\r\nreturns\tand tabs",
      std::string("nul\0inside", 10),
      "\x01\x1f\x7f control bytes",
      "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x94\x8d",  // UTF-8 stays readable
      "\xff\xfe broken \xc3 UTF-8 \xed\xa0\x80",
      "  leading and trailing blanks  ",
      "# not a comment",
      "[not a key]",
  };
  for (const std::string& text : texts) {
    RegistryKey root;
    // The text goes into the value's name as well, so names must be escaped just like values. The
    // prefix keeps the name from being empty, which would make it the default value set on the
    // next line.
    root.create("Key")->set("name " + text, text);
    root.find("Key")->set("", text);
    std::string file = format_registry(root);
    RegistryKey back = parse_ok(file);
    EXPECT_TRUE(back == root) << file;
    EXPECT_EQ(back.find("Key")->text(), text);
  }
}

TEST(RegistryText, NumbersAndEmptyKeysRoundTrip) {
  RegistryKey root;
  // This is 2^32 - 1, the largest number 32 bits hold. The two upper keys have no values of their
  // own and exist only as parents.
  root.create("A\\B\\C")->set("n", std::uint32_t{4294967295u});
  // With neither values nor subkeys, this key survives only if it is written out for its own sake.
  root.create("A\\Empty");
  root.create("Top");
  RegistryKey back = parse_ok(format_registry(root));
  EXPECT_TRUE(back == root);
  EXPECT_NE(back.find("A\\Empty"), nullptr);
  EXPECT_NE(back.find("Top"), nullptr);
}

TEST(RegistryText, ReadsTheDocumentedForm) {
  // Blanks around lines and around '=' do not matter, nor does a carriage return at the end. The
  // last header differs in case from the path in the first, yet names the parent that path already
  // created, and a quoted empty name means the same as '@'.
  RegistryKey root = parse_ok(
      "# comment\n"
      "; another comment\n"
      "\n"
      "  [CLSID\\{X}\\InprocServer32]  \r\n"
      "@ = \"/usr/lib/x.so\"\n"
      "\"ThreadingModel\"=\"Apartment\"\n"
      "\t\"MiscStatus\" =   dword:132497  \n"
      "[clsid\\{x}]\n"
      "\"\" = \"default by an empty name\"\n");
  const RegistryKey* server = root.find("CLSID\\{X}\\InprocServer32");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(), "/usr/lib/x.so");
  EXPECT_EQ(server->text("ThreadingModel"), "Apartment");
  EXPECT_EQ(*server->value("MiscStatus"), RegistryValue(std::uint32_t{132497}));
  EXPECT_EQ(root.find("CLSID\\{X}")->text(), "default by an empty name");
}

TEST(RegistryText, MalformedFilesNameTheFileAndLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"@ = \"x\"\n", 1, "before any [key]"},
      {"[A]\n@ = \"open\n", 2, "not closed"},
      {"[A]\n\n\"n\" \"v\"\n", 3, "expected '='"},
      {"[A]\n@ = \"a\\qb\"\n", 2, "unknown escape"},
      {"[A]\n@ = \"a\\x4\"\n", 2, "two hexadecimal digits"},
      {"[A]\n@ = dword:4294967296\n", 2, "dword:"},
      {"[A]\n@ = dword:-1\n", 2, "dword:"},
      {"[A]\n@ = dword:\n", 2, "dword:"},
      {"[A]\n@ = \"x\" trailing\n", 2, "after the value"},
      {"[A]\n@ = plain\n", 2, "quoted text"},
      {"[A\n", 1, "end with ']'"},
      {"[]\n", 1, "malformed key name"},
      {"[A\\\\B]\n", 1, "malformed key name"},
      {"[A]\n@ = \"1\"\n\"\" = \"2\"\n", 3, "appears twice"},
      {"[A]\n\"n\" = \"1\"\n[a]\n\"N\" = \"2\"\n", 4, "appears twice"},
      {"[A]\nname = \"v\"\n", 2, "quoted text"},
  };
  for (const Case& c : cases) {
    RegistryKey root;
    // The key is there before parsing, so finding it afterwards shows that a failed parse does not
    // touch the caller's tree.
    root.create("Existing");
    Status status = parse_registry(c.text, "/tmp/reg", root);
    EXPECT_EQ(status.error().code.hr, REGDB_E_READREGDB) << c.text;
    std::string where = "/tmp/reg:" + std::to_string(c.line) + ":";
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the file and line.
    EXPECT_EQ(status.error().message.rfind(where, 0), 0u) << c.text << " gave " << status.error().message;
    EXPECT_NE(status.error().message.find(c.says), std::string::npos) << c.text << " gave " << status.error().message;
    EXPECT_NE(root.find("Existing"), nullptr) << "a failed parse left its output changed";
  }
}

}  // namespace
}  // namespace tsv
