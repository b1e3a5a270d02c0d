// Keyboard movement and scrolling in a list.
#include "list_nav.h"

#include <gtest/gtest.h>

namespace tsv::term {
namespace {

TEST(ListNav, MovesTheSelection) {
  struct Case {
    Key key;
    int count, selected, page;
    int want;
  } cases[] = {
      {Key::Down, 10, 3, 5, 4},    {Key::Up, 10, 3, 5, 2},
      {Key::Up, 10, 0, 5, 0},      {Key::Down, 10, 9, 5, 9},
      {Key::PageDown, 10, 0, 5, 4}, {Key::PageDown, 10, 8, 5, 9},
      {Key::PageUp, 10, 9, 5, 5},  {Key::PageUp, 10, 2, 5, 0},
      {Key::Home, 10, 7, 5, 0},    {Key::End, 10, 2, 5, 9},
      // Nothing selected yet: the first row, or the last for End.
      {Key::Down, 10, -1, 5, 0},   {Key::Up, 10, -1, 5, 0},
      {Key::PageDown, 10, -1, 5, 0}, {Key::End, 10, -1, 5, 9},
      // An empty list keeps "none".
      {Key::Down, 0, -1, 5, -1},   {Key::End, 0, -1, 5, -1},
      // A one-row view still pages.
      {Key::PageDown, 10, 3, 1, 4},
      {Key::Left, 10, 3, 5, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(move_selection(c.key, c.count, c.selected, c.page), c.want)
        << static_cast<int>(c.key) << " count " << c.count << " from " << c.selected;
}

TEST(ListNav, WithNothingSelectedTheFirstMoveLandsWhereTheKeyboardStands) {
  struct Case {
    Key key;
    int count, start;
    int want;
  } cases[] = {
      {Key::Down, 10, 6, 6},     {Key::Up, 10, 6, 6},     {Key::PageDown, 10, 6, 6},
      {Key::PageUp, 10, 6, 6},   {Key::Home, 10, 6, 0},   {Key::End, 10, 6, 9},
      {Key::Down, 10, 12, 9},    {Key::Down, 10, -3, 0},  {Key::Left, 10, 6, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(move_selection(c.key, c.count, -1, 5, c.start), c.want)
        << static_cast<int>(c.key) << " from before " << c.start;
}

TEST(ListNav, ScrollsJustEnoughAndNoFurtherThanTheList) {
  struct Case {
    int row, top, page, count;
    int want;
  } cases[] = {
      {4, 0, 5, 10, 0},   // already visible
      {5, 0, 5, 10, 1},   // one below the view
      {2, 4, 5, 10, 2},   // above the view
      {9, 0, 5, 10, 5},
      {-1, 8, 5, 10, 5},  // no row: only clamped
      {0, 0, 5, 3, 0},    // fewer rows than the view
  };
  for (const Case& c : cases)
    EXPECT_EQ(scroll_into_view(c.row, c.top, c.page, c.count), c.want) << c.row << " " << c.top;
  EXPECT_EQ(clamp_top(7, 10, 5), 5);
  EXPECT_EQ(clamp_top(3, 2, 5), 0);
  EXPECT_EQ(clamp_top(-2, 10, 5), 0);
  EXPECT_EQ(max_top(100, 12), 88);
}

}  // namespace
}  // namespace tsv::term
