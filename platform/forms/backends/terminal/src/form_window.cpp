// A form in the terminal.
#include "form_window.h"

#include <algorithm>
#include <utility>

#include "list_nav.h"
#include "message_box.h"
#include "painter.h"
#include "tessivar/forms/modal_loop.h"
#include "terminal_session.h"
#include "text_cells.h"

namespace tsv::term {

using forms::Button;
using forms::Control;
using forms::ControlKind;
using forms::ListBox;
using forms::TextBox;

namespace {

constexpr auto kDoubleClick = std::chrono::milliseconds(500);

PartKind part_kind(ControlKind k) {
  switch (k) {
    case ControlKind::label: return PartKind::Label;
    case ControlKind::listbox: return PartKind::List;
    case ControlKind::textbox: return PartKind::TextBox;
    case ControlKind::frame: return PartKind::Frame;
    case ControlKind::button: return PartKind::Button;
  }
  return PartKind::Label;
}

std::u32string u32(std::u16string_view s) { return tsv::to_utf32(s); }

// The virtual key code a key release reports: letters and digits as their
// upper-case ASCII codes, the editing and cursor keys by their usual numbers.
std::int16_t virtual_key(const InputEvent& ev) {
  switch (ev.key) {
    case Key::Char: {
      char32_t c = ev.ch;
      if (c >= U'a' && c <= U'z') return static_cast<std::int16_t>(c - U'a' + U'A');
      if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' ')
        return static_cast<std::int16_t>(c);
      return 0;
    }
    case Key::Backspace: return 8;
    case Key::Tab: return 9;
    case Key::Enter: return 13;
    case Key::Escape: return 27;
    case Key::PageUp: return 33;
    case Key::PageDown: return 34;
    case Key::End: return 35;
    case Key::Home: return 36;
    case Key::Left: return 37;
    case Key::Up: return 38;
    case Key::Right: return 39;
    case Key::Down: return 40;
    case Key::Insert: return 45;
    case Key::Delete: return 46;
    case Key::F1: case Key::F2: case Key::F3: case Key::F4: case Key::F5: case Key::F6:
    case Key::F7: case Key::F8: case Key::F9: case Key::F10: case Key::F11: case Key::F12:
      return static_cast<std::int16_t>(112 + static_cast<int>(ev.key) - static_cast<int>(Key::F1));
    default: return 0;
  }
}

std::int16_t shift_state(const InputEvent& ev) {
  std::int16_t s = 0;
  bool upper = ev.key == Key::Char && ev.ch >= U'A' && ev.ch <= U'Z';
  if (ev.shift || upper) s |= 1;
  if (ev.ctrl) s |= 2;
  if (ev.alt) s |= 4;
  return s;
}

// A control shows, and takes input, only while the frames around it do too
// (a property sheet keeps its other pages as hidden frames).
bool shown(const Control* c) {
  for (; c != nullptr; c = c->parent())
    if (!c->visible()) return false;
  return true;
}
bool usable(const Control* c) {
  if (!shown(c)) return false;
  for (; c != nullptr; c = c->parent())
    if (!c->enabled()) return false;
  return true;
}

}  // namespace

FormWindow::FormWindow(forms::Form& form, TerminalSession& session)
    : form_(form), session_(session) {
  const auto& controls = form_.controls();
  spec_.has_origin = form_.kind() == forms::FormKind::dialog;
  spec_.origin_left = form_.client_origin().x;
  spec_.origin_top = form_.client_origin().y;
  spec_.client_width = form_.client_size().width;
  spec_.client_height = form_.client_size().height;
  for (const auto& c : controls) {
    PartSpec p;
    p.kind = part_kind(c->kind());
    forms::TwipsRect r = c->client_rect();
    p.rect = TwipsRect{r.left, r.top, r.width, r.height};
    // Inside a frame: placed relative to it, so that the layout keeps it off
    // the frame's border.
    for (size_t f = 0; f < parts_.size(); ++f)
      if (parts_[f] == c->parent() && c->parent()->kind() == ControlKind::frame) {
        const forms::TwipsRect fr = c->parent()->client_rect();
        p.rect.left -= fr.left;
        p.rect.top -= fr.top;
        p.parent = static_cast<int>(f);
      }
    spec_.parts.push_back(p);
    parts_.push_back(c.get());
  }
  // A list of two-column rows: it says so, or its rows carry their column-1
  // value, or a label heads its second column (standing above the list,
  // about 43 cells right of its left edge).
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i]->kind() != ControlKind::listbox) continue;
    const auto& list = static_cast<const ListBox&>(*parts_[i]);
    const TwipsRect& lr = spec_.parts[i].rect;
    int header = -1;
    for (size_t j = 0; j < parts_.size(); ++j) {
      if (parts_[j]->kind() != ControlKind::label) continue;
      const TwipsRect& r = spec_.parts[j].rect;
      int offset = r.left - lr.left;
      if (r.top < lr.top && offset >= 30 * kTwipsPerCellX && offset <= 50 * kTwipsPerCellX)
        header = static_cast<int>(j);
    }
    bool values = list.two_columns().has_value();
    for (int row = 0; row < std::min(list.row_count(), 16); ++row)
      if (list.row_value(row)) values = true;
    if (values || header >= 0) {
      spec_.two_column_list = static_cast<int>(i);
      spec_.column_two_label = header;
      break;
    }
  }
  for (Control* c : parts_) {
    if (c->kind() == ControlKind::listbox) lists_[c] = ListView{};
    if (c->kind() == ControlKind::textbox) {
      BoxView v;
      v.cursor = u32(static_cast<TextBox*>(c)->text()).size();
      boxes_[c] = v;
    }
  }
  relayout();
}

