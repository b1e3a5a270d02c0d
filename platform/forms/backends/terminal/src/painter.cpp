// Curses drawing helpers.
#include "painter.h"

#include <curses.h>

#include <algorithm>

namespace tsv::term {

namespace {

// Flags combine freely; kPlain, being 0, yields plain A_NORMAL.
attr_t to_curses(unsigned a) {
  attr_t r = A_NORMAL;
  if (a & kBold) r |= A_BOLD;
  if (a & kReverse) r |= A_REVERSE;
  if (a & kUnderline) r |= A_UNDERLINE;
  if (a & kDim) r |= A_DIM;
  return r;
}

}  // namespace

void Painter::put_glyph(int x, int y, const Glyph& g, unsigned attr) const {
  // A glyph is drawn whole or not at all: with the clip's right edge at 80, a glyph of width 2 at
  // x = 79 would end at 81 and is dropped.
  if (y < clip_.y || y >= clip_.bottom() || x < clip_.x || x + g.width > clip_.right()) return;
  wchar_t wc[CCHARW_MAX + 1];
  // Characters past CCHARW_MAX are cut off, which leaves the array's last place for the
  // terminator.
  size_t n = std::min<size_t>(g.chars.size(), CCHARW_MAX);
  for (size_t i = 0; i < n; ++i) wc[i] = static_cast<wchar_t>(g.chars[i]);
  wc[n] = L'\0';
  cchar_t cc;
  if (::setcchar(&cc, wc, to_curses(attr), 0, nullptr) == OK) mvadd_wch(y, x, &cc);
}

void Painter::put(int x, int y, char32_t c, unsigned attr) const {
  put_glyph(x, y, Glyph{std::u32string(1, c), 1}, attr);
}

void Painter::text(int x, int y, const std::vector<Glyph>& glyphs, int first, int width,
                   unsigned attr, bool pad) const {
  CellSlice s = slice_columns(glyphs, first, width);
  int col = x;
  for (int i = 0; i < s.lead_blanks; ++i) put(col++, y, U' ', attr);
  for (const Glyph& g : s.glyphs) {
    // The column advances even when put_glyph clips the glyph, so what follows keeps its place.
    put_glyph(col, y, g, attr);
    col += g.width;
  }
  for (int i = 0; i < s.trail_blanks; ++i) put(col++, y, U' ', attr);
  // With x = 5, width = 10 and 4 cells used, this blanks columns 9 to 14.
  if (pad)
    while (col < x + width) put(col++, y, U' ', attr);
}

void Painter::text(int x, int y, std::u32string_view s, int width, unsigned attr, bool pad) const {
  text(x, y, to_glyphs(s), 0, width, attr, pad);
}

void Painter::fill(CellRect r, char32_t c, unsigned attr) const {
  for (int yy = r.y; yy < r.bottom(); ++yy)
    for (int xx = r.x; xx < r.right(); ++xx) put(xx, yy, c, attr);
}

void Painter::box(CellRect r, unsigned attr, bool heavy) const {
  // Below 2 by 2 the four corners would overlap, so nothing is drawn.
  if (r.w < 2 || r.h < 2) return;
  const char32_t h = heavy ? U'━' : U'─', v = heavy ? U'┃' : U'│';
  const char32_t tl = heavy ? U'┏' : U'┌', tr = heavy ? U'┓' : U'┐';
  const char32_t bl = heavy ? U'┗' : U'└', br = heavy ? U'┛' : U'┘';
  // The edges leave out the corners; at width 2 this loop does not run.
  for (int x = r.x + 1; x < r.right() - 1; ++x) {
    put(x, r.y, h, attr);
    put(x, r.bottom() - 1, h, attr);
  }
  for (int y = r.y + 1; y < r.bottom() - 1; ++y) {
    put(r.x, y, v, attr);
    put(r.right() - 1, y, v, attr);
  }
  put(r.x, r.y, tl, attr);
  put(r.right() - 1, r.y, tr, attr);
  put(r.x, r.bottom() - 1, bl, attr);
  put(r.right() - 1, r.bottom() - 1, br, attr);
}

// Ignores any clip; unlike clear(), erase() does not force a full repaint at the next refresh.
void Painter::clear_screen() { ::erase(); }

// Call this after drawing: each mvadd_wch moves the curses position, and refresh leaves the cursor
// there.
void Painter::show_cursor(int x, int y) {
  if (x < 0) {
    ::curs_set(0);
    return;
  }
  ::curs_set(1);
  ::move(y, x);
}

}  // namespace tsv::term
