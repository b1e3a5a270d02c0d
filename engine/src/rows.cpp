#include "rows.h"

namespace tsv::engine {

std::u16string pad_column(std::u16string_view c1) {
  std::u16string out(c1);
  if (out.size() < kColumnWidth) out.append(kColumnWidth - out.size(), u' ');
  return out;
}

std::u16string two_column_row(std::u16string_view padded_c1, const std::optional<std::u16string>& c2) {
  std::u16string row;
  row.reserve(padded_c1.size() + 3 + (c2 ? c2->size() : 4));
  row.append(padded_c1);
  row.append(u"   ");
  if (c2)
    row.append(*c2);
  else
    row.append(u"    ");
  return row;
}

bool contains(std::u16string_view text, std::u16string_view keyword) {
  if (text.empty()) return false;
  return text.find(keyword) != std::u16string_view::npos;
}

bool two_column_keeps(std::u16string_view padded_c1, const std::optional<std::u16string>& c2,
                      std::u16string_view keyword) {
  if (contains(padded_c1, keyword)) return true;
  return c2 && contains(*c2, keyword);
}

}  // namespace tsv::engine
