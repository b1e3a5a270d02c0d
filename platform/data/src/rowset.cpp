// Compact rowset storage.
#include "tessivar/data/rowset.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace tsv::data {

Cell Rowset::cell(std::size_t row, std::size_t column) const {
  assert(row < row_count() && column < column_count());
  const std::size_t i = row * columns_.size() + column;
  const std::uint64_t payload = payloads_[i >> kChunkBits][i & kChunkMask];
  Cell c;
  c.kind = kinds_[i >> kChunkBits][i & kChunkMask];
  switch (c.kind) {
    case CellKind::integer:
    case CellKind::boolean: c.integer = static_cast<std::int64_t>(payload); break;
    case CellKind::real:
    case CellKind::date: c.real = std::bit_cast<double>(payload); break;
    case CellKind::text: c.text = text_at(payload); break;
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

std::u16string_view Rowset::text_at(std::uint64_t payload) const {
  const std::size_t block = static_cast<std::size_t>(payload >> 44);
  const std::size_t offset = static_cast<std::size_t>((payload >> 24) & 0xFFFFF);
  std::size_t length = static_cast<std::size_t>(payload & kLongText);
  if (length == kLongText) {
    auto it = std::lower_bound(long_lengths_.begin(), long_lengths_.end(), std::pair<std::size_t, std::size_t>{block, 0});
    assert(it != long_lengths_.end() && it->first == block);
    length = it->second;
  }
  if (length == 0) return {};
  return std::u16string_view(blocks_[block].get() + offset, length);
}

template <class Fill>
std::uint64_t Rowset::store_text(std::size_t length, Fill fill) {
  if (length == 0) return 0;
  text_bytes_ += length * sizeof(char16_t);
  std::size_t block, offset = 0;
  if (length > kTextBlock / 8) {
    // A long text gets a block of its own.
    block = blocks_.size();
    blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(length));
    if (length >= kLongText) long_lengths_.emplace_back(block, length);
  } else {
    if (kTextBlock - block_used_ < length) {
      current_block_ = blocks_.size();
      blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(kTextBlock));
      block_used_ = 0;
    }
    block = current_block_;
    offset = block_used_;
    block_used_ += length;
  }
  fill(blocks_[block].get() + offset);
  const std::uint64_t stored_length = length >= kLongText ? kLongText : length;
  return (static_cast<std::uint64_t>(block) << 44) | (static_cast<std::uint64_t>(offset) << 24) | stored_length;
}

std::size_t Rowset::bytes() const { return kinds_.size() * (kChunkMask + 1) * 9 + text_bytes_; }

void Rowset::push_real(double v) { append(CellKind::real, std::bit_cast<std::uint64_t>(v)); }
void Rowset::push_date(Date v) { append(CellKind::date, std::bit_cast<std::uint64_t>(v.serial)); }

void Rowset::push_text(std::u16string_view v) {
  push_text_payload(store_text(v.size(), [&](char16_t* p) { std::copy(v.begin(), v.end(), p); }));
}

void Rowset::push_ascii(const unsigned char* text, std::size_t length) {
  push_text_payload(store_text(length, [&](char16_t* p) {
    for (std::size_t i = 0; i < length; ++i) p[i] = text[i];
  }));
}

std::pair<CellKind, std::uint64_t> Rowset::encode(const Value& v) {
  switch (v.index()) {
    case 1: return {CellKind::integer, static_cast<std::uint64_t>(std::get<1>(v))};
    case 2: return {CellKind::real, std::bit_cast<std::uint64_t>(std::get<2>(v))};
    case 3: return {CellKind::boolean, std::get<3>(v) ? 1u : 0u};
    case 4: {
      const auto& t = std::get<4>(v);
      return {CellKind::text, store_text(t.size(), [&](char16_t* p) { std::copy(t.begin(), t.end(), p); })};
    }
    case 5: return {CellKind::date, std::bit_cast<std::uint64_t>(std::get<5>(v).serial)};
    default: return {CellKind::null, 0};
  }
}

void Rowset::push(const Value& v) {
  auto [kind, payload] = encode(v);
  append(kind, payload);
}

std::size_t Rowset::append_row(std::span<const Value> values) {
  assert(values.size() == columns_.size());
  for (const Value& v : values) push(v);
  return row_count() - 1;
}

void Rowset::replace_row(std::size_t row, std::span<const Value> values) {
  assert(values.size() == columns_.size() && row < row_count());
  // Replaced text stays in its block unreferenced; rewrites are rare.
  for (std::size_t c = 0; c < values.size(); ++c) {
    auto [kind, payload] = encode(values[c]);
    set(row * columns_.size() + c, kind, payload);
  }
}

}  // namespace tsv::data
