// Text measured in terminal cells (decoded to code points with the runtime's
// tsv::to_utf32, tessivar/automation/text.h): the display width of each
// character (double-width East Asian characters take two cells,
// combining marks none), and cutting a text to a column range at character
// boundaries only. Pure functions; safe on any thread once the process locale
// is set, since widths come from the C library's wcwidth.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tessivar/automation/text.h"

namespace tsv::term {

// One character as it is drawn: a base code point with any combining marks
// that follow it, and the number of cells it covers (1 or 2).
struct Glyph {
  std::u32string chars;
  int width = 1;
};

// Cells a code point covers: 0 for combining marks and other zero-width
// characters, 2 for wide and full-width characters, 1 otherwise. Control
// characters count 1, because they are drawn as a visible replacement.
int cell_width(char32_t c);

// Splits a text into glyphs. Control characters are replaced by U+FFFD so
// that a row can never move the cursor or change the terminal's state.
std::vector<Glyph> to_glyphs(std::u32string_view text);

int display_width(std::u32string_view text);
int display_width(const std::vector<Glyph>& glyphs);

// The glyphs that lie wholly inside the columns [first, first + width) of the
// text, and how many blank cells to put before and after them where a wide
// glyph straddles either edge (it is never cut in half).
struct CellSlice {
  int lead_blanks = 0;
  std::vector<Glyph> glyphs;
  int trail_blanks = 0;
};
CellSlice slice_columns(const std::vector<Glyph>& glyphs, int first, int width);

// The longest leading part of a text that fits in `width` cells, cut at a
// glyph boundary.
std::u32string fit_width(std::u32string_view text, int width);

// Breaks a text into lines of at most `width` cells, at spaces where it can
// and inside a word only where a word alone is too long. Used for labels and
// message prompts; rows of a list are never wrapped.
std::vector<std::u32string> wrap_words(std::u32string_view text, int width);

// Reflows a help topic's text (forms::help_paragraphs) to `width` cells: a
// list item's later lines are indented under its text, and the leading
// spaces of a paragraph are kept.
std::vector<std::u32string> reflow_text(const std::u32string& text, int width);

}  // namespace tsv::term
