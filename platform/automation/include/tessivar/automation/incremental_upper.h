// The upper case of a text that changes a little at a time, as the text a
// user types into a box does: each change costs what it changed, not the
// length of the whole text, and the result is always upper_case(text)
// (tessivar/automation/text.h).
//
// Upper-casing looks across neighbouring characters only in some locales'
// rules (Greek accents, the Lithuanian dot above), and only across
// characters of certain kinds; the text is upper-cased in pieces that end
// where no rule of the user's locale looks across, and a change redoes the
// pieces from the last such end before it.
//
// Not thread-safe: one owner (the dialog whose box it follows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

class IncrementalUpperCase {
 public:
  // upper_case(text), where the first `unchanged` code units of `text` are
  // those of the text of the previous call (0 when there was none, or when
  // nothing is known of it).
  const std::u16string& update(std::u16string_view text, std::size_t unchanged);

 private:
  struct Mark {
    std::size_t text = 0, upper = 0;  // a piece ends here, in the text and in upper_
  };
  std::u16string upper_;
  std::vector<Mark> marks_{Mark{}};
  std::size_t length_ = 0;  // of the text of the previous call
  unsigned generation_ = ~0u;  // of the user's locale settings the pieces were made under
  int rule_ = 0;
};

}  // namespace tsv