// How much wider than nominal the columns must be for every label's caption
// to fit the rows its box has (at most half as wide again).
double FormWindow::caption_widening() const {
  double widen = 1.0;
  FormSpec nominal = spec_;
  nominal.x_scale = 1.0;
  for (PartSpec& part : nominal.parts) part.caption.clear();  // the rows the design gives them
  FormGeometry g = place_form(nominal, 1 << 14, 1 << 14);
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i]->kind() != ControlKind::label || static_cast<int>(i) == spec_.column_two_label)
      continue;
    const CellRect& r = g.parts[i];
    std::u32string cap = u32(parts_[i]->caption());
    if (cap.empty() || r.w <= 0) continue;
    // The narrowest width at which the caption fits its rows with a blank
    // cell after it, so that it never runs into what stands to its right.
    auto fits = [&](int w) { return static_cast<int>(wrap_words(cap, label_text_width(w)).size()) <= r.h; };
    if (fits(r.w)) continue;
    int w = r.w;
    while (w < r.w * 3 / 2 && !fits(w)) ++w;
    widen = std::max(widen, static_cast<double>(w) / r.w);
  }
  return std::min(widen, 1.5);
}

void FormWindow::relayout() {
  for (size_t i = 0; i < parts_.size(); ++i)
    if (parts_[i]->kind() == ControlKind::label || parts_[i]->kind() == ControlKind::button)
      spec_.parts[i].caption = u32(parts_[i]->caption());
  spec_.x_scale = caption_widening();
  geo_ = place_form(spec_, session_.cols(), session_.rows(), scroll_);
  scroll_ = geo_.scroll;
  // What a list shows sideways goes no further than its rows need at the
  // width it has now: a list that has grown shows column 1 again.
  for (size_t i = 0; i < parts_.size(); ++i)
    if (parts_[i]->kind() == ControlKind::listbox) scroll_sideways(static_cast<ListBox&>(*parts_[i]), 0);
}

void FormWindow::keep_in_view(const Control* c) {
  const int i = part_index(c);
  if (i < 0 || geo_.scroll_max == 0 || geo_.pinned[static_cast<size_t>(i)]) return;
  CellRect target = geo_.whole[static_cast<size_t>(i)];
  // With the caption of the frame it sits in, when both fit.
  const int f = part_index(c->parent());
  if (f >= 0) {
    const CellRect& frame = geo_.whole[static_cast<size_t>(f)];
    if (target.bottom() - frame.y <= geo_.body.h) {
      target.h += target.y - frame.y;
      target.y = frame.y;
    }
  }
  int rows = 0;
  if (target.y < geo_.body.y) rows = target.y - geo_.body.y;
  else if (target.bottom() > geo_.body.bottom())
    rows = std::min(target.bottom() - geo_.body.bottom(), target.y - geo_.body.y);
  if (rows != 0) scroll_body(rows);
}

void FormWindow::scroll_body(int rows) {
  if (geo_.scroll_max == 0) return;
  scroll_ = std::clamp(scroll_ + rows, 0, geo_.scroll_max);
  relayout();
}

int FormWindow::part_index(const Control* c) const {
  for (size_t i = 0; i < parts_.size(); ++i)
    if (parts_[i] == c) return static_cast<int>(i);
  return -1;
}

