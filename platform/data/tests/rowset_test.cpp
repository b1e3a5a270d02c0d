// The compact rowset: every kind of value comes back as stored, across chunk
// and block boundaries, for short, long and very long texts.
#include "tessivar/data/rowset.h"

#include <gtest/gtest.h>

namespace tsv::data {
namespace {

std::u16string text_of_row(std::size_t i) { return u"row " + utf16(std::to_string(i)) + (i % 7 == 0 ? u" é" : u""); }

TEST(Rowset, KeepsEveryKindAcrossChunksAndBlocks) {
  Rowset rs({Column{u"i", FieldType::big_int}, Column{u"t"}, Column{u"r", FieldType::real}, Column{u"x"}});
  const std::size_t rows = 200000;  // several cell chunks and text blocks
  for (std::size_t i = 0; i < rows; ++i) {
    rs.push_integer(static_cast<std::int64_t>(i) * -3);
    rs.push_text(text_of_row(i));
    rs.push_real(i / 4.0);
    switch (i % 4) {
      case 0: rs.push_null(); break;
      case 1: rs.push_boolean(true); break;
      case 2: rs.push_date(make_date(2001, 2, 3)); break;
      default: rs.push_text(u""); break;
    }
  }
  ASSERT_EQ(rs.row_count(), rows);
  for (std::size_t i = 0; i < rows; i += 997) {
    EXPECT_EQ(rs.cell(i, 0).integer, static_cast<std::int64_t>(i) * -3);
    EXPECT_EQ(rs.cell(i, 1).text, text_of_row(i));
    EXPECT_DOUBLE_EQ(rs.cell(i, 2).real, i / 4.0);
    const Cell x = rs.cell(i, 3);
    const CellKind kinds[] = {CellKind::null, CellKind::boolean, CellKind::date, CellKind::text};
    EXPECT_EQ(x.kind, kinds[i % 4]);
    if (x.kind == CellKind::text) {
      EXPECT_TRUE(x.text.empty());
    }
  }
}

TEST(Rowset, KeepsLongTextsWhole) {
  Rowset rs({Column{u"t"}});
  const std::u16string long_text(70000, u'L');                  // a block of its own
  const std::u16string very_long((std::size_t{1} << 24) + 5, u'V');  // beyond the length field
  rs.push_text(u"before");
  rs.push_text(long_text);
  rs.push_text(very_long);
  rs.push_text(u"after");
  EXPECT_EQ(rs.cell(0, 0).text, u"before");
  EXPECT_EQ(rs.cell(1, 0).text, long_text);
  EXPECT_EQ(rs.cell(2, 0).text.size(), very_long.size());
  EXPECT_EQ(rs.cell(2, 0).text.back(), u'V');
  EXPECT_EQ(rs.cell(3, 0).text, u"after");
}

TEST(Rowset, ReplacesARowAndLeavesTheOthers) {
  Rowset rs({Column{u"a"}, Column{u"b"}});
  rs.append_row(std::vector<Value>{Value{u"one"}, Value{std::int64_t{1}}});
  rs.append_row(std::vector<Value>{Value{u"two"}, Value{std::int64_t{2}}});
  rs.replace_row(0, std::vector<Value>{Value{Null{}}, Value{u"uno"}});
  EXPECT_EQ(rs.cell(0, 0).kind, CellKind::null);
  EXPECT_EQ(rs.cell(0, 1).text, u"uno");
  EXPECT_EQ(rs.row_values(1), (std::vector<Value>{Value{u"two"}, Value{std::int64_t{2}}}));
}

}  // namespace
}  // namespace tsv::data
