// Rowset: the records of a data source, kept compactly in memory.
//
// Every cell costs nine bytes: its kind, and an 8-byte payload holding the
// number itself or where its text lies. A few cells also keep the exact text
// of their value, where the value lost something the database had (a
// numeric's digits beyond a double, a time's fraction of a second or zone
// offset); those cost sixteen bytes more and the text. Text lives in UTF-16 blocks that
// never move, so growing never copies what is stored and a walk touches no
// allocator. Rows are appended or replaced, never removed, so a row number
// stays the record's identity. Not thread-safe; movable, not copyable.
//
// A rowset counts its rows and the memory it takes against the read's
// budget (tessivar/automation/read_budget.h): the one of the
// ReadBudget::Scope it was made in, shared by every rowset of one read, or
// one of its own. Appending past the budget's limit throws ReadStopped
// (a std::bad_alloc), as does an allocation that fails, with the number of
// rows held; the read is then to be dropped. What a rowset counted is
// taken back when it goes, and what clear() lets go of then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "tessivar/automation/read_budget.h"
#include "tessivar/data/value.h"

namespace tsv::data {

class Rowset {
 public:
  Rowset() = default;
  // `text_block` sets the UTF-16 units of each block of short texts (at most
  // a megabyte's worth; 0 takes that), for rowsets that stay small.
  explicit Rowset(std::vector<Column> columns, std::size_t text_block = 0)
      : Rowset(std::move(columns), text_block, ReadBudget::current()) {}
  // A store's buffer of a few records, no part of any read (a page of a
  // table read by key, a reader's block, a row just written): counted
  // against no limit.
  static Rowset buffer(std::vector<Column> columns, std::size_t text_block = 0);

  std::size_t column_count() const { return columns_.size(); }
  std::size_t row_count() const { return columns_.empty() ? 0 : cell_count_ / columns_.size(); }
  const std::vector<Column>& columns() const { return columns_; }
  Column& column(std::size_t i) { return columns_[i]; }
  const Column& column(std::size_t i) const { return columns_[i]; }

  // REQUIRES: row < row_count(), column < column_count().
  Cell cell(std::size_t row, std::size_t column) const;
  std::vector<Value> row_values(std::size_t row) const;
  // A view of an owned value as a cell (its text viewed, not copied). A bytes
  // value gives a bytes cell that views none of its bytes.
  static Cell cell_of(const Value& v);

  // Appending a row one cell at a time: exactly column_count() pushes per row.
  void push_null() { append_cell(CellKind::null, 0); }
  void push_integer(std::int64_t v) { append_cell(CellKind::integer, static_cast<std::uint64_t>(v)); }
  void push_real(double v);
  void push_boolean(bool v) { append_cell(CellKind::boolean, v ? 1u : 0u); }
  void push_date(Date v);
  void push_text(std::u16string_view v);
  // Text of `length` ASCII bytes, widened straight into storage.
  void push_ascii(const unsigned char* text, std::size_t length);
  // Text of `length` UTF-8 bytes, converted straight into storage (a
  // malformed sequence becomes U+FFFD, as from_utf8() makes it).
  void push_utf8(const char* text, std::size_t length);
  // A binary value of `length` bytes, kept beside the texts (a unit a byte).
  void push_bytes(const std::uint8_t* bytes, std::size_t length);
  void push(const Value& v);

  // Gives the cell just pushed the exact text of its value (as exact_text()
  // describes it). An empty text gives none.
  void push_exact_text(std::u16string_view text);
  // The exact text of a cell's value where the store kept one: the decimal
  // digits of a numeric, a date or time in ISO 8601; nothing for most cells.
  std::optional<std::u16string_view> exact_text(std::size_t row, std::size_t column) const;

  // Appends a whole row; REQUIRES values.size() == column_count(). `exact`,
  // when given, holds each column's exact text ("" for none).
  std::size_t append_row(std::span<const Value> values, std::span<const std::u16string> exact = {});
  // Replaces row `row` with `values` (and the exact texts of `exact`, as for
  // append_row); REQUIRES values.size() == column_count().
  void replace_row(std::size_t row, std::span<const Value> values, std::span<const std::u16string> exact = {});
  // Appends every row of `other`, which has as many columns, after these
  // rows and leaves `other` empty. Its text blocks are taken over, not
  // copied; only the cells are.
  void append(Rowset&& other);

  // Removes every row, keeping the first chunk of cells and the first block
  // of text for the rows appended next (a rowset reused as a buffer); the
  // rows and the rest of the memory are taken back from the budget.
  void clear();
  // Takes the first chunk of cells and the first block of short texts now,
  // from the calling thread's heap: a buffer made for a worker thread then
  // leaves nothing behind in that thread's heap when it is freed.
  void reserve_first();