CellRect FormWindow::list_inner(size_t part) const {
  CellRect r = geo_.parts[part];
  if (r.w >= 2 && r.h >= 2) return CellRect{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
  return CellRect{r.x, r.y, 0, 0};
}

int FormWindow::page_of(const ListBox& list) const {
  int i = part_index(&list);
  if (i < 0) return 1;
  return std::max(list_inner(static_cast<size_t>(i)).h, 1);
}

CellRect FormWindow::close_box_cells() const {
  const CellRect& w = geo_.window;
  return CellRect{w.right() - 4, w.y, 3, 1};
}

// Tops that dialog code asked for but the list cannot reach are reported back
// as the top it shows, so the model always says what is on the screen.
void FormWindow::settle_lists() {
  for (Control* c : parts_) {
    if (form_.unloaded()) return;
    if (c->kind() != ControlKind::listbox) continue;
    auto& list = static_cast<ListBox&>(*c);
    const int top = list.top_index();
    int shown = clamp_top(top, list.row_count(), page_of(list));
    if (std::exchange(lists_[c].reveal_selection, false) && list.list_index() >= 0)
      shown = scroll_into_view(list.list_index(), shown, page_of(list), list.row_count());
    if (shown != top) form_.input().list_scrolled(list, shown);
  }
  // Likewise the focus: one that cannot be used (hidden, disabled) moves to
  // the control that really has it.
  Control* f = current_focus();
  if (!form_.unloaded() && f != nullptr && f != form_.focused()) form_.input().focus_changed(*f);
}

std::vector<Control*> FormWindow::focus_order() const {
  std::vector<Control*> out;
  for (Control* c : form_.tab_order())
    if (usable(c)) out.push_back(c);
  return out;
}

Control* FormWindow::current_focus() const {
  Control* f = form_.focused();
  if (f != nullptr && usable(f) && f->can_focus()) return f;
  auto order = focus_order();
  return order.empty() ? nullptr : order.front();
}

Button* FormWindow::button_where(bool cancel) const {
  for (Control* c : parts_) {
    if (c->kind() != ControlKind::button || !usable(c)) continue;
    auto* b = static_cast<Button*>(c);
    if (cancel ? b->is_cancel : b->is_default) return b;
  }
  return nullptr;
}

std::u32string FormWindow::key_line(int width) const {
  bool has_list = false, has_buttons = false;
  for (Control* c : parts_) {
    has_list |= c->kind() == ControlKind::listbox;
    has_buttons |= c->kind() == ControlKind::button;
  }
  std::vector<std::u32string> variants;
  if (has_buttons) {
    variants = {U"Tab: next field · Enter: OK · Esc: Cancel · [x]: close",
                U"Tab next · Enter OK · Esc Cancel · [x] close", U"Tab · Enter OK · Esc Cancel",
                U"Esc Cancel"};
  } else if (has_list) {
    variants = {U"↑↓ PgUp PgDn: move · Enter or double-click: pick · Tab: next · Esc or [x]: close",
                U"Enter or double-click: pick · Tab: next · Esc or [x]: close",
                U"Enter/double-click pick · Tab next · Esc/[x] close",
                U"Enter pick · Tab next · Esc/[x] close", U"Enter pick · Esc/[x] close",
                U"Esc/[x] close", U"Esc"};
  } else {
    variants = {U"Tab: next · Esc or [x]: close", U"Esc/[x] close", U"Esc"};
  }
  if (!form_.help_file().empty()) {
    // The same naming F1 too, first; a short one that keeps Tab and F1 (the
    // close box shows on the title line); the plain ones when none fits.
    std::vector<std::u32string> with_help;
    for (std::size_t i = 0; i + 1 < variants.size(); ++i) {
      // Before those that leave Tab out.
      if (i > 0 && variants[i].find(U"Tab") == std::u32string::npos && variants[i - 1].find(U"Tab") != std::u32string::npos)
        with_help.push_back(has_list ? U"Enter pick · Tab next · Esc · F1 help" : U"Tab · Esc · F1 help");
      with_help.push_back(variants[i] + (i == 0 ? U" · F1: help" : U" · F1 help"));
    }
    variants.insert(variants.begin(), with_help.begin(), with_help.end());
  }
  for (const auto& v : variants)
    if (display_width(v) <= width) return v;
  return U"";
}

void FormWindow::draw() {
  Painter::clear_screen();
  const CellRect screen{0, 0, session_.cols(), session_.rows()};
  Painter p(screen);
  const CellRect& w = geo_.window;
  p.fill(w, U' ', kPlain);
  p.box(w, kPlain);

  // Title line: caption, and the close control at the right.
  CellRect xbox = close_box_cells();
  if (w.w >= 6) {
    p.text(xbox.x, xbox.y, U"[x]", 3, kBold);
    int room = xbox.x - (w.x + 2) - 1;
    if (room > 2) {
      std::u32string cap = U" " + fit_width(u32(form_.caption()), room - 2) + U" ";
      p.text(w.x + 2, w.y, cap, room, kBold);
    }
  }
  // Key line.
  if (w.w > 6 && w.h >= 2) {
    std::u32string keys = key_line(w.w - 6);
    if (!keys.empty()) p.text(w.x + 2, w.bottom() - 1, U" " + keys + U" ", w.w - 4, kPlain);
  }

  Painter inside(geo_.client);
  Control* focus = current_focus();
  int cursor_x = -1, cursor_y = -1;
  for (size_t i = 0; i < parts_.size(); ++i) {
    Control* c = parts_[i];
    if (!shown(c)) continue;
    CellRect r = geo_.parts[i];
    if (r.w <= 0 || r.h <= 0) continue;
    const unsigned dim = usable(c) ? 0u : kDim;
    switch (c->kind()) {
      case ControlKind::label: {
        unsigned a = (c->font().bold ? kBold : 0u) | dim;
        if (static_cast<int>(i) == spec_.column_two_label && spec_.two_column_list >= 0) {
          // The column-2 heading: one line over column 2, following the
          // list's horizontal scroll, ending in an ellipsis where the list
          // ends before it does.
          const Control* lc = parts_[spec_.two_column_list];
          int shift = lists_[lc].hscroll;
          CellRect li = list_inner(static_cast<size_t>(spec_.two_column_list));
          int x = li.x + kTwoColumnPrefix - shift;
          if (x < li.x) break;
          const int room = std::max(0, std::min(li.right(), geo_.client.right()) - x);
          std::u32string heading = u32(c->caption());
          if (display_width(heading) > room) heading = fit_width(heading, std::max(room - 1, 0)) + U"…";
          if (room > 0) inside.text(x, r.y, heading, room, a);
          break;
        }
        // The lines that show (a label scrolled part way out shows the rest);
        // one cut off at the foot ends in an ellipsis, never silently.
        auto lines = wrap_words(u32(c->caption()), label_text_width(geo_.whole[i].w));
        const int first = r.y - geo_.whole[i].y;
        for (int l = 0; l < r.h && first + l < static_cast<int>(lines.size()); ++l) {
          std::u32string line = lines[static_cast<size_t>(first + l)];
          if (l == r.h - 1 && first + l + 1 < static_cast<int>(lines.size()))
            line = fit_width(line, std::max(r.w - 1, 0)) + U"…";
          inside.text(r.x, r.y + l, line, r.w, a);
        }
        break;
      }
      case ControlKind::frame: {
        // Drawn whole and clipped to what shows, so that a frame scrolled part
        // way out keeps its borders where they are.
        const CellRect& whole = geo_.whole[i];
        Painter frame(r);
        frame.box(whole, dim);
        std::u32string cap = u32(c->caption());
        if (!cap.empty() && whole.w > 4) {
          unsigned a = (c->font().bold ? kBold : 0u) | dim;
          frame.text(whole.x + 1, whole.y, U" " + fit_width(cap, whole.w - 4) + U" ", whole.w - 2, a);
        }
        break;
      }
      case ControlKind::button: {
        // As wide as the button: the caption in the middle of its brackets,
        // so that buttons of one row are equally wide and equally spaced.
        const std::u32string caption = u32(c->caption());
        std::u32string cap;
        const int room = r.w - 2 - display_width(caption);
        if (room >= 0) {
          cap = U"[" + std::u32string(static_cast<size_t>(room / 2), U' ') + caption +
                std::u32string(static_cast<size_t>(room - room / 2), U' ') + U"]";
        } else {
          cap = U"[" + fit_width(caption, std::max(r.w - 2, 0)) + U"]";
        }
        int cw = display_width(cap);
        int x = r.x + std::max(0, (r.w - cw) / 2);
        unsigned a = (c == focus ? kReverse : 0u) | dim;
        auto* b = static_cast<Button*>(c);
        if (b->is_default) a |= kBold;
        inside.text(x, r.y, cap, std::min(cw, r.right() - x), a);
        break;
      }
      case ControlKind::listbox:
        draw_list(static_cast<ListBox&>(*c), r, c == focus);
        break;
      case ControlKind::textbox: {
        auto& box = static_cast<TextBox&>(*c);
        draw_textbox(box, r, c == focus);
        if (c == focus) {
          const BoxView& v = boxes_[c];
          std::u32string t = u32(box.text());
          int col = display_width(std::u32string_view(t).substr(0, std::min(v.cursor, t.size())));
          cursor_x = r.x + col - v.scroll;
          cursor_y = r.y;
        }
        break;
      }
    }
  }
  // Which way the body scrolls on, on the window's right border.
  if (geo_.scroll_max > 0 && w.w >= 2) {
    if (scroll_ > 0) p.put(w.right() - 1, geo_.body.y, U'▲', kBold);
    if (scroll_ < geo_.scroll_max) p.put(w.right() - 1, geo_.body.bottom() - 1, U'▼', kBold);
  }
  Painter::show_cursor(cursor_x, cursor_y);
  session_.flush();
}

void FormWindow::draw_list(const ListBox& list, const CellRect& r, bool focused) {
  Painter p(geo_.client);
  p.box(r, kPlain, focused);
  int idx = part_index(&list);
  CellRect in = list_inner(static_cast<size_t>(idx));
  if (in.w <= 0 || in.h <= 0) return;
  ListView& view = lists_[&list];
  const int count = list.row_count();
  const int top = clamp_top(list.top_index(), count, in.h);
  const int sel = list.list_index();
  if (count == 0 && !list.placeholder().empty()) {
    // A note where the first row would be, greyed: not a row.
    p.text(in.x, in.y, fit_width(u32(list.placeholder()), in.w), in.w, kDim);
    return;
  }

  int widest = 0;
  for (int k = 0; k < in.h && top + k < count; ++k) {
    auto glyphs = row_glyphs(list, top + k);
    widest = std::max(widest, display_width(glyphs));
    unsigned a = kPlain;
    if (top + k == sel) a = focused ? (kReverse | kBold) : kReverse;
    p.text(in.x, in.y + k, glyphs, view.hscroll, in.w, a, true);
  }
  // Scroll marks on the border: where the view stands in a longer list, and
  // which way rows continue sideways.
  if (count > in.h && in.h >= 1) {
    int span = in.h;
    int pos = static_cast<int>(static_cast<long long>(top) * (span - 1) / std::max(1, max_top(count, in.h)));
    p.put(r.right() - 1, in.y + pos, U'█', kPlain);
  }
  if (view.hscroll > 0) p.put(r.x, r.bottom() - 1, U'◀', kBold);
  if (widest - view.hscroll > in.w) p.put(r.right() - 1, r.bottom() - 1, U'▶', kBold);
}

std::vector<Glyph> FormWindow::row_glyphs(const ListBox& list, int row) const {
  const std::u16string_view text = list.row_text(row);
  const std::optional<forms::TwoColumns>& shape = list.two_columns();
  if (!shape) return to_glyphs(u32(text));
  // Column 2 in its own place, whatever cells column 1's characters take,
  // as long as column 1 fits its column; a longer one pushes it right.
  const forms::RowCells cells = forms::split_row(text, list.row_value(row), *shape);
  std::vector<Glyph> glyphs = to_glyphs(u32(text.substr(0, cells.column2_at)));
  while (!glyphs.empty() && glyphs.back().chars == U" ") glyphs.pop_back();
  const int column1 = display_width(glyphs);
  if (column1 > shape->column1_width) return to_glyphs(u32(text));
  glyphs.insert(glyphs.end(), static_cast<size_t>(shape->column1_width + shape->gap - column1), Glyph{U" ", 1});
  for (Glyph& g : to_glyphs(u32(text.substr(cells.column2_at)))) glyphs.push_back(std::move(g));
  return glyphs;
}

void FormWindow::draw_textbox(const TextBox& box, const CellRect& r, bool focused) {
  Painter p(geo_.client);
  BoxView& v = boxes_[&box];
  std::u32string t = u32(box.text());
  if (v.cursor > t.size()) v.cursor = t.size();
  auto glyphs = to_glyphs(t);
  // Keep the cursor inside the box.
  int col = display_width(std::u32string_view(t).substr(0, v.cursor));
  if (col < v.scroll) v.scroll = col;
  if (col >= v.scroll + r.w) v.scroll = col - r.w + 1;
  if (v.scroll < 0) v.scroll = 0;
  unsigned a = kUnderline | (focused ? kBold : 0u) | (usable(&box) ? 0u : kDim);
  p.text(r.x, r.y, glyphs, v.scroll, r.w, a, true);
}

void FormWindow::select_row(ListBox& list, int row) {
  lists_[&list].keyboard_row = -1;  // the keyboard is on the selected row now
  if (row != list.list_index()) form_.input().list_selection_changed(list, row);
  if (form_.unloaded()) return;
  int top = scroll_into_view(row, list.top_index(), page_of(list), list.row_count());
  scroll_to(list, top);
}

void FormWindow::scroll_to(ListBox& list, int top) {
  top = clamp_top(top, list.row_count(), page_of(list));
  if (top != list.top_index()) form_.input().list_scrolled(list, top);
}

void FormWindow::keyboard_search(ListBox& list, char32_t ch) {
  // As list boxes do: letters typed in quick succession make one prefix,
  // looked for from where the keyboard stands, wrapping round to the start.
  const int count = list.row_count();
  if (count == 0) return;
  ListView& view = lists_[&list];
  const bool before = view.keyboard_row >= 0;
  const int current = before ? std::min(view.keyboard_row, count - 1) : list.list_index();
  const forms::ListTyping::Lookup at =
      view.typing.key(tsv::to_utf16(std::u32string(1, ch)), forms::ListTyping::Clock::now(), current,
                      before ? forms::ListTyping::Place::before_row : forms::ListTyping::Place::on_row);
  const int row = list.find_next_starting_with(at.prefix, at.from);
  if (row >= 0) select_row(list, row);
}

void FormWindow::scroll_sideways(ListBox& list, int cells) {
  ListView& v = lists_[&list];
  v.hscroll = std::max(0, v.hscroll + cells);
  // No further than the widest row in view allows.
  const int page = page_of(list);
  const int count = list.row_count();
  int in_w = std::max(1, list_inner(static_cast<size_t>(part_index(&list))).w);
  int widest = 0;
  int top = clamp_top(list.top_index(), count, page);
  for (int k = 0; k < page && top + k < count; ++k)
    widest = std::max(widest, display_width(row_glyphs(list, top + k)));
  v.hscroll = std::min(v.hscroll, std::max(0, widest - in_w));
}

void FormWindow::handle_list_key(ListBox& list, const InputEvent& ev) {
  const int count = list.row_count();
  const int page = page_of(list);
  switch (ev.key) {
    case Key::Up: case Key::Down: case Key::PageUp: case Key::PageDown: case Key::Home:
    case Key::End: {
      // Standing before a row code scrolled to, the keyboard moves as from
      // no selection, onto that row.
      const int before = lists_[&list].keyboard_row;
      int row = before >= 0 ? move_selection(ev.key, count, -1, page, before)
                            : move_selection(ev.key, count, list.list_index(), page);
      if (row >= 0) select_row(list, row);
      return;
    }
    case Key::Left: case Key::Right:
      scroll_sideways(list, ev.key == Key::Right ? 1 : -1);
      return;
    case Key::Enter:
      form_.input().list_keypress(list, 13);
      return;
    case Key::Backspace:
      form_.input().list_keypress(list, 8);
      return;
    case Key::Unknown:
      // Control letters reach the list as their character codes (Ctrl-A is 1).
      if (ev.ctrl && ev.ch >= U'@' && ev.ch <= U'_')
        form_.input().list_keypress(list, static_cast<std::int16_t>(ev.ch - U'@'));
      return;
    case Key::Char:
      if (ev.ch <= 0x7FFF && !ev.alt) {
        form_.input().list_keypress(list, static_cast<std::int16_t>(ev.ch));
        if (!form_.unloaded() && ev.ch > U' ') keyboard_search(list, ev.ch);
      }
      return;
    default:
      return;
  }
}

void FormWindow::handle_textbox_key(TextBox& box, const InputEvent& ev) {
  BoxView& v = boxes_[&box];
  std::u32string t = u32(box.text());
  if (v.cursor > t.size()) v.cursor = t.size();
  bool changed = false;
  switch (ev.key) {
    case Key::Char:
      if (ev.alt) return;
      t.insert(t.begin() + static_cast<long>(v.cursor), ev.ch);
      ++v.cursor;
      changed = true;
      break;
    case Key::Backspace:
      if (v.cursor > 0) {
        // A combining mark goes with its base character.
        size_t from = v.cursor - 1;
        while (from > 0 && cell_width(t[from]) == 0) --from;
        t.erase(from, v.cursor - from);
        v.cursor = from;
        changed = true;
      }
      break;
    case Key::Delete:
      if (v.cursor < t.size()) {
        size_t to = v.cursor + 1;
        while (to < t.size() && cell_width(t[to]) == 0) ++to;
        t.erase(v.cursor, to - v.cursor);
        changed = true;
      }
      break;
    case Key::Left:
      while (v.cursor > 0) {
        --v.cursor;
        if (cell_width(t[v.cursor]) != 0) break;
      }
      break;
    case Key::Right:
      if (v.cursor < t.size()) ++v.cursor;
      while (v.cursor < t.size() && cell_width(t[v.cursor]) == 0) ++v.cursor;
      break;
    case Key::Home: v.cursor = 0; break;
    case Key::End: v.cursor = t.size(); break;
    case Key::Enter:
      if (Button* b = button_where(false)) {
        form_.input().button_clicked(*b);
        return;
      }
      break;  // Enter in a text box changes nothing; only its key release is seen
    case Key::Up: case Key::Down: case Key::PageUp: case Key::PageDown: case Key::Insert:
    case Key::F1: case Key::F2: case Key::F3: case Key::F4: case Key::F5: case Key::F6:
    case Key::F7: case Key::F8: case Key::F9: case Key::F10: case Key::F11: case Key::F12:
      break;  // released with the text unchanged
    default:
      return;
  }
  if (changed) {
    form_.input().text_changed(box, tsv::to_utf16(t));
    if (form_.unloaded()) return;
  }
  form_.input().text_keyup(box, virtual_key(ev), shift_state(ev));
}

void FormWindow::move_focus(int direction) {
  auto order = focus_order();
  if (order.empty()) return;
  Control* f = current_focus();
  auto it = std::find(order.begin(), order.end(), f);
  int i = it == order.end() ? -1 : static_cast<int>(it - order.begin());
  int n = static_cast<int>(order.size());
  int next = i < 0 ? 0 : ((i + direction) % n + n) % n;
  form_.input().focus_changed(*order[next]);
}

void FormWindow::handle_mouse(const MouseEvent& m) {
  if (m.action == MouseAction::WheelUp || m.action == MouseAction::WheelDown) {
    const int rows = m.action == MouseAction::WheelUp ? -3 : 3;
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (parts_[i]->kind() != ControlKind::listbox || !geo_.parts[i].contains(m.x, m.y)) continue;
      auto& list = static_cast<ListBox&>(*parts_[i]);
      scroll_to(list, list.top_index() + rows);
      return;
    }
    // Elsewhere in a form too tall for the terminal: the form scrolls.
    if (geo_.body.contains(m.x, m.y)) scroll_body(rows);
    return;
  }
  if (m.action != MouseAction::Press || m.button != 0) return;
  const auto now = std::chrono::steady_clock::now();

  if (close_box_cells().contains(m.x, m.y)) {
    form_.input().close_box();
    return;
  }
  for (size_t i = 0; i < parts_.size(); ++i) {
    Control* c = parts_[i];
    if (!usable(c) || !geo_.parts[i].contains(m.x, m.y)) continue;
    if (c->kind() == ControlKind::label || c->kind() == ControlKind::frame) continue;
    if (c->can_focus() && c != current_focus()) {
      form_.input().focus_changed(*c);
      if (form_.unloaded()) return;
    }
    if (c->kind() == ControlKind::button) {
      form_.input().button_clicked(static_cast<Button&>(*c));
      return;
    }
    if (c->kind() == ControlKind::textbox) {
      auto& box = static_cast<TextBox&>(*c);
      BoxView& v = boxes_[c];
      std::u32string t = u32(box.text());
      int want = m.x - geo_.parts[i].x + v.scroll;
      size_t pos = 0;
      int col = 0;
      for (const Glyph& g : to_glyphs(t)) {
        if (col + g.width > want) break;
        col += g.width;
        pos += g.chars.size();
      }
      v.cursor = pos;
      return;
    }
    // A list: a row selects; the same row pressed again soon is a double-click.
    auto& list = static_cast<ListBox&>(*c);
    CellRect in = list_inner(i);
    const int count = list.row_count();
    if (in.contains(m.x, m.y)) {
      int row = clamp_top(list.top_index(), count, in.h) + (m.y - in.y);
      if (row >= count) {
        last_press_control_ = nullptr;
        return;
      }
      bool dbl = last_press_control_ == c && last_press_row_ == row &&
                 now - last_press_ < kDoubleClick;
      select_row(list, row);
      if (form_.unloaded()) return;
      if (dbl) {
        last_press_control_ = nullptr;
        form_.input().list_dblclick(list);
        return;
      }
      last_press_ = now;
      last_press_control_ = c;
      last_press_row_ = row;
      return;
    }
    // The border: the bottom corners scroll sideways, the right edge jumps
    // to that place in the list, the top and bottom edges scroll by a page.
    const CellRect& r = geo_.parts[i];
    if (m.y == r.bottom() - 1 && (m.x == r.x || m.x == r.right() - 1)) {
      scroll_sideways(list, (m.x == r.x ? -1 : 1) * std::max(1, in.w / 4));
    } else if (m.x == r.right() - 1 && in.h > 0 && m.y >= in.y && m.y < in.bottom()) {
      int span = std::max(1, in.h - 1);
      scroll_to(list, static_cast<int>(static_cast<long long>(m.y - in.y) *
                                       max_top(count, in.h) / span));
    } else if (m.y == r.y) {
      scroll_to(list, list.top_index() - in.h);
    } else if (m.y == r.bottom() - 1) {
      scroll_to(list, list.top_index() + in.h);
    }
    return;
  }
}

