// Row builders and the keyword filter of the searches.
//
// A single-column row is the listed value as it stands. A two-column row is
// column 1 padded with spaces to 40 display columns (never cut; wide and
// full-width characters count two, marks none: forms::display_width), a
// separator of three spaces, then column 2, or four spaces when column 2 is
// Null; it is only built when column 1 is not Null. So column 2 starts in the
// same place on every row whatever script column 1 is in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsv::engine {

inline constexpr std::size_t kColumnWidth = 40;

// What a two-column row shows in column 2 for a Null: four spaces.
inline constexpr std::u16string_view kNullColumn = u"    ";

// Column 2 as a row shows it: `c2` itself, or kNullColumn for a Null.
inline std::u16string_view shown_column2(const std::u16string_view* c2) { return c2 ? *c2 : kNullColumn; }

// Column 1 padded with spaces to kColumnWidth display columns.
std::u16string pad_column(std::u16string_view c1);

// The two-column row of a padded column 1 and an optional column 2.
std::u16string two_column_row(std::u16string_view padded_c1, const std::optional<std::u16string>& c2);

// Writes the two-column row of column 1 `c1` and column 2 `c2` (null for a
// Null) into `row`, reusing its storage; returns the length of the padded
// column 1 at its start.
std::size_t write_two_column_row(std::u16string& row, std::u16string_view c1, const std::u16string_view* c2);

// True when `keyword` occurs in `text` exactly; an empty text contains
// nothing, an empty keyword is contained in every non-empty text.
bool contains(std::u16string_view text, std::u16string_view keyword);

// The keyword test of the two-column searches: on the values themselves,
// column 1 without its padding, or column 2 when it is not Null (so spaces
// find only values that hold spaces). An empty keyword keeps every row.
bool two_column_keeps(std::u16string_view c1, const std::optional<std::u16string>& c2, std::u16string_view keyword);
bool two_column_keeps(std::u16string_view c1, const std::u16string_view* c2, std::u16string_view keyword);

}  // namespace tsv::engine
