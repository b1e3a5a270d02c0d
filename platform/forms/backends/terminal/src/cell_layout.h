// Places a form laid out in twips on a grid of character cells. A cell is
// taken as 120 twips wide and 240 high (8 by 16 pixels at 96 dots per inch),
// so the proportions of the design hold; a window that does not fit the
// terminal is narrowed and its list shortened, never wrapped, and a list of
// two-column rows keeps its 40-character first column and the separator
// visible whenever the terminal is wide enough for them. A label gets the
// rows its caption needs at the width it has, pushing down what lies below
// it; the parts of a frame stay inside its border; buttons on one row are
// equally wide and equally spaced. When the parts still do not fit, the
// client area scrolls, with the form's bottom row of buttons (and whatever
// lies below it) kept in view. Pure functions.
#pragma once

#include <string>
#include <vector>

namespace tsv::term {

inline constexpr int kTwipsPerCellX = 120;
inline constexpr int kTwipsPerCellY = 240;
// Column 1 of a two-column row and the separator that follows it.
inline constexpr int kTwoColumnPrefix = 43;

struct TwipsRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct CellRect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool contains(int cx, int cy) const { return cx >= x && cx < x + w && cy >= y && cy < y + h; }
};

enum class PartKind { Label, List, TextBox, Frame, Button };

struct PartSpec {
  PartKind kind = PartKind::Label;
  TwipsRect rect;   // relative to the client area, or to its frame
  int parent = -1;  // index of the enclosing frame, or -1
  std::u32string caption = {};  // a label's or button's text (a label's wrapped as it is drawn)
};

struct FormSpec {
  int origin_left = 0, origin_top = 0;  // client origin on the screen, twips
  bool has_origin = true;               // false: centre the window
  int client_width = 0, client_height = 0;
  std::vector<PartSpec> parts;
  // Widening of the columns beyond the nominal 120 twips a cell, so that
  // captions written for a proportional font fit; the terminal's width still
  // bounds it.
  double x_scale = 1.0;
  int two_column_list = -1;    // index of a list showing two-column rows
  int column_two_label = -1;   // index of the label that heads column 2
};

struct FormGeometry {
  CellRect window;              // the frame included, screen cells
  CellRect client;              // inside the frame
  std::vector<CellRect> parts;  // screen cells as they show: scrolled, clipped to their area
  std::vector<CellRect> whole;  // the same scrolled but not clipped (a frame cut by the edge)
  std::vector<bool> pinned;     // in the footer, which does not scroll
  CellRect body;                // where the parts that scroll show (the client less the footer)
  CellRect footer;              // the pinned bottom rows; empty when the form fits
  int scroll = 0;               // rows the body is scrolled by
  int scroll_max = 0;           // 0: everything fits
  bool clipped = false;         // some part does not show whole even when scrolled to
};

// The cells a label's caption is wrapped to in a label `cells` wide: one less,
// so that a label never runs into what stands to its right.
int label_text_width(int cells);

// `cols` and `rows` are the terminal's size; `scroll` the rows the body is to
// be scrolled by (clamped to what scrolls). A window has a one-cell frame: the
// title line above the client area, the key line below it, and one column on
// either side.
FormGeometry place_form(const FormSpec& spec, int cols, int rows, int scroll = 0);

}  // namespace tsv::term
