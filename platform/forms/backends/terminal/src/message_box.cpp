// The terminal message box and help viewer.
#include "message_box.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "painter.h"
#include "tessivar/forms/help.h"
#include "tessivar/forms/modal_loop.h"
#include "terminal_session.h"
#include "text_cells.h"

namespace tsv::term {

using forms::MessageBoxAnswer;

namespace {

struct Choice {
  // Its first letter is also the key that picks the button, compared in upper case.
  std::u32string label;
  MessageBoxAnswer answer;
};

// The low three bits pick the set, and values without a case give a lone OK. The list is therefore
// never empty, which the indexing in run_message_box depends on.
std::vector<Choice> choices(std::int32_t buttons) {
  using A = MessageBoxAnswer;
  switch (buttons & 0x7) {
    case 1: return {{U"OK", A::ok}, {U"Cancel", A::cancel}};
    case 2: return {{U"Abort", A::abort}, {U"Retry", A::retry}, {U"Ignore", A::ignore}};
    case 3: return {{U"Yes", A::yes}, {U"No", A::no}, {U"Cancel", A::cancel}};
    case 4: return {{U"Yes", A::yes}, {U"No", A::no}};
    case 5: return {{U"Retry", A::retry}, {U"Cancel", A::cancel}};
    default: return {{U"OK", A::ok}};
  }
}

// What Escape and the close control answer, or not_shown when the box can
// only be left by a button.
MessageBoxAnswer escape_answer(const std::vector<Choice>& cs) {
  for (const Choice& c : cs)
    if (c.answer == MessageBoxAnswer::cancel) return c.answer;
  // A lone OK can be dismissed like Cancel. Yes/No and Abort/Retry/Ignore get past both tests and
  // require a choice.
  if (cs.size() == 1) return cs.front().answer;
  return MessageBoxAnswer::not_shown;
}

// A scrollable text window; Escape, Enter or q closes it.
void run_text_viewer(TerminalSession& session, const std::u32string& title,
                     const std::u32string& text) {
  // The key handling below moves this freely, even out of range; the clamp in the next pass brings
  // it back once the text has been reflowed.
  int top = 0;
  const int calls_fd = forms::pending_calls_fd();
  while (true) {
    forms::serve_pending_calls();
    const int cols = session.cols(), rows = session.rows();
    // Size and line breaks are worked out anew in each pass, so a resize needs no handling of its
    // own. On a 100 by 30 terminal the window is 78 by 22 at column 11, row 4.
    CellRect w{0, 0, std::min(cols, 78), std::min(rows, 22)};
    w.x = (cols - w.w) / 2;
    w.y = (rows - w.h) / 2;
    const int inner_w = std::max(w.w - 4, 1), inner_h = std::max(w.h - 2, 1);
    std::vector<std::u32string> lines = reflow_text(text, inner_w);
    // The last page stays full: 50 lines in a view of 20 allow a top of at most 30, and a text
    // shorter than the view stays at 0.
    top = std::clamp(top, 0, std::max(0, static_cast<int>(lines.size()) - inner_h));

    Painter::clear_screen();
    Painter p(CellRect{0, 0, cols, rows});
    p.fill(w, U' ', kPlain);
    p.box(w, kPlain);
    // With its two spaces the title takes at most w.w - 8 cells, which ends it before the close
    // control four cells from the right edge.
    p.text(w.x + 2, w.y, U" " + fit_width(title, w.w - 10) + U" ", w.w - 8, kBold);
    if (w.w >= 6) p.text(w.right() - 4, w.y, U"[x]", 3, kBold);
    for (int i = 0; i < inner_h && top + i < static_cast<int>(lines.size()); ++i)
      p.text(w.x + 2, w.y + 1 + i, lines[top + i], inner_w, kPlain);
    std::u32string keys = U" ↑↓ PgUp PgDn: scroll · Esc or Enter: back ";
    if (display_width(keys) > w.w - 4) keys = U" Esc: back ";
    p.text(w.x + 2, w.bottom() - 1, keys, w.w - 4, kPlain);
    Painter::show_cursor(-1, -1);
    session.flush();

    auto wake = session.wait(calls_fd, std::chrono::milliseconds(-1));
    if (wake == TerminalSession::Wake::signal || wake == TerminalSession::Wake::hangup) return;
    if (wake == TerminalSession::Wake::resized) session.invalidate();
    for (const InputEvent& ev : session.take_events()) {
      switch (ev.key) {
        case Key::Escape: case Key::Enter: return;
        case Key::Char: if (ev.ch == U'q' || ev.ch == U'Q') return; break;
        case Key::Up: --top; break;
        case Key::Down: ++top; break;
        // A page moves one line less than the view shows, so one line of the previous page stays
        // visible.
        case Key::PageUp: top -= inner_h - 1; break;
        case Key::PageDown: top += inner_h - 1; break;
        case Key::Home: top = 0; break;
        // A deliberately oversized value; the clamp turns it into the last page.
        case Key::End: top = 1 << 20; break;
        case Key::Mouse:
          if (ev.mouse.action == MouseAction::WheelUp) top -= 3;
          else if (ev.mouse.action == MouseAction::WheelDown) top += 3;
          else if (ev.mouse.action == MouseAction::Press && ev.mouse.y == w.y &&
                   ev.mouse.x >= w.right() - 4 && ev.mouse.x < w.right() - 1)
            return;
          break;
        default: break;
      }
    }
  }
}

}  // namespace

// Returns when the viewer is closed. A help file that cannot be opened or lacks the topic is not
// reported to the caller: the explanation is shown as the viewer's text, under the file's name as
// title.
void show_help(TerminalSession& session, const std::u16string& help_file, std::int32_t context) {
  auto file = forms::HelpFile::open_kit(help_file);
  std::u32string title = tsv::to_utf32(help_file);
  std::u32string text;
  if (!file) {
    text = tsv::to_utf32(file.error().message);
  } else if (const forms::HelpTopic* t = file->topic(context)) {
    title = tsv::to_utf32(t->title);
    text = tsv::to_utf32(t->text);
  } else {
    text = tsv::to_utf32("The help file " + tsv::to_utf8(tsv::to_utf32(help_file)) + " has no topic " +
                       std::to_string(context) + ".");
  }
  run_text_viewer(session, title, text);
}

// Each pass lays out the box, draws it, waits, and then handles the events against the positions
// just drawn. Handlers only change `current` and `details_open`; the next pass shows the effect.
MessageBoxAnswer run_message_box(TerminalSession& session, const forms::MessageBoxRequest& req) {
  const std::vector<Choice> cs = choices(req.buttons);
  // Bits 8 and 9 hold the default button, counted from 0. The clamp covers a number beyond the
  // set: 2 with Yes/No selects No.
  int current = std::clamp((req.buttons >> 8) & 0x3, 0, static_cast<int>(cs.size()) - 1);
  const bool has_help = !req.help_file.empty();
  const bool has_details = !req.details.empty();
  bool details_open = false;
  const std::u32string title = tsv::to_utf32(req.title);
  const std::u32string prompt = tsv::to_utf32(req.prompt);
  const std::u32string details = tsv::to_utf32(req.details);
  const int calls_fd = forms::pending_calls_fd();

  while (true) {
    forms::serve_pending_calls();
    const int cols = session.cols(), rows = session.rows();

    const bool can_escape = escape_answer(cs) != MessageBoxAnswer::not_shown;
    std::u32string keys = U"Enter: " + cs[current].label;
    if (has_help) keys += U" · F1: help";
    if (has_details) keys += details_open ? U" · D: hide details" : U" · D: details";
    if (can_escape) keys += U" · Esc/[x]: close";
    // Shorter forms of the same keys for a narrow box.
    std::u32string brief = U"Enter";
    if (has_help) brief += U" · F1 help";
    if (has_details) brief += U" · D details";
    std::u32string briefest = has_help ? U"F1 help" : (has_details ? U"D details" : U"Enter");
    std::u32string buttons_line;
    std::vector<std::pair<int, int>> button_cells;  // offset and width in the line
    for (size_t i = 0; i < cs.size(); ++i) {
      if (i) buttons_line += U"  ";
      std::u32string b = U"[ " + cs[i].label + U" ]";
      // The offset is measured after the gap and before the button is appended. For Yes/No the
      // cells are (0, 7) and (9, 6).
      button_cells.emplace_back(display_width(buttons_line), display_width(b));
      buttons_line += b;
    }

    // Width: enough for the prompt on a few lines, the title and the keys,
    // within the screen.
    int want = std::max({display_width(prompt) + 4, display_width(title) + 10,
                         display_width(keys) + 6, display_width(buttons_line) + 4, 24});
    // A prompt 200 cells wide wants 204, is held to 72, and then wraps at a text width of 68.
    const int box_w = std::max(std::min({want, 72, cols}), std::min(cols, 12));
    const int text_w = std::max(box_w - 4, 1);
    std::vector<std::u32string> body = wrap_words(prompt, text_w);
    if (details_open) {
      body.push_back(U"");
      body.push_back(U"Details:");
      for (auto& l : wrap_words(details, text_w)) body.push_back(l);
    }
    // Three lines of body make a box of 8 rows: the body in rows 1 to 3, the buttons in row 6, and
    // the keys on the lower frame in row 7.
    int box_h = static_cast<int>(body.size()) + 5;  // frame, blank, buttons
    if (box_h > rows) {
      // Lines are cut from the end, so open details give way before the prompt, and the button row
      // keeps its place. A terminal of 24 rows keeps 19 lines.
      int keep = std::max(rows - 5, 1);
      body.resize(std::min<size_t>(body.size(), static_cast<size_t>(keep)));
      box_h = std::min(static_cast<int>(body.size()) + 5, rows);
    }
    CellRect w{(cols - box_w) / 2, (rows - box_h) / 2, box_w, box_h};

    Painter::clear_screen();
    Painter p(CellRect{0, 0, cols, rows});
    p.fill(w, U' ', kPlain);
    p.box(w, kPlain);
    CellRect xbox{w.right() - 4, w.y, 3, 1};
    if (w.w >= 8) {
      p.text(xbox.x, xbox.y, U"[x]", 3, kBold);
      p.text(w.x + 2, w.y, U" " + fit_width(title, w.w - 10) + U" ", w.w - 8, kBold);
    }
    for (size_t i = 0; i < body.size(); ++i)
      p.text(w.x + 2, w.y + 1 + static_cast<int>(i), body[i], text_w, kPlain);
    // `by` and `bx` also serve the mouse handling below, so drawing and hit-testing must go on
    // using the same values.
    const int by = w.bottom() - 2;
    const int bx = w.x + std::max(2, (w.w - display_width(buttons_line)) / 2);
    for (size_t i = 0; i < cs.size(); ++i) {
      unsigned a = static_cast<int>(i) == current ? (kReverse | kBold) : kPlain;
      p.text(bx + button_cells[i].first, by, U"[ " + cs[i].label + U" ]", button_cells[i].second,
             a);
    }
    std::u32string shown;
    // Takes the first form that fits between the corners. When none does, `shown` is left holding
    // the briefest, which fit_width then trims.
    for (const std::u32string* k : {&keys, &brief, &briefest}) {
      shown = U" " + *k + U" ";
      if (display_width(shown) <= w.w - 4) break;
    }
    shown = fit_width(shown, w.w - 4);
    p.text(w.x + 2, w.bottom() - 1, shown, w.w - 4, kPlain);
    Painter::show_cursor(-1, -1);
    session.flush();

    auto wake = session.wait(calls_fd, std::chrono::milliseconds(-1));
    if (wake == TerminalSession::Wake::signal || wake == TerminalSession::Wake::hangup) {
      // The box has to answer even when nobody can choose any more: as Escape would, or else with
      // the last button, which is No for Yes/No and Ignore for Abort/Retry/Ignore.
      MessageBoxAnswer a = escape_answer(cs);
      return a == MessageBoxAnswer::not_shown ? cs.back().answer : a;
    }
    if (wake == TerminalSession::Wake::resized) session.invalidate();
    for (const InputEvent& ev : session.take_events()) {
      switch (ev.key) {
        case Key::Enter:
          return cs[current].answer;
        case Key::Escape: {
          MessageBoxAnswer a = escape_answer(cs);
          if (a != MessageBoxAnswer::not_shown) return a;
          break;
        }
        case Key::Tab: case Key::Right:
          current = (current + 1) % static_cast<int>(cs.size());
          break;
        case Key::BackTab: case Key::Left:
          // Adding the size first keeps the left operand of % from going negative: from button 0
          // of 3 this gives 2.
          current = (current + static_cast<int>(cs.size()) - 1) % static_cast<int>(cs.size());
          break;
        case Key::F1:
          // The viewer runs its own loop on the same session and draws over the box, which
          // reappears when the next pass redraws it.
          if (has_help) show_help(session, req.help_file, req.help_context);
          break;
        case Key::Redraw:
          session.invalidate();
          break;
        case Key::Char: {
          if (ev.alt) break;
          // Folds ASCII letters only, which is enough for the labels in choices(), all of which
          // start with a capital.
          char32_t c = ev.ch >= U'a' && ev.ch <= U'z' ? ev.ch - 32 : ev.ch;
          // Tested before the labels, so with details present a label starting with D could not be
          // picked by its letter. No set in choices() has one.
          if (c == U'D' && has_details) {
            details_open = !details_open;
            break;
          }
          if (c == U' ') return cs[current].answer;
          // The first match wins, so the labels within a set need different first letters, as they
          // have now.
          for (const Choice& ch : cs)
            if (!ch.label.empty() && ch.label[0] == c) return ch.answer;
          break;
        }
        case Key::Mouse: {
          const MouseEvent& m = ev.mouse;
          if (m.action != MouseAction::Press || m.button != 0) break;
          if (xbox.contains(m.x, m.y)) {
            // The close control follows the same rule as Escape: in a Yes/No box a click on it
            // does nothing.
            MessageBoxAnswer a = escape_answer(cs);
            if (a != MessageBoxAnswer::not_shown) return a;
            break;
          }
          // The two-cell gaps between buttons belong to neither neighbour, so a click there leaves
          // the box open.
          if (m.y == by)
            for (size_t i = 0; i < cs.size(); ++i)
              if (m.x >= bx + button_cells[i].first &&
                  m.x < bx + button_cells[i].first + button_cells[i].second)
                return cs[i].answer;
          break;
        }
        default:
          break;
      }
    }
  }
}

}  // namespace tsv::term
