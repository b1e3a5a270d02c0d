// RowSnapshot: the rows of a list as they stood when it was taken (ListBox::
// snapshot, form.h), apart from the list and the form. Any thread may read
// one.
#pragma once

#include <cstddef>
#include <string_view>

namespace tsv::forms {

// The texts of a list's rows as they were when it was taken, in list order.
// It shares the list's storage rather than copying it, stays valid after the
// list changes or is destroyed (the list copies its rows first if it changes
// while a snapshot is held), and may be read from any thread.
class RowSnapshot {
 public:
  virtual ~RowSnapshot() = default;
  virtual std::size_t size() const = 0;
  // REQUIRES: row < size().
  virtual std::u16string_view text(std::size_t row) const = 0;
};

}  // namespace tsv::forms
