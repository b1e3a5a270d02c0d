// Drawing on the curses screen in cells: text cut at glyph boundaries and
// clipped to a rectangle, boxes with Unicode line characters. Every call draws
// into curses' buffer; TerminalSession::flush() sends the difference.
// Threading: the thread that owns the terminal session.
#pragma once

#include <string_view>
#include <vector>

#include "cell_layout.h"
#include "text_cells.h"

namespace tsv::term {

enum Attr : unsigned {
  kPlain = 0,
  kBold = 1u << 0,
  kReverse = 1u << 1,
  kUnderline = 1u << 2,
  kDim = 1u << 3,
};

class Painter {
 public:
  // Everything drawn is clipped to `clip` (screen cells).
  explicit Painter(CellRect clip) : clip_(clip) {}

  // Draws the glyphs from column `first` of the text onward at (x, y), using
  // at most `width` cells; cells left over are filled with blanks when `pad`.
  void text(int x, int y, const std::vector<Glyph>& glyphs, int first, int width, unsigned attr,
            bool pad = false) const;
  void text(int x, int y, std::u32string_view s, int width, unsigned attr, bool pad = false) const;
  void fill(CellRect r, char32_t c, unsigned attr) const;
  void put(int x, int y, char32_t c, unsigned attr) const;
  // A box on the rectangle's edge; `heavy` draws it with heavy lines.
  void box(CellRect r, unsigned attr, bool heavy = false) const;

  static void clear_screen();
  static void show_cursor(int x, int y);  // x < 0: hide it

 private:
  void put_glyph(int x, int y, const Glyph& g, unsigned attr) const;
  CellRect clip_;
};

}  // namespace tsv::term
