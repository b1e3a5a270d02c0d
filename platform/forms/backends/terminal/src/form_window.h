// A form shown in the terminal: its window drawn from the form model, and the
// keys and mouse reports of the terminal turned into the runtime's input
// calls. The window holds no dialog logic; what a pick does is the dialog's.
//
// Threading: created, run and destroyed on the form's thread, inside the
// backend's run_modal.
#pragma once

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "cell_layout.h"
#include "input_decoder.h"
#include "text_cells.h"
#include "tessivar/forms/backend.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/list_typing.h"

namespace tsv::term {

class TerminalSession;

class FormWindow {
 public:
  FormWindow(forms::Form& form, TerminalSession& session);

  // Runs the nested loop until the form is unloaded.
  void run();

  // A change made by dialog code while the window is up.
  void changed(forms::Change what, forms::Control* control);

  // The window's places for the terminal's current size (for tests and
  // the message box that draws over it).
  const FormGeometry& geometry() const { return geo_; }

 private:
  struct ListView {
    int hscroll = 0;
    // The row the keyboard stands just before, when code scrolled the list
    // there (the type-ahead's match): the next move or letter starts from
    // it. -1 when the keyboard follows the selection.
    int keyboard_row = -1;
    // Code selected a row: it comes into view before the next draw, unless
    // code then scrolled the list itself.
    bool reveal_selection = false;
    forms::ListTyping typing;
  };
  struct BoxView {
    size_t cursor = 0;  // in code points
    int scroll = 0;     // first visible cell
  };

  void relayout();
  // Scrolls the body so that `c` shows whole (when it can), or by `rows`.
  void keep_in_view(const forms::Control* c);
  void scroll_body(int rows);
  double caption_widening() const;
  void settle_lists();
  void draw();
  void draw_list(const forms::ListBox& list, const CellRect& r, bool focused);
  void draw_textbox(const forms::TextBox& box, const CellRect& r, bool focused);
  // A row as drawn: a two-column row with its column 2 at its place.
  std::vector<Glyph> row_glyphs(const forms::ListBox& list, int row) const;
  std::u32string key_line(int width) const;

  void handle(const InputEvent& ev);
  void handle_list_key(forms::ListBox& list, const InputEvent& ev);
  void handle_textbox_key(forms::TextBox& box, const InputEvent& ev);
  void handle_mouse(const MouseEvent& m);
  void move_focus(int direction);
  forms::Control* current_focus() const;
  std::vector<forms::Control*> focus_order() const;
  forms::Button* button_where(bool cancel) const;
  void select_row(forms::ListBox& list, int row);
  void scroll_to(forms::ListBox& list, int top);
  void scroll_sideways(forms::ListBox& list, int cells);
  void keyboard_search(forms::ListBox& list, char32_t ch);

  CellRect list_inner(size_t part) const;
  int page_of(const forms::ListBox& list) const;
  int part_index(const forms::Control* c) const;
  CellRect close_box_cells() const;

  forms::Form& form_;
  TerminalSession& session_;
  FormSpec spec_;
  FormGeometry geo_;
  std::vector<forms::Control*> parts_;
  std::unordered_map<const forms::Control*, ListView> lists_;
  std::unordered_map<const forms::Control*, BoxView> boxes_;
  int scroll_ = 0;  // rows the body of a form too tall for the terminal is scrolled by
  const forms::Control* kept_in_view_ = nullptr;

  // The previous left press, for telling a double-click.
  std::chrono::steady_clock::time_point last_press_{};
  const forms::Control* last_press_control_ = nullptr;
  int last_press_row_ = -1;
};

}  // namespace tsv::term
