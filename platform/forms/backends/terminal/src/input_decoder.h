// Turns the bytes a terminal sends into key and mouse events: UTF-8 text,
// control keys, the CSI and SS3 sequences of xterm-like terminals (cursor and
// editing keys, function keys, Shift-Tab) and SGR and X10 mouse reports.
// A lone Escape cannot be told from the start of a sequence until more bytes
// arrive or a short pause passes; the caller reports that pause by calling
// flush(). Single-threaded; one decoder per terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv::term {

enum class Key {
  None,
  Char,  // a printable character, in InputEvent::ch
  Enter,
  Tab,
  BackTab,
  Backspace,
  Delete,
  Insert,
  Escape,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Redraw,  // Ctrl-L
  Mouse,
  Unknown,  // a sequence that was recognised as one but means nothing here
};

enum class MouseAction { Press, Release, WheelUp, WheelDown, Move };

struct MouseEvent {
  MouseAction action = MouseAction::Press;
  int button = 0;  // 0 left, 1 middle, 2 right
  int x = 0;       // cell column, from 0
  int y = 0;       // cell row, from 0
};

struct InputEvent {
  Key key = Key::None;
  char32_t ch = 0;     // for Key::Char
  bool alt = false;    // Escape came before the key
  bool shift = false;
  bool ctrl = false;
  MouseEvent mouse;    // for Key::Mouse
};

class InputDecoder {
 public:
  // Appends the bytes and returns every event that is complete.
  std::vector<InputEvent> feed(std::string_view bytes);

  // True when bytes are held back that may still become a sequence.
  bool pending() const { return !buffer_.empty(); }

  // The pause after a partial sequence is over: what is held back is taken
  // as typed (a lone Escape becomes the Escape key).
  std::vector<InputEvent> flush();

 private:
  enum class Parse { Done, NeedMore, Invalid };
  Parse parse_one(std::string_view data, size_t& used, InputEvent& ev) const;
  Parse parse_escape(std::string_view data, size_t& used, InputEvent& ev) const;

  std::string buffer_;
};

// The text form of a key, for transcripts and test failure messages.
std::string describe(const InputEvent& ev);

}  // namespace tsv::term