void FormWindow::handle(const InputEvent& ev) {
  if (ev.key == Key::Mouse) {
    handle_mouse(ev.mouse);
    return;
  }
  if (ev.key == Key::Escape) {
    // A list hears Escape as a key press, as list boxes do; then, with no
    // close box in a terminal, Escape is the close box (or the Cancel button).
    Control* f = current_focus();
    if (f != nullptr && f->kind() == ControlKind::listbox) {
      form_.input().list_keypress(static_cast<ListBox&>(*f), 27);
      if (form_.unloaded()) return;
    }
    if (Button* b = button_where(true)) form_.input().button_clicked(*b);
    else form_.input().close_box();
    return;
  }
  if (ev.key == Key::Redraw) {
    session_.invalidate();
    return;
  }
  if (ev.key == Key::F1 && !form_.help_file().empty()) {
    show_help(session_, form_.help_file(), form_.help_context());
    session_.invalidate();
    return;
  }
  if (ev.key == Key::Tab || ev.key == Key::BackTab) {
    move_focus(ev.key == Key::Tab && !ev.shift ? 1 : -1);
    return;
  }
  Control* f = current_focus();
  if (f == nullptr) return;
  switch (f->kind()) {
    case ControlKind::listbox:
      handle_list_key(static_cast<ListBox&>(*f), ev);
      break;
    case ControlKind::textbox:
      handle_textbox_key(static_cast<TextBox&>(*f), ev);
      break;
    case ControlKind::button:
      if (ev.key == Key::Enter || (ev.key == Key::Char && ev.ch == U' '))
        form_.input().button_clicked(static_cast<Button&>(*f));
      else if (ev.key == Key::Left || ev.key == Key::Up)
        move_focus(-1);
      else if (ev.key == Key::Right || ev.key == Key::Down)
        move_focus(1);
      break;
    default:
      break;
  }
}