  // Bytes held, for figures: cells and text.
  std::size_t bytes() const;

 private:
  static constexpr std::size_t kChunkBits = 16;            // 65,536 cells a chunk
  static constexpr std::size_t kChunkMask = (std::size_t{1} << kChunkBits) - 1;
  static constexpr std::size_t kTextBlock = 1 << 19;       // UTF-16 units (1 MiB) a block
  // A text payload: block number (20 bits), offset in the block (20 bits),
  // length (24 bits; kLongText means "see long_lengths_").
  static constexpr std::uint64_t kLongText = (std::uint64_t{1} << 24) - 1;
  // Rows between two charges of the budget at most.
  static constexpr std::size_t kRowsPerCheck = 4096;

  Rowset(std::vector<Column> columns, std::size_t text_block, std::shared_ptr<ReadBudget> budget)
      : columns_(std::move(columns)),
        text_block_(text_block == 0 || text_block > kTextBlock ? kTextBlock : text_block),
        block_used_(text_block_), charged_(std::move(budget)) {}

  void append_cell(CellKind kind, std::uint64_t payload) {
    if (cell_count_ == next_check_) reach_check();
    set(cell_count_++, kind, payload);
  }
  // At the cell where a chunk must be allocated or the budget's row limit
  // is near: charges the budget, allocates, and sets the next such cell.
  void reach_check();
  // Charges `bytes` more to the budget, with the rows held (ReadStopped past
  // the limit).
  void charge(std::uint64_t bytes);
  // Runs `allocate`, turning its failure into ReadStopped with the rows held.
  template <class Allocate>
  auto allocated(Allocate allocate) -> decltype(allocate());
  void set(std::size_t i, CellKind kind, std::uint64_t payload) {
    kinds_[i >> kChunkBits][i & kChunkMask] = kind;
    payloads_[i >> kChunkBits][i & kChunkMask] = payload;
  }
  // Stores the units that `fill` writes, at most `capacity` of them (it
  // returns how many), and returns the text payload.
  template <class Fill>
  std::uint64_t store_text(std::size_t capacity, Fill fill);
  // Stores a copy of `text` and returns its payload.
  std::uint64_t store_copy(std::u16string_view text);
  // Stores `length` bytes, a unit each, and returns the payload.
  std::uint64_t store_bytes(const std::uint8_t* bytes, std::size_t length);
  std::u16string_view text_at(std::uint64_t payload) const;
  void push_text_payload(std::uint64_t payload) { append_cell(CellKind::text, payload); }
  std::pair<CellKind, std::uint64_t> encode(const Value& v);

  std::vector<Column> columns_;
  std::vector<std::unique_ptr<CellKind[]>> kinds_;
  std::vector<std::unique_ptr<std::uint64_t[]>> payloads_;
  std::size_t cell_count_ = 0;
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  std::size_t text_block_ = kTextBlock;  // units of a block of short texts
  std::size_t current_block_ = 0;        // the block short texts go to
  std::size_t block_used_ = kTextBlock;  // units used of it (text_block_: none yet)
  bool short_first_block_ = false;       // block 0 holds short texts (clear() keeps it)
  std::vector<std::pair<std::size_t, std::size_t>> long_lengths_;  // block of a long text, its length
  std::size_t text_bytes_ = 0;
  std::vector<std::pair<std::size_t, std::uint64_t>> exact_;  // cell number, text payload; by cell number
  // The read's budget and what this rowset counted in it, taken back when
  // the rowset goes; a move takes the count along.
  struct Charged {
    std::shared_ptr<ReadBudget> budget;
    std::uint64_t rows = 0, bytes = 0;
    Charged() = default;
    explicit Charged(std::shared_ptr<ReadBudget> b) : budget(std::move(b)) {}
    Charged(Charged&& o) noexcept
        : budget(std::move(o.budget)), rows(std::exchange(o.rows, 0)), bytes(std::exchange(o.bytes, 0)) {}
    Charged& operator=(Charged&& o) noexcept {
      if (this != &o) {
        release();
        budget = std::move(o.budget);
        rows = std::exchange(o.rows, 0);
        bytes = std::exchange(o.bytes, 0);
      }
      return *this;
    }
    ~Charged() { release(); }
    void release() noexcept {
      if (budget) budget->refund(rows, bytes);
      rows = bytes = 0;
    }
  };
  Charged charged_;
  std::size_t next_check_ = 0;  // the cell at which append_cell calls reach_check
};

}  // namespace tsv::data
