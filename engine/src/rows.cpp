/*
 * Builds two-column rows and tests values against a keyword. The functions taking an optional turn
 * it into a pointer, null for a Null, and leave the work to the pointer versions.
 */
#include "rows.h"

#include "tessivar/forms/text.h"

namespace tsv::engine {

namespace {
constexpr std::u16string_view kSeparator = u"   ";
}  // namespace

std::size_t write_two_column_row(std::u16string& row, std::u16string_view c1, const std::u16string_view* c2) {
  row.assign(c1);
  const std::int32_t width = forms::display_width(c1);
  // "SMITH" is 5 columns wide and gets 35 spaces; a text of 40 or more gets none, so an already
  // padded column 1 passes unchanged.
  if (width < static_cast<std::int32_t>(kColumnWidth)) row.append(kColumnWidth - static_cast<std::size_t>(width), u' ');
  // Counted in UTF-16 units, not display columns: five full-width letters fill 10 columns, get 30
  // spaces and give 35.
  const std::size_t padded = row.size();
  row.append(kSeparator);
  row.append(shown_column2(c2));
  return padded;
}

std::u16string pad_column(std::u16string_view c1) {
  return forms::pad_to_display_width(c1, static_cast<std::int32_t>(kColumnWidth));
}

std::u16string two_column_row(std::u16string_view padded_c1, const std::optional<std::u16string>& c2) {
  std::u16string row;
  std::u16string_view c2_view = c2 ? std::u16string_view(*c2) : std::u16string_view();
  write_two_column_row(row, padded_c1, c2 ? &c2_view : nullptr);
  return row;
}

bool contains(std::u16string_view text, std::u16string_view keyword) {
  // find returns 0 for an empty keyword even in an empty text, so that case is ruled out first.
  if (text.empty()) return false;
  return text.find(keyword) != std::u16string_view::npos;
}

bool two_column_keeps(std::u16string_view c1, const std::u16string_view* c2, std::u16string_view keyword) {
  if (keyword.empty() || contains(c1, keyword)) return true;
  return c2 && contains(*c2, keyword);
}

bool two_column_keeps(std::u16string_view c1, const std::optional<std::u16string>& c2, std::u16string_view keyword) {
  std::u16string_view c2_view = c2 ? std::u16string_view(*c2) : std::u16string_view();
  return two_column_keeps(c1, c2 ? &c2_view : nullptr, keyword);
}

}  // namespace tsv::engine