void FormWindow::changed(forms::Change what, Control* control) {
  if (what == forms::Change::text && control != nullptr &&
      control->kind() == ControlKind::textbox) {
    boxes_[control].cursor = u32(static_cast<TextBox*>(control)->text()).size();
  }
  if (what == forms::Change::rows && control != nullptr) {
    lists_[control].hscroll = 0;
    lists_[control].keyboard_row = -1;
  }
  // Code that scrolls a list (the type-ahead) moves the keyboard there too.
  if (what == forms::Change::top_index && control != nullptr && control->kind() == ControlKind::listbox) {
    lists_[control].keyboard_row = static_cast<ListBox*>(control)->top_index();
    lists_[control].reveal_selection = false;
  }
  // A row selected by code (Down in a filtering text box) is where the
  // keyboard stands and is brought into view, as a list box does.
  if (what == forms::Change::list_index && control != nullptr && control->kind() == ControlKind::listbox) {
    lists_[control].keyboard_row = -1;
    lists_[control].reveal_selection = true;
  }
  if (what == forms::Change::caption && control != nullptr &&
      control->kind() == ControlKind::label)
    relayout();
}

void FormWindow::run() {
  const int calls_fd = forms::pending_calls_fd();
  while (!form_.unloaded()) {
    forms::serve_pending_calls();
    if (form_.unloaded()) break;
    settle_lists();
    if (form_.unloaded()) break;
    // A control that takes the focus comes into view.
    if (Control* f = current_focus(); f != kept_in_view_) {
      keep_in_view(f);
      kept_in_view_ = f;
    }
    draw();
    switch (session_.wait(calls_fd, std::chrono::milliseconds(-1))) {
      case TerminalSession::Wake::input:
        for (const InputEvent& ev : session_.take_events()) {
          if (form_.unloaded()) break;
          handle(ev);
        }
        break;
      case TerminalSession::Wake::resized:
        relayout();
        session_.invalidate();
        break;
      case TerminalSession::Wake::signal:
      case TerminalSession::Wake::hangup:
        form_.input().close_box();
        break;
      case TerminalSession::Wake::other:
      case TerminalSession::Wake::timeout:
        break;
    }
  }
}

}  // namespace tsv::term
