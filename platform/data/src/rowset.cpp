// Compact rowset storage.
#include "tessivar/data/rowset.h"

#include <bit>
#include <algorithm>
#include <cassert>

namespace tsv::data {

Cell Rowset::cell(std::size_t row, std::size_t column) const {
  assert(row < row_count() && column < column_count());
  const Slot& s = slot(row * columns_.size() + column);
  Cell c;
  c.kind = s.kind;
  switch (s.kind) {
    case CellKind::integer:
    case CellKind::boolean: c.integer = static_cast<std::int64_t>(s.payload); break;
    case CellKind::real:
    case CellKind::date: c.real = std::bit_cast<double>(s.payload); break;
    case CellKind::text:
      c.text = std::u16string_view(reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(s.payload)), s.length);
      break;
    case CellKind::null: break;
  }
  return c;
}

Cell Rowset::cell_of(const Value& v) {
  Cell c;
  c.kind = kind_of(v);
  switch (v.index()) {
    case 1: c.integer = std::get<1>(v); break;
    case 2: c.real = std::get<2>(v); break;
    case 3: c.integer = std::get<3>(v) ? 1 : 0; break;
    case 4: c.text = std::get<4>(v); break;
    case 5: c.real = std::get<5>(v).serial; break;
    default: break;
  }
  return c;
}

std::vector<Value> Rowset::row_values(std::size_t row) const {
  std::vector<Value> out;
  out.reserve(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) out.push_back(cell(row, c).to_value());
  return out;
}

char16_t* Rowset::text_room(std::size_t length) {
  text_bytes_ += length * sizeof(char16_t);
  if (length > kTextBlock / 8) {
    // A long text gets a block of its own, kept before the current one.
    auto own = std::make_unique_for_overwrite<char16_t[]>(length);
    char16_t* p = own.get();
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
    return p;
  }
  if (kTextBlock - block_used_ < length) {
    blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(kTextBlock));
    block_used_ = 0;
  }
  char16_t* p = blocks_.back().get() + block_used_;
  block_used_ += length;
  return p;
}

std::size_t Rowset::bytes() const { return slots_.size() * (sizeof(Slot) << kSlotBits) + text_bytes_; }

void Rowset::push_real(double v) { append(Slot{std::bit_cast<std::uint64_t>(v), 0, CellKind::real}); }
void Rowset::push_date(Date v) { append(Slot{std::bit_cast<std::uint64_t>(v.serial), 0, CellKind::date}); }

void Rowset::push_text(std::u16string_view v) {
  char16_t* p = v.empty() ? nullptr : text_room(v.size());
  std::copy(v.begin(), v.end(), p);
  append(Slot{reinterpret_cast<std::uintptr_t>(p), static_cast<std::uint32_t>(v.size()), CellKind::text});
}

void Rowset::push_ascii(const unsigned char* text, std::size_t length) {
  char16_t* p = length == 0 ? nullptr : text_room(length);
  for (std::size_t i = 0; i < length; ++i) p[i] = text[i];
  append(Slot{reinterpret_cast<std::uintptr_t>(p), static_cast<std::uint32_t>(length), CellKind::text});
}

Rowset::Slot Rowset::make_slot(const Value& v) {
  switch (v.index()) {
    case 1: return Slot{static_cast<std::uint64_t>(std::get<1>(v)), 0, CellKind::integer};
    case 2: return Slot{std::bit_cast<std::uint64_t>(std::get<2>(v)), 0, CellKind::real};
    case 3: return Slot{std::get<3>(v) ? 1u : 0u, 0, CellKind::boolean};
    case 4: {
      const auto& t = std::get<4>(v);
      char16_t* p = t.empty() ? nullptr : text_room(t.size());
      std::copy(t.begin(), t.end(), p);
      return Slot{reinterpret_cast<std::uintptr_t>(p), static_cast<std::uint32_t>(t.size()), CellKind::text};
    }
    case 5: return Slot{std::bit_cast<std::uint64_t>(std::get<5>(v).serial), 0, CellKind::date};
    default: return Slot{0, 0, CellKind::null};
  }
}

void Rowset::push(const Value& v) { append(make_slot(v)); }

std::size_t Rowset::append_row(std::span<const Value> values) {
  assert(values.size() == columns_.size());
  for (const Value& v : values) push(v);
  return row_count() - 1;
}

void Rowset::replace_row(std::size_t row, std::span<const Value> values) {
  assert(values.size() == columns_.size() && row < row_count());
  // Replaced text stays in the arena unreferenced; rewrites are rare.
  for (std::size_t c = 0; c < values.size(); ++c) slot(row * columns_.size() + c) = make_slot(values[c]);
}

}  // namespace tsv::data
