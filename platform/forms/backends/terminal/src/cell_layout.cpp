// Twips to character cells.
#include "cell_layout.h"

#include <algorithm>

namespace tsv::term {

namespace {

// Rounds value/per to the nearest whole number, halves upwards.
int scale(long value, long per) {
  if (per <= 0) return 0;
  return static_cast<int>((2 * value + per) / (2 * per));
}

struct Scale {
  long x_num, x_den;  // cells = twips * x_num / x_den
  int col(long twips) const { return scale(twips * x_num, x_den); }
  int row(long twips) const { return scale(twips, kTwipsPerCellY); }
};

}  // namespace

FormGeometry place_form(const FormSpec& spec, int cols, int rows) {
  FormGeometry g;
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);

  // Horizontal scale: nominal, or narrowed so that the window fits.
  const double widen = spec.x_scale < 1.0 ? 1.0 : (spec.x_scale > 2.0 ? 2.0 : spec.x_scale);
  Scale sc{1000, static_cast<long>(kTwipsPerCellX * 1000 / widen)};
  int client_w = sc.col(spec.client_width);
  if (client_w + 2 > cols) {
    client_w = std::max(cols - 2, 1);
    sc = Scale{client_w, std::max(spec.client_width, 1)};
  }
  int client_h = std::max(sc.row(spec.client_height), 1);

  // Parts in client cells; frames' children are offset by their frame.
  std::vector<CellRect> cell(spec.parts.size());
  for (size_t i = 0; i < spec.parts.size(); ++i) {
    const PartSpec& p = spec.parts[i];
    long left = p.rect.left, top = p.rect.top;
    for (int f = p.parent, part = static_cast<int>(i); f >= 0 && f < part; part = f, f = spec.parts[f].parent) {
      left += spec.parts[f].rect.left;
      top += spec.parts[f].rect.top;
    }
    CellRect r;
    r.x = sc.col(left);
    r.w = std::max(sc.col(left + p.rect.width) - r.x, 1);
    r.y = sc.row(top);
    r.h = std::max(sc.row(top + p.rect.height) - r.y, 1);
    if (p.kind == PartKind::TextBox || p.kind == PartKind::Button) r.h = 1;
    if (p.kind == PartKind::List) r.h = std::max(r.h, 3);
    cell[i] = r;
  }

  // A frame's border takes its top row, so parts that rounding put on it or
  // above it move below it, with everything else inside the frame; the frame
  // grows when they no longer fit, pushing down what lies below it.
  auto inside = [&](size_t part, size_t frame) {
    for (int p = spec.parts[part].parent; p >= 0 && p < static_cast<int>(part); p = spec.parts[p].parent)
      if (static_cast<size_t>(p) == frame) return true;
    return false;
  };
  for (size_t f = 0; f < cell.size(); ++f) {
    if (spec.parts[f].kind != PartKind::Frame) continue;
    int first = cell[f].bottom();
    for (size_t j = f + 1; j < cell.size(); ++j)
      if (spec.parts[j].parent == static_cast<int>(f)) first = std::min(first, cell[j].y);
    const int shift = cell[f].y + 1 - first;
    if (shift <= 0) continue;
    int last = 0;
    for (size_t j = f + 1; j < cell.size(); ++j)
      if (inside(j, f)) {
        cell[j].y += shift;
        last = std::max(last, cell[j].bottom());
      }
    const int grow = last + 1 - cell[f].bottom();  // the bottom border below the last part
    if (grow <= 0) continue;
    const int frame_bottom = cell[f].bottom();
    for (size_t j = 0; j < cell.size(); ++j)
      if (j != f && !inside(j, f) && cell[j].y >= frame_bottom) cell[j].y += grow;
    cell[f].h += grow;
    client_h += grow;
  }

  // A two-column list keeps column 1 and the separator visible inside its
  // border, widening to the client's right edge and then leftwards.
  if (spec.two_column_list >= 0 && spec.two_column_list < static_cast<int>(cell.size())) {
    CellRect& l = cell[spec.two_column_list];
    const int need = kTwoColumnPrefix + 2 + 1;  // border, prefix, one cell of column 2
    if (l.w < need) {
      l.w = std::min(need, client_w);
      if (l.x + l.w > client_w) l.x = std::max(client_w - l.w, 0);
    }
    if (spec.column_two_label >= 0 && spec.column_two_label < static_cast<int>(cell.size())) {
      CellRect& lab = cell[spec.column_two_label];
      lab.x = l.x + 1 + kTwoColumnPrefix;
      if (lab.x + lab.w > client_w) lab.w = std::max(client_w - lab.x, 0);
    }
  }

  // Height: drop blank rows below the parts, then shorten the lists, then
  // drop blank rows above them.
  int bottom = 0, top_blank = client_h;
  for (const CellRect& r : cell) {
    bottom = std::max(bottom, r.bottom());
    top_blank = std::min(top_blank, r.y);
  }
  int avail = std::max(rows - 2, 1);
  if (client_h > avail) client_h = std::max(bottom, avail);
  int excess = client_h - avail;
  for (size_t i = 0; excess > 0 && i < spec.parts.size(); ++i) {
    if (spec.parts[i].kind != PartKind::List) continue;
    int cut = std::min(excess, cell[i].h - 3);
    if (cut <= 0) continue;
    const int list_bottom = cell[i].bottom();
    cell[i].h -= cut;
    for (size_t j = 0; j < cell.size(); ++j)
      if (j != i && cell[j].y >= list_bottom) cell[j].y -= cut;
    excess -= cut;
    client_h -= cut;
  }
  if (excess > 0 && top_blank > 0) {
    int cut = std::min(excess, top_blank);
    for (CellRect& r : cell) r.y -= cut;
    excess -= cut;
    client_h -= cut;
  }
  if (excess > 0) {
    client_h = avail;
    g.clipped = true;
  }

  // Window position: the stored origin, moved in so that the window fits.
  const int win_w = std::min(client_w + 2, cols);
  const int win_h = std::min(client_h + 2, rows);
  int x, y;
  if (spec.has_origin) {
    x = Scale{1, kTwipsPerCellX}.col(spec.origin_left) - 1;
    y = sc.row(spec.origin_top) - 1;
  } else {
    x = (cols - win_w) / 2;
    y = (rows - win_h) / 2;
  }
  x = std::clamp(x, 0, cols - win_w);
  y = std::clamp(y, 0, rows - win_h);
  g.window = CellRect{x, y, win_w, win_h};
  g.client = CellRect{x + 1, y + 1, std::max(win_w - 2, 0), std::max(win_h - 2, 0)};

  g.parts.resize(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    CellRect r = cell[i];
    r.x += g.client.x;
    r.y += g.client.y;
    // Clip to the client area.
    int x0 = std::max(r.x, g.client.x), y0 = std::max(r.y, g.client.y);
    int x1 = std::min(r.right(), g.client.right()), y1 = std::min(r.bottom(), g.client.bottom());
    if (x1 - x0 < r.w || y1 - y0 < r.h) g.clipped = true;
    g.parts[i] = CellRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  }
  return g;
}

}  // namespace tsv::term
