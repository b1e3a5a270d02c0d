// Rowset: the records of a data source, kept compactly in memory.
//
// Every cell is one 16-byte slot (kind, length, payload); text lives in one
// UTF-16 arena, so a million rows cost little more than their text and a walk
// touches no allocator. Rows are appended or replaced, never removed, so a
// row number stays the record's identity. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tessivar/data/value.h"

namespace tsv::data {

class Rowset {
 public:
  Rowset() = default;
  explicit Rowset(std::vector<Column> columns) : columns_(std::move(columns)) {}

  std::size_t column_count() const { return columns_.size(); }
  std::size_t row_count() const { return columns_.empty() ? 0 : slots_.size() / columns_.size(); }
  const std::vector<Column>& columns() const { return columns_; }
  Column& column(std::size_t i) { return columns_[i]; }
  const Column& column(std::size_t i) const { return columns_[i]; }

  // REQUIRES: row < row_count(), column < column_count().
  Cell cell(std::size_t row, std::size_t column) const;
  std::vector<Value> row_values(std::size_t row) const;

  void reserve(std::size_t rows, std::size_t text_units);

  // Appending a row one cell at a time: exactly column_count() pushes per row.
  void push_null() { slots_.push_back(Slot{0, 0, CellKind::null}); }
  void push_integer(std::int64_t v) { slots_.push_back(Slot{static_cast<std::uint64_t>(v), 0, CellKind::integer}); }
  void push_real(double v);
  void push_boolean(bool v) { slots_.push_back(Slot{v ? 1u : 0u, 0, CellKind::boolean}); }
  void push_date(Date v);
  void push_text(std::u16string_view v);
  void push(const Value& v);

  // Appends a whole row; REQUIRES values.size() == column_count().
  std::size_t append_row(std::span<const Value> values);
  // Replaces row `row` with `values`; REQUIRES values.size() == column_count().
  void replace_row(std::size_t row, std::span<const Value> values);

  std::size_t text_units() const { return text_.size(); }

 private:
  struct Slot {
    std::uint64_t payload;  // integer, boolean, bits of a double, or text offset
    std::uint32_t length;   // text length in UTF-16 units
    CellKind kind;
  };
  static_assert(sizeof(Slot) == 16);

  Slot make_slot(const Value& v);

  std::vector<Column> columns_;
  std::vector<Slot> slots_;
  std::vector<char16_t> text_;
};

}  // namespace tsv::data
