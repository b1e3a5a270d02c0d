// Automation strings: layout, lengths, embedded nulls, null as empty,
// ownership across libraries, and UTF-8/UTF-16 conversion.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessivar/automation/bstr.h"

namespace {

// Reads the 32-bit byte count stored directly in front of the characters. The string must not be
// null. memcpy is used because the pointer is typed for characters, not for a 32-bit integer.
std::uint32_t prefix_of(BSTR b) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
  return n;
}

// The prefix counts bytes and leaves out the terminator: five UTF-16 units make 10, the accented
// letter being one unit.
TEST(Bstr, ByteLengthPrefixAndTerminator) {
  BSTR b = SysAllocString(u"h\u00e9llo");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(prefix_of(b), 10u);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(b[5], u'\0');
  SysFreeString(b);
}

TEST(Bstr, EmbeddedNullsCount) {
  const char16_t text[] = u"a\0b\0";
  // The length is passed explicitly because a search for the terminator would stop after the first
  // letter. The fourth unit is itself a null and counts as text; the terminator follows at index
  // 4.
  BSTR b = SysAllocStringLen(text, 4);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(tsv::view(b), std::u16string_view(text, 4));
  EXPECT_EQ(b[4], u'\0');
  // adopt takes over b, so this test has no SysFreeString. The copy must carry the length along;
  // measuring up to the first null would give 1 instead of 4.
  tsv::Bstr copy = tsv::Bstr::adopt(b);
  tsv::Bstr second = copy;
  EXPECT_EQ(second.length(), 4u);
  EXPECT_EQ(second, copy);
}

// A null pointer and an allocated string of length 0 are different pointers but the same text, so
// code that compares or measures must treat them alike.
TEST(Bstr, NullIsTheEmptyText) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(tsv::view(nullptr), u"");
  tsv::Bstr null_text, empty_text(u"");
  EXPECT_EQ(null_text.get(), nullptr);
  ASSERT_NE(empty_text.get(), nullptr);
  EXPECT_EQ(null_text, empty_text);
  EXPECT_TRUE(null_text.empty());
  // A null source without a length gives null, whereas SysAllocStringLen with a null source and a
  // length allocates, as the next test shows.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);  // harmless
}

TEST(Bstr, UninitialisedAllocationIsZeroedAndTerminated) {
  BSTR b = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], u'\0');
  SysFreeString(b);
}

// A string may hold raw bytes, so the odd count 3 is kept as it is. The length in characters is 3
// / 2 = 1, rounded down. The comparison covers a fourth byte to see the zero after the data.
TEST(Bstr, ByteLengthAllocationKeepsAnOddLength) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "abc\0", 4), 0);
  SysFreeString(b);
}

// 0x80000000 characters take 2^32 bytes, which is 0 in 32-bit arithmetic. 0xFFFFFFFF bytes wrap
// once the prefix and terminator are added. A wrapped size would give a tiny block for a huge
// claimed length, so null is expected.
TEST(Bstr, ImpossibleLengthFailsInsteadOfWrapping) {
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReAllocFromItsOwnText) {
  BSTR b = SysAllocString(u"abcdef");
  // The new string has to be filled before the old one is freed, otherwise the copy would read
  // released memory. The call returns 1 on success and stores the new pointer in b.
  ASSERT_EQ(SysReAllocString(&b, b + 2), 1);  // the source lies inside the old string
  EXPECT_EQ(tsv::view(b), u"cdef");
  SysFreeString(b);
}

TEST(Bstr, PutFreesThePreviousText) {
  tsv::Bstr b(u"first");
  // put hands out the address of the inner pointer for use as an output argument. It empties the
  // object first, because the writer overwrites the pointer without freeing what was there.
  BSTR* out = b.put();
  EXPECT_EQ(*out, nullptr);
  *out = SysAllocString(u"second");
  EXPECT_EQ(b, u"second");
}

// The test library allocates through the shared runtime; this executable
// frees, and the other way round. A mismatch of allocators shows under the
// address sanitizer as a bad free.
TEST(Bstr, FreedOnTheOtherSideOfALibraryBoundary) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so its two functions are
  // looked up by name.
  void* lib = dlopen(TESSIVAR_VALUES_TESTLIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto make = reinterpret_cast<BSTR (*)(const char*)>(dlsym(lib, "values_testlib_make"));
  auto release = reinterpret_cast<void (*)(BSTR)>(dlsym(lib, "values_testlib_free"));
  ASSERT_NE(make, nullptr);
  ASSERT_NE(release, nullptr);

  BSTR from_library = make("made over there \xE2\x82\xAC");
  EXPECT_EQ(tsv::view(from_library), u"made over there \u20AC");
  // Sixteen characters up to and including the last blank plus the euro sign make 17 units of 2
  // bytes. The UTF-8 source is longer, as the euro sign takes three bytes there.
  EXPECT_EQ(SysStringByteLen(from_library), 2u * 17);
  SysFreeString(from_library);

  release(SysAllocString(u"made here"));
  // The library is closed last because make and release point into its code.
  dlclose(lib);
}

