// GUID text: parsing in either case, formatting in upper case, and rejecting
// every other shape.
#include <gtest/gtest.h>

#include <unordered_set>

#include "tessivar/automation/guid.h"
#include "tessivar/automation/unknown.h"

namespace {

// Sends text through parse_guid and, where it is accepted, back through to_string, then looks at
// the parsed fields and at GUIDs as set elements. Rejection is an empty optional, not an error
// code. The rows cover missing braces, wrong length, wrong separators and characters that are not
// hex digits, including a space and a plus sign, which number parsers often let through.
TEST(Guid, ParseAndFormat) {
  struct Row {
    const char* text;
    bool valid;
    const char* formatted;
  } rows[] = {
      {"{00000000-0000-0000-C000-000000000046}", true, "{00000000-0000-0000-C000-000000000046}"},
      {"{1cf2b120-547d-101b-8e65-08002b2bd119}", true, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", true, "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {"00000000-0000-0000-C000-000000000046", false, nullptr},     // no braces
      {"{00000000-0000-0000-C000-000000000046", false, nullptr},    // no closing brace
      {"{00000000-0000-0000-C000-0000000000460}", false, nullptr},  // too long
      {"{00000000-0000-0000-C000_000000000046}", false, nullptr},   // wrong separator
      {"{0000000G-0000-0000-C000-000000000046}", false, nullptr},   // not hex
      {"{00000000-0000-0000-C000-00000000004 }", false, nullptr},
      {"{+0000000-0000-0000-C000-000000000046}", false, nullptr},
      {"", false, nullptr},
  };
  for (const Row& r : rows) {
    auto g = tsv::parse_guid(r.text);
    EXPECT_EQ(g.has_value(), r.valid) << r.text;
    // Rejected rows have a null formatted text, so the comparison runs only for rows meant to
    // parse.
    if (g && r.valid) {
      EXPECT_EQ(tsv::to_string(*g), r.formatted);
    }
  }
}

// The first three groups are read as whole numbers, while the last two fill Data4 byte by byte in
// text order.
TEST(Guid, FieldsInTheirPlaces) {
  GUID g = tsv::make_guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(g.Data1, 0x01234567u);
  EXPECT_EQ(g.Data2, 0x89ABu);
  EXPECT_EQ(g.Data3, 0xCDEFu);
  const std::uint8_t data4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g.Data4[i], data4[i]);
  EXPECT_EQ(tsv::to_string(g), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST(Guid, CompareAndHash) {
  // IID_IUnknown is listed twice: four entries, three distinct. This needs hash and equality to
  // agree.
  std::unordered_set<GUID> set{IID_IUnknown, IID_IDispatch, IID_IClassFactory, IID_IUnknown};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_FALSE(IID_IUnknown == IID_IDispatch);
  EXPECT_EQ(tsv::to_string(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
