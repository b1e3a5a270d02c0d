// Compact rowset storage.
#include "tessivar/data/rowset.h"

#include <bit>
#include <cassert>

namespace tsv::data {

Cell Rowset::cell(std::size_t row, std::size_t column) const {
  assert(row < row_count() && column < column_count());
  const Slot& s = slots_[row * columns_.size() + column];
  Cell c;
  c.kind = s.kind;
  switch (s.kind) {
    case CellKind::integer:
    case CellKind::boolean: c.integer = static_cast<std::int64_t>(s.payload); break;
    case CellKind::real:
    case CellKind::date: c.real = std::bit_cast<double>(s.payload); break;
    case CellKind::text: c.text = std::u16string_view(text_.data() + s.payload, s.length); break;
    case CellKind::null: break;
  }
  return c;
}

std::vector<Value> Rowset::row_values(std::size_t row) const {
  std::vector<Value> out;
  out.reserve(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) out.push_back(cell(row, c).to_value());
  return out;
}

void Rowset::reserve(std::size_t rows, std::size_t text_units) {
  slots_.reserve(rows * columns_.size());
  text_.reserve(text_units);
}

void Rowset::push_real(double v) { slots_.push_back(Slot{std::bit_cast<std::uint64_t>(v), 0, CellKind::real}); }
void Rowset::push_date(Date v) { slots_.push_back(Slot{std::bit_cast<std::uint64_t>(v.serial), 0, CellKind::date}); }

void Rowset::push_text(std::u16string_view v) {
  Slot s{text_.size(), static_cast<std::uint32_t>(v.size()), CellKind::text};
  text_.insert(text_.end(), v.begin(), v.end());
  slots_.push_back(s);
}

Rowset::Slot Rowset::make_slot(const Value& v) {
  switch (v.index()) {
    case 1: return Slot{static_cast<std::uint64_t>(std::get<1>(v)), 0, CellKind::integer};
    case 2: return Slot{std::bit_cast<std::uint64_t>(std::get<2>(v)), 0, CellKind::real};
    case 3: return Slot{std::get<3>(v) ? 1u : 0u, 0, CellKind::boolean};
    case 4: {
      const auto& t = std::get<4>(v);
      Slot s{text_.size(), static_cast<std::uint32_t>(t.size()), CellKind::text};
      text_.insert(text_.end(), t.begin(), t.end());
      return s;
    }
    case 5: return Slot{std::bit_cast<std::uint64_t>(std::get<5>(v).serial), 0, CellKind::date};
    default: return Slot{0, 0, CellKind::null};
  }
}

void Rowset::push(const Value& v) { slots_.push_back(make_slot(v)); }

std::size_t Rowset::append_row(std::span<const Value> values) {
  assert(values.size() == columns_.size());
  for (const Value& v : values) push(v);
  return row_count() - 1;
}

void Rowset::replace_row(std::size_t row, std::span<const Value> values) {
  assert(values.size() == columns_.size() && row < row_count());
  // Replaced text stays in the arena unreferenced; rewrites are rare.
  for (std::size_t c = 0; c < values.size(); ++c) slots_[row * columns_.size() + c] = make_slot(values[c]);
}

}  // namespace tsv::data
