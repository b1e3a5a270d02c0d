// Rowset: the records of a data source, kept compactly in memory.
//
// Every cell is one 16-byte slot (kind, length, payload); text lives in
// UTF-16 blocks that never move, so a million rows cost little more than
// their text, growing never copies what is stored, and a walk touches no
// allocator. Rows are appended or replaced, never removed, so a row number
// stays the record's identity. Not thread-safe; movable, not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
  std::size_t row_count() const { return columns_.empty() ? 0 : slot_count_ / columns_.size(); }
  const std::vector<Column>& columns() const { return columns_; }
  Column& column(std::size_t i) { return columns_[i]; }
  const Column& column(std::size_t i) const { return columns_[i]; }

  // REQUIRES: row < row_count(), column < column_count().
  Cell cell(std::size_t row, std::size_t column) const;
  std::vector<Value> row_values(std::size_t row) const;
  // A view of an owned value as a cell (its text viewed, not copied).
  static Cell cell_of(const Value& v);

  // Appending a row one cell at a time: exactly column_count() pushes per row.
  void push_null() { append(Slot{0, 0, CellKind::null}); }
  void push_integer(std::int64_t v) { append(Slot{static_cast<std::uint64_t>(v), 0, CellKind::integer}); }
  void push_real(double v);
  void push_boolean(bool v) { append(Slot{v ? 1u : 0u, 0, CellKind::boolean}); }
  void push_date(Date v);
  void push_text(std::u16string_view v);
  // Text of `length` ASCII bytes, widened straight into storage.
  void push_ascii(const unsigned char* text, std::size_t length);
  void push(const Value& v);

  // Appends a whole row; REQUIRES values.size() == column_count().
  std::size_t append_row(std::span<const Value> values);
  // Replaces row `row` with `values`; REQUIRES values.size() == column_count().
  void replace_row(std::size_t row, std::span<const Value> values);

  // Bytes held, for figures: slots and text blocks.
  std::size_t bytes() const;

 private:
  struct Slot {
    std::uint64_t payload;  // integer, boolean, bits of a double, or address of text
    std::uint32_t length;   // text length in UTF-16 units
    CellKind kind;
  };
  static_assert(sizeof(Slot) == 16);

  static constexpr std::size_t kSlotBits = 16;  // 65,536 slots (1 MiB) a chunk
  static constexpr std::size_t kTextBlock = 1 << 19;  // UTF-16 units (1 MiB) a block

  void append(Slot s) {
    if ((slot_count_ & ((std::size_t{1} << kSlotBits) - 1)) == 0 && (slot_count_ >> kSlotBits) == slots_.size())
      slots_.push_back(std::make_unique_for_overwrite<Slot[]>(std::size_t{1} << kSlotBits));
    slot(slot_count_++) = s;
  }
  Slot& slot(std::size_t i) { return slots_[i >> kSlotBits][i & ((std::size_t{1} << kSlotBits) - 1)]; }
  const Slot& slot(std::size_t i) const { return slots_[i >> kSlotBits][i & ((std::size_t{1} << kSlotBits) - 1)]; }
  // Room for `length` units of text that stay where they are.
  char16_t* text_room(std::size_t length);
  Slot make_slot(const Value& v);

  std::vector<Column> columns_;
  std::vector<std::unique_ptr<Slot[]>> slots_;
  std::size_t slot_count_ = 0;
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  std::size_t block_used_ = kTextBlock;  // of the last block
  std::size_t text_bytes_ = 0;
};

}  // namespace tsv::data
