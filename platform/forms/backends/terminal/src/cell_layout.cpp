// Twips to character cells.
#include "cell_layout.h"

#include <algorithm>
#include <map>

#include "text_cells.h"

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

int label_text_width(int cells) { return cells > 1 ? cells - 1 : cells; }

FormGeometry place_form(const FormSpec& spec, int cols, int rows, int scroll) {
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

  // A frame's border takes its outer columns: a part that rounding put on
  // them moves in, and is narrowed to stay inside (frames before their parts,
  // so a frame inside a frame is in place before its own parts are).
  for (size_t j = 0; j < cell.size(); ++j) {
    const int f = spec.parts[j].parent;
    if (f < 0 || f >= static_cast<int>(j) || spec.parts[f].kind != PartKind::Frame) continue;
    const int left = cell[f].x + 1, right = cell[f].right() - 1;
    const int r = std::min(cell[j].right(), right);
    cell[j].x = std::clamp(cell[j].x, left, std::max(left, right - 1));
    cell[j].w = std::max(r - cell[j].x, 1);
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

  // A label whose caption does not fit its rows first widens into the free
  // cells to its right (up to the next part on its rows, or the edge of the
  // frame or window it is in), as far as its caption needs.
  for (size_t i = 0; i < cell.size(); ++i) {
    const PartSpec& p = spec.parts[i];
    if (p.kind != PartKind::Label || p.caption.empty() || static_cast<int>(i) == spec.column_two_label) continue;
    CellRect& r = cell[i];
    if (static_cast<int>(wrap_words(p.caption, label_text_width(r.w)).size()) <= r.h) continue;
    int edge = p.parent >= 0 ? cell[p.parent].right() - 1 : client_w;
    for (size_t j = 0; j < cell.size(); ++j) {
      if (j == i || inside(i, j) || cell[j].x < r.right()) continue;
      if (cell[j].y < r.bottom() && r.y < cell[j].bottom()) edge = std::min(edge, cell[j].x);
    }
    int w = r.w;
    while (w < edge - r.x && static_cast<int>(wrap_words(p.caption, label_text_width(w)).size()) > r.h) ++w;
    r.w = w;
  }

  // A label gets the rows its caption needs at its width. What lies below it
  // moves down and the frames around it grow; labels side by side on one
  // line push what is below them down once, by the most either needs.
  {
    std::vector<size_t> labels;
    // (Not the heading of column 2: one line that follows the list sideways.)
    for (size_t i = 0; i < cell.size(); ++i)
      if (spec.parts[i].kind == PartKind::Label && !spec.parts[i].caption.empty() &&
          static_cast<int>(i) != spec.column_two_label)
        labels.push_back(i);
    std::map<int, int> pushed;  // bottom row -> rows already pushed down there
    while (!labels.empty()) {
      auto next = std::min_element(labels.begin(), labels.end(),
                                   [&](size_t a, size_t b) { return cell[a].bottom() < cell[b].bottom(); });
      const size_t i = *next;
      labels.erase(next);
      const int need = static_cast<int>(wrap_words(spec.parts[i].caption, label_text_width(cell[i].w)).size());
      const int grow = need - cell[i].h;
      if (grow <= 0) continue;
      const int b = cell[i].bottom();
      const int extra = grow - pushed[b];
      cell[i].h += grow;
      if (extra <= 0) continue;
      pushed[b] += extra;
      for (size_t j = 0; j < cell.size(); ++j) {
        if (j == i) continue;
        if (cell[j].y >= b) cell[j].y += extra;
        else if (spec.parts[j].kind == PartKind::Frame && inside(i, j)) cell[j].h += extra;
      }
      client_h += extra;
    }
  }

  // Buttons on one row (the same line, the same frame) are as wide as the
  // widest of them and stand at equal gaps, ending where the last one ends.
  {
    std::map<std::pair<int, int>, std::vector<size_t>> rows_of_buttons;
    for (size_t i = 0; i < cell.size(); ++i)
      if (spec.parts[i].kind == PartKind::Button) rows_of_buttons[{spec.parts[i].parent, cell[i].y}].push_back(i);
    for (auto& [key, row] : rows_of_buttons) {
      if (row.size() < 2) continue;
      std::sort(row.begin(), row.end(), [&](size_t a, size_t b) { return cell[a].x < cell[b].x; });
      int width = 0, gaps = 0;
      for (size_t k = 0; k < row.size(); ++k) {
        // At least its caption in brackets.
        const int caption = display_width(spec.parts[row[k]].caption);
        width = std::max({width, cell[row[k]].w, caption > 0 ? caption + 2 : 0});
        if (k > 0) gaps += cell[row[k]].x - cell[row[k - 1]].right();
      }
      const int n = static_cast<int>(row.size());
      const int gap = std::max(1, scale(gaps, n - 1));
      const int left = key.first >= 0 ? cell[key.first].x + 1 : 0;
      const int edge = key.first >= 0 ? cell[key.first].right() - 1 : client_w;
      // Ending where the last one ends, or further right when they need it.
      const int right = std::min(edge, std::max(cell[row.back()].right(), left + n * width + gap * (n - 1)));
      width = std::max(1, std::min(width, (right - left - gap * (n - 1)) / n));
      for (int k = n - 1, x = right - width; k >= 0; --k, x -= width + gap) {
        cell[row[k]].x = x;
        cell[row[k]].w = width;
      }
    }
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
  // Still too tall: the body scrolls, and the form's bottom row of buttons,
  // with what lies below it (outside any frame above it), stays at the foot.
  std::vector<bool> pinned(cell.size(), false);
  int body_h = client_h, footer_h = 0;
  if (excess > 0) {
    int buttons_top = -1;
    for (size_t i = 0; i < cell.size(); ++i)
      if (spec.parts[i].kind == PartKind::Button && spec.parts[i].parent < 0) buttons_top = std::max(buttons_top, cell[i].y);
    if (buttons_top >= 0) {
      std::vector<size_t> foot;
      for (size_t i = 0; i < cell.size(); ++i) {
        int outer = static_cast<int>(i);
        while (spec.parts[outer].parent >= 0 && spec.parts[outer].parent < outer) outer = spec.parts[outer].parent;
        if (cell[outer].y < buttons_top) continue;
        pinned[i] = true;
        foot.push_back(i);
      }
      // The footer takes no more rows than it shows: its lines close up, and
      // a label with nothing to say (a status line) takes none until it has.
      std::sort(foot.begin(), foot.end(), [&](size_t a, size_t b) {
        return cell[a].y != cell[b].y ? cell[a].y < cell[b].y : cell[a].x < cell[b].x;
      });
      int cursor = buttons_top, line_y = -1, line_top = buttons_top, line_h = 0;
      for (size_t i : foot) {
        if (cell[i].y != line_y) {
          cursor += line_h;
          line_y = cell[i].y;
          line_top = cursor;
          line_h = 0;
        }
        cell[i].y = line_top;
        if (spec.parts[i].kind == PartKind::Label && spec.parts[i].caption.empty()) cell[i].h = 0;
        line_h = std::max(line_h, cell[i].h);
      }
      footer_h = cursor + line_h - buttons_top;
    }
    if (footer_h >= avail) {  // no room to keep them apart: everything scrolls
      std::fill(pinned.begin(), pinned.end(), false);
      footer_h = 0;
    }
    body_h = avail - footer_h;
    int content = 0;
    for (size_t i = 0; i < cell.size(); ++i)
      if (!pinned[i]) content = std::max(content, cell[i].bottom());
    g.scroll_max = std::max(0, content - body_h);
    g.scroll = std::clamp(scroll, 0, g.scroll_max);
    for (size_t i = 0; i < cell.size(); ++i) cell[i].y += pinned[i] ? body_h - buttons_top : -g.scroll;
    client_h = avail;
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

  g.body = CellRect{g.client.x, g.client.y, g.client.w, std::min(body_h, g.client.h)};
  g.footer = CellRect{g.client.x, g.body.bottom(), g.client.w, std::max(0, g.client.bottom() - g.body.bottom())};
  g.parts.resize(cell.size());
  g.whole.resize(cell.size());
  g.pinned = pinned;
  for (size_t i = 0; i < cell.size(); ++i) {
    CellRect r = cell[i];
    r.x += g.client.x;
    r.y += g.client.y;
    g.whole[i] = r;
    // Clipped to where it shows; too wide or too tall for it to show whole
    // at any scroll is clipped for good.
    const CellRect& area = pinned[i] ? g.footer : g.body;
    int x0 = std::max(r.x, area.x), y0 = std::max(r.y, area.y);
    int x1 = std::min(r.right(), area.right()), y1 = std::min(r.bottom(), area.bottom());
    if (x1 - x0 < r.w || r.h > area.h) g.clipped = true;
    g.parts[i] = CellRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  }
  return g;
}

}  // namespace tsv::term
