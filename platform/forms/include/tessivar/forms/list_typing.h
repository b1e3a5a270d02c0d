// Typing to select in a list, the same in every backend: characters typed in
// quick succession make one prefix, and the list selects the next row that
// begins with it, letter case aside ("par" reaches PARIS, not the first row
// beginning with R); the same character typed again steps on to the next row
// that begins with it; a pause starts a new prefix.
//
//   ListTyping typing;                                  // one per list
//   ListTyping::Lookup at = typing.key(u"p", now, current, ListTyping::Place::on_row);
//   std::int32_t row = list.find_next_starting_with(at.prefix, at.from);
//
// Threading: a ListTyping belongs to the thread that reads the list's keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsv::forms {

// True when `text` begins with `prefix` upper-cased by the user's locale (as
// the rows of a search are), or with `prefix` under simple case folding, code
// point by code point ("Paris" begins with "pA"; under Turkish rules "MİLANO"
// begins with "mi"). An empty prefix begins every text.
bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix);
// The same with `upper_prefix` = tsv::upper_case(prefix) made once, for a
// caller that tests many rows.
bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix,
                               std::u16string_view upper_prefix);

class ListTyping {
 public:
  using Clock = std::chrono::steady_clock;
  // The pause after which typing starts a new prefix, as Qt's list uses by
  // default.
  static constexpr std::chrono::milliseconds kPause{400};

  // Where the keyboard stands in the list: on `current` (the row it moved to
  // last), or just before it, when code scrolled the list there and the user
  // has not moved onto it yet (a type-ahead's match).
  enum class Place : std::uint8_t { on_row, before_row };

  struct Lookup {
    std::u16string prefix;  // what the row must begin with, letter case aside
    std::int32_t from;      // the row to look from, wrapping round to row 0
  };

  // `typed` (one or more characters) arrived at `now`; `current` is the
  // keyboard's row, -1 for none. A longer prefix may still fit `current`;
  // the same character again looks from the row after it.
  Lookup key(std::u16string_view typed, Clock::time_point now, std::int32_t current, Place place,
             std::chrono::milliseconds pause = kPause);

 private:
  std::u16string typed_;
  Clock::time_point last_{};
  bool started_ = false;
};

}  // namespace tsv::forms