TEST(Utf, RoundTrips) {
  const char* texts[] = {"", "plain ASCII", "Gr\xC3\xBC\xC3\x9F!", "\xE2\x82\xAC 12",
                         "\xF0\x9F\x98\x80 outside the BMP"};
  for (const char* t : texts) {
    std::string utf8(t);
    EXPECT_EQ(tsv::to_utf8(tsv::from_utf8(utf8)), utf8) << utf8;
  }
  // The length 3 is given because construction from a plain literal would stop at the null. Both
  // directions must carry the null through as an ordinary character.
  std::string with_null("a\0b", 3);
  EXPECT_EQ(tsv::from_utf8(with_null), std::u16string(u"a\0b", 3));
  EXPECT_EQ(tsv::to_utf8(std::u16string(u"a\0b", 3)), with_null);
}

// U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
// 0x200, to 0xDC00.
TEST(Utf, NonBmpIsASurrogatePair) {
  std::u16string u = tsv::from_utf8("\xF0\x9F\x98\x80");
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0], 0xD83D);
  EXPECT_EQ(u[1], 0xDE00);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  struct Row {
    std::u16string utf16;
    std::string utf8;
  } from16[] = {
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},  // lone high surrogate
      {std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD"},                    // lone low surrogate
      {std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},              // high surrogate at the end
  };
  // A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8, and the text
  // around it is kept.
  for (const Row& r : from16) EXPECT_EQ(tsv::to_utf8(r.utf16), r.utf8);

  EXPECT_EQ(tsv::from_utf8("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(tsv::from_utf8("\xC3"), u"\uFFFD");                // truncated sequence
  // After ED the second byte may not exceed 9F, so ED stands alone as an error and the two bytes
  // after it are stray continuations. That makes three replacements, not one.
  EXPECT_EQ(tsv::from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is not UTF-8
}

// UTF-32 agrees with UTF-8 and UTF-16 both ways: a code point reference
// decodes and encodes every text, well-formed or not, exactly as the
// conversions through UTF-16 do.
TEST(Utf, Utf32AgreesWithUtf8AndUtf16) {
  // Besides valid texts the list holds a stray byte, sequences cut short at the end and before a
  // letter, an encoded surrogate, and a value one above U+10FFFF.
  const std::string texts[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F", "\xE2\x82\xAC \xF0\x9F\x98\x80 e\xCC\x81",
                               std::string("a\0b", 3), "a\xFF" "b", "\xC3", "\xE2\x82" "A", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80"};
  for (const std::string& t : texts) {
    const std::u16string utf16 = tsv::from_utf8(t);
    std::u32string points;  // by hand, from the UTF-16 the UTF-8 decodes to
    for (std::size_t i = 0; i < utf16.size(); ++i) {
      const char32_t u = utf16[i];
      // The check on i + 1 comes before the read of the next unit, so a high surrogate at the end
      // of the text falls through to the replacement branch.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low surrogate is
        // then skipped, as it is already used.
        points.push_back(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
        ++i;
      } else {
        points.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
      }
    }
    EXPECT_EQ(tsv::to_utf32(t), points) << t;
    EXPECT_EQ(tsv::to_utf32(utf16), points) << t;
    EXPECT_EQ(tsv::to_utf16(points), utf16) << t;
    // Compared with the text that went through UTF-16 and not with t, because malformed bytes in t
    // have become U+FFFD by now.
    EXPECT_EQ(tsv::to_utf8(points), tsv::to_utf8(utf16)) << t;
  }
  EXPECT_EQ(tsv::to_utf32(std::u16string{u'x', char16_t(0xD800)}), U"x\uFFFD");
  // A UTF-32 unit can be wrong in two ways, as a surrogate or as a value above 0x10FFFF. Each
  // gives one replacement character.
  EXPECT_EQ(tsv::to_utf16(std::u32string{U'a', char32_t(0xD800), char32_t(0x110000), U'b'}), u"a\uFFFD\uFFFDb");
  EXPECT_EQ(tsv::to_utf8(std::u32string{char32_t(0x1F600)}), "\xF0\x9F\x98\x80");
}

}  // namespace
