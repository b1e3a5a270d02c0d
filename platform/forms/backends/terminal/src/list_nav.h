// Keyboard movement in a list, as list boxes do it: the selection moves by a
// row, a page or to either end, and the list scrolls just enough to keep the
// selected row in view. Pure functions over row counts.
#pragma once

#include "input_decoder.h"

namespace tsv::term {

// The highest top row that still fills the view: lists scroll no further.
inline int max_top(int count, int page) { return count > page ? count - page : 0; }

inline int clamp_top(int top, int count, int page) {
  int m = max_top(count, page);
  return top < 0 ? 0 : (top > m ? m : top);
}

// The row a movement key selects; `selected` is -1 when none is. A key that
// does not move the selection returns `selected` unchanged. With no row
// selected, every movement selects the row the keyboard stands before,
// `start` (the first row, unless code scrolled the list to another: the
// type-ahead's match), except Home and End, which select the first and the
// last row.
inline int move_selection(Key key, int count, int selected, int page, int start = 0) {
  if (count <= 0) return selected;
  if (page < 1) page = 1;
  const int last = count - 1;
  if (selected < 0 || selected > last) {
    switch (key) {
      case Key::Up: case Key::Down: case Key::PageUp: case Key::PageDown:
        return start < 0 ? 0 : (start > last ? last : start);
      case Key::Home:
        return 0;
      case Key::End:
        return last;
      default:
        return selected;
    }
  }
  int s = selected;
  switch (key) {
    case Key::Up: s -= 1; break;
    case Key::Down: s += 1; break;
    case Key::PageUp: s -= page - 1 > 0 ? page - 1 : 1; break;
    case Key::PageDown: s += page - 1 > 0 ? page - 1 : 1; break;
    case Key::Home: s = 0; break;
    case Key::End: s = last; break;
    default: return selected;
  }
  return s < 0 ? 0 : (s > last ? last : s);
}

// The top row after making `row` visible; unchanged when it already is.
inline int scroll_into_view(int row, int top, int page, int count) {
  if (row < 0) return clamp_top(top, count, page);
  if (page < 1) page = 1;
  if (row < top) top = row;
  else if (row >= top + page) top = row - page + 1;
  return clamp_top(top, count, page);
}

}  // namespace tsv::term
