// RowBlock: rows a list takes over whole (ListBox::add_block, form.h), made
// apart from it on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace tsv::forms {

class ListBox;

// Rows made apart from any list, on any thread, and handed to one at once
// (ListBox::add_block), their texts taken over rather than copied. Their
// memory is mapped from the system and goes back to it with the rows, so
// that rows made on a worker thread leave nothing behind in that thread's
// heap. One thread at a time; movable.
class RowBlock {
 public:
  RowBlock();
  ~RowBlock();
  RowBlock(RowBlock&&) noexcept;
  RowBlock& operator=(RowBlock&&) noexcept;
  // Adds a row: `text`, and as its value (see ListBox::row_value) its first
  // `value_length` units, or none.
  void add(std::u16string_view text, std::optional<std::size_t> value_length = std::nullopt);
  std::size_t size() const;
  // The bytes its rows take: their texts and their references.
  std::size_t bytes() const;

  struct Parts;  // internal to the runtime

 private:
  friend class ListBox;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tsv::forms
