// The compact rowset: every kind of value comes back as stored, across chunk
// and block boundaries, for short, long and very long texts; UTF-8 converted
// as from_utf8() converts it; rowsets appended to one another.
#include "tessivar/data/rowset.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsv::data {
namespace {

std::u16string text_of_row(std::size_t i) { return u"row " + from_utf8(std::to_string(i)) + (i % 7 == 0 ? u" é" : u""); }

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

TEST(Rowset, ConvertsUtf8AsUtf16DoesMalformedBytesIncluded) {
  const std::string cases[] = {
      "",
      "plain",
      "exactly8",
      "sixteen bytes ok",
      "Zoë",
      "seventeen bytes é",                       // the first non-ASCII byte past two words
      "Kraków, Zürich, Ærøskøbing",
      "\xF0\x9F\x98\x80 smile",                 // four bytes, two UTF-16 units
      std::string("nul\0inside", 10),
      "lone \x80 continuation",
      "cut \xE2\x82",                            // a sequence cut short at the end
      "overlong \xC0\xAF slash",
      "surrogate \xED\xA0\x80 encoded",
      "\xFF\xFE\xFD",
      std::string(70000, 'a') + "\xC3\xA9",      // a block of its own
      "\xC3\xA9" + std::string(70000, 'b'),
      "\xE2\x82\xAC euro, \xF4\x8F\xBF\xBF the last, \xEF\xBF\xBF a noncharacter",
      "\xF4\x90\x80\x80 beyond, \xE0\x80\xAF overlong, \xF0\x80\x80\xAF overlong",
      "\xC3\xA9\x80\xC3\xA9 good, bad, good",
  };
  Rowset rs({Column{u"t"}});
  for (const std::string& text : cases) rs.push_utf8(text.data(), text.size());
  ASSERT_EQ(rs.row_count(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rs.cell(i, 0).kind, CellKind::text) << i;
    EXPECT_EQ(rs.cell(i, 0).text, from_utf8(cases[i])) << i;
  }
}

TEST(Rowset, ConvertsEveryShortByteSequenceAsUtf16Does) {
  // Every first byte of a multi-byte sequence, or a stray one, followed by
  // bytes on either side of each continuation-byte boundary.
  const unsigned char next[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC3, 0xE2, 0xF0, 0xFF};
  Rowset rs({Column{u"t"}});
  std::vector<std::string> texts;
  for (unsigned first = 0x80; first <= 0xFF; ++first)
    for (unsigned char second : next)
      for (unsigned char third : next)
        for (unsigned char fourth : {0x80, 0xBF, 0x41}) {
          std::string t = "a";
          t += {static_cast<char>(first), static_cast<char>(second), static_cast<char>(third), static_cast<char>(fourth)};
          texts.push_back(t + "z");
          texts.push_back(t);  // cut at the end
        }
  for (const std::string& t : texts) rs.push_utf8(t.data(), t.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < texts.size() && differing < 10; ++i)
    if (rs.cell(i, 0).text != from_utf8(texts[i])) {
      ++differing;
      ADD_FAILURE() << "bytes " << ::testing::PrintToString(texts[i]);
    }
}

// A row of every kind, and texts of every size, that differ from row to row.
std::vector<Value> sample_row(std::size_t i) {
  std::vector<Value> row{Value{static_cast<std::int64_t>(i) - 5}};
  switch (i % 6) {
    case 0: row.emplace_back(Null{}); break;
    case 1: row.emplace_back(std::u16string()); break;
    case 2: row.emplace_back(text_of_row(i)); break;
    case 3: row.emplace_back(i / 8.0); break;
    case 4: row.emplace_back(Date{static_cast<double>(i)}); break;
    default: row.emplace_back(i % 4 == 1); break;
  }
  row.emplace_back(i % 1000 == 7 ? std::u16string(70000 + i, u'L') : text_of_row(i * 3));  // some a block of their own
  return row;
}

void push_sample_row(Rowset& rs, std::size_t i) { rs.append_row(sample_row(i)); }

void expect_sample_row(const Rowset& rs, std::size_t row, std::size_t i) {
  ASSERT_LT(row, rs.row_count());
  const std::vector<Value> expected = sample_row(i);
  for (std::size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(rs.cell(row, c).kind, kind_of(expected[c])) << "row " << i << " column " << c;
    EXPECT_TRUE(rs.cell(row, c).to_value() == expected[c]) << "row " << i << " column " << c;
  }
}

std::vector<Column> sample_columns() { return {Column{u"i", FieldType::big_int}, Column{u"x"}, Column{u"t"}}; }

TEST(RowsetAppend, KeepsEveryRowInOrderWhateverTheSizes) {
  // Parts that end inside a cell chunk or text block, exactly on a chunk,
  // hold nothing, or span several chunks and blocks.
  const std::size_t chunk_rows = 65536 / 3;
  const std::vector<std::vector<std::size_t>> part_sizes = {
      {10, 20, 30}, {0, 5, 0}, {chunk_rows, chunk_rows + 1, 3}, {70001, 1, 45000}, {0, 0}, {1}};
  for (const auto& sizes : part_sizes) {
    std::size_t next = 0;
    Rowset all(sample_columns());
    for (std::size_t size : sizes) {
      Rowset part(sample_columns());
      for (std::size_t r = 0; r < size; ++r) push_sample_row(part, next++);
      all.append(std::move(part));
      EXPECT_EQ(part.row_count(), 0u);
    }
    ASSERT_EQ(all.row_count(), next);
    for (std::size_t i = 0; i < next; ++i) expect_sample_row(all, i, i);
    // It goes on taking rows after the appended ones.
    push_sample_row(all, next);
    expect_sample_row(all, next, next);
    expect_sample_row(all, 0 < next ? next - 1 : 0, 0 < next ? next - 1 : 0);
  }
}

TEST(RowsetAppend, KeepsVeryLongTextsOfEitherSide) {
  const std::u16string very_long((std::size_t{1} << 24) + 3, u'V');
  Rowset first({Column{u"t"}});
  first.push_text(very_long);
  first.push_text(u"one");
  Rowset second({Column{u"t"}});
  second.push_text(u"two");
  second.push_text(very_long + u"W");
  second.push_text(u"three");
  first.append(std::move(second));
  ASSERT_EQ(first.row_count(), 5u);
  EXPECT_EQ(first.cell(0, 0).text.size(), very_long.size());
  EXPECT_EQ(first.cell(1, 0).text, u"one");
  EXPECT_EQ(first.cell(2, 0).text, u"two");
  EXPECT_EQ(first.cell(3, 0).text.size(), very_long.size() + 1);
  EXPECT_EQ(first.cell(3, 0).text.back(), u'W');
  EXPECT_EQ(first.cell(4, 0).text, u"three");
  first.push_text(u"four");
  EXPECT_EQ(first.cell(5, 0).text, u"four");
}

// The exact texts a reference keeps: cell number to text.
using Exact = std::map<std::size_t, std::u16string>;

void expect_exact(const Rowset& rs, const Exact& reference) {
  for (std::size_t row = 0; row < rs.row_count(); ++row)
    for (std::size_t c = 0; c < rs.column_count(); ++c) {
      auto it = reference.find(row * rs.column_count() + c);
      std::optional<std::u16string_view> got = rs.exact_text(row, c);
      ASSERT_EQ(got.has_value(), it != reference.end()) << row << "," << c;
      if (got) {
        ASSERT_EQ(*got, it->second) << row << "," << c;
      }
    }
}

TEST(RowsetExactText, StaysWithItsCellThroughPushesReplacementsAndAppends) {
  // Against a map of what each cell should keep: every third cell keeps a
  // text, rows are replaced with and without texts, parts are appended.
  const std::vector<Column> columns{Column{u"n", FieldType::numeric}, Column{u"d", FieldType::date}};
  Rowset all(columns);
  Exact reference;
  auto fill = [](Rowset& rs, Exact& ref, std::size_t base, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t cell = (base + r) * 2 + c;
        rs.push_real(static_cast<double>(cell));
        if (cell % 3 == 0) {
          std::u16string text = u"exact " + from_utf8(std::to_string(cell));
          rs.push_exact_text(text);
          ref[cell] = text;
        }
      }
  };
  fill(all, reference, 0, 40000);
  Rowset part(columns);
  Exact part_reference;
  fill(part, part_reference, 40000, 30000);
  all.append(std::move(part));
  reference.insert(part_reference.begin(), part_reference.end());
  fill(all, reference, 70000, 10);
  // Replaced rows keep the new values' texts, or none.
  for (std::size_t row : {0u, 5u, 39999u, 40000u, 69999u, 70009u}) {
    const bool with = row % 2 == 0;
    std::vector<std::u16string> exact{with ? u"new " + from_utf8(std::to_string(row)) : u"", u""};
    all.replace_row(row, std::vector<Value>{Value{1.0}, Value{2.0}}, with ? exact : std::vector<std::u16string>{});
    reference.erase(row * 2);
    reference.erase(row * 2 + 1);
    if (with) reference[row * 2] = exact[0];
  }
  ASSERT_EQ(all.row_count(), 70010u);
  expect_exact(all, reference);
  EXPECT_EQ(all.cell(69999, 1).real, 2.0);
  EXPECT_EQ(all.cell(70008, 0).real, 140016.0);
}

}  // namespace
}  // namespace tsv::data
