// Terminal input decoding.
#include "input_decoder.h"

#include <cstdlib>

#include "text_cells.h"

namespace tsv::term {

namespace {

InputEvent key(Key k) {
  InputEvent ev;
  ev.key = k;
  return ev;
}

// Modifier parameter of xterm sequences: 1 + (shift 1, alt 2, ctrl 4).
void apply_modifiers(InputEvent& ev, int mod) {
  // An empty modifier field arrives from split_params as 0 and a plain key as 1, so both leave the
  // event unmodified. A 6 gives bits 5, which is shift plus ctrl.
  if (mod <= 1) return;
  int bits = mod - 1;
  ev.shift = bits & 1;
  ev.alt = bits & 2;
  ev.ctrl = bits & 4;
}

// Numbers outside the table, such as 16 and 22 in the gaps of the function-key run, become
// Key::Unknown, so the sequence is still consumed and not typed as text.
Key tilde_key(int n) {
  switch (n) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Insert;
    case 3: return Key::Delete;
    case 4: case 8: return Key::End;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    case 11: return Key::F1;
    case 12: return Key::F2;
    case 13: return Key::F3;
    case 14: return Key::F4;
    case 15: return Key::F5;
    case 17: return Key::F6;
    case 18: return Key::F7;
    case 19: return Key::F8;
    case 20: return Key::F9;
    case 21: return Key::F10;
    case 23: return Key::F11;
    case 24: return Key::F12;
    default: return Key::Unknown;
  }
}

// Shared by the CSI and SS3 branches of parse_escape, so a letter added here takes effect in both.
Key final_key(char f) {
  switch (f) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    case 'Z': return Key::BackTab;
    default: return Key::Unknown;
  }
}

// The result has at least one element, so callers may read params[0] unchecked. An empty field
// counts as 0: "" gives {0}, ";5" gives {0, 5}. Characters such as '?' are skipped.
std::vector<int> split_params(std::string_view p) {
  std::vector<int> out;
  int cur = 0;
  bool any = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      // Digits past this bound are dropped, which keeps the value at 999999 or below and the int
      // from overflowing.
      if (cur < 100000) cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      out.push_back(any ? cur : 0);
      cur = 0;
      any = false;
    }
  }
  out.push_back(any ? cur : 0);
  return out;
}

// Takes a code whose offset is already removed and cells counted from 0. Code 20 is 16 + 4: the
// left button with ctrl and shift.
InputEvent mouse_from_code(int code, int x, int y, bool release) {
  InputEvent ev;
  ev.key = Key::Mouse;
  ev.shift = code & 4;
  ev.alt = code & 8;
  ev.ctrl = code & 16;
  ev.mouse.x = x;
  ev.mouse.y = y;
  int base = code & ~(4 | 8 | 16);
  // The wheel bit is tested first because wheel codes reuse the low bits for direction: 64 is up,
  // 65 is down. The button number then stays 0.
  if (base & 64) {
    ev.mouse.action = (base & 1) ? MouseAction::WheelDown : MouseAction::WheelUp;
  } else if (base & 32) {
    ev.mouse.action = MouseAction::Move;
    ev.mouse.button = base & 3;
  } else {
    ev.mouse.button = base & 3;
    ev.mouse.action = release ? MouseAction::Release : MouseAction::Press;
  }
  return ev;
}

// Continuation bytes and bytes from 0xF8 up also return 1; parse_one, which asks only for bytes
// from 0x80 up, reads that 1 as "not a lead byte".
size_t utf8_length(unsigned char b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

// Sets `used` only together with Done. On NeedMore the caller keeps the bytes and parses again
// from the Escape once more have arrived, so no state is carried between attempts.
InputDecoder::Parse InputDecoder::parse_escape(std::string_view d, size_t& used,
                                                InputEvent& ev) const {
  // d[0] is ESC.
  if (d.size() < 2) return Parse::NeedMore;
  const char intro = d[1];
  if (intro == '[') {
    if (d.size() < 3) return Parse::NeedMore;
    // X10 mouse: ESC [ M b x y, three raw bytes offset by 32.
    if (d[2] == 'M') {
      if (d.size() < 6) return Parse::NeedMore;
      // The button byte is offset by 32, the coordinates by one more because they count from 1: a
      // '!' (33) is column 0.
      int b = static_cast<unsigned char>(d[3]) - 32;
      int x = static_cast<unsigned char>(d[4]) - 33;
      int y = static_cast<unsigned char>(d[5]) - 33;
      // X10 reports a release as button bits 3 without saying which button. Wheel codes are
      // excluded, and clearing the two bits leaves the modifiers intact and the button 0.
      bool release = (b & 3) == 3 && !(b & 64);
      ev = mouse_from_code(release ? (b & ~3) : b, x, y, release);
      used = 6;
      return Parse::Done;
    }
    size_t i = 2;
    bool sgr = false;
    if (d[i] == '<') { sgr = true; ++i; }
    // Linux console function keys: ESC [ [ A .. E.
    if (d[i] == '[') {
      if (d.size() < i + 2) return Parse::NeedMore;
      char f = d[i + 1];
      used = i + 2;
      // Relies on F1 to F5 standing next to each other in Key: 'C' is F1 + 2, so F3.
      ev = key(f >= 'A' && f <= 'E' ? static_cast<Key>(static_cast<int>(Key::F1) + (f - 'A'))
                                    : Key::Unknown);
      return Parse::Done;
    }
    size_t p0 = i;
    while (i < d.size() && ((d[i] >= '0' && d[i] <= '9') || d[i] == ';' || d[i] == ':' ||
                            d[i] == '?' || d[i] == '>' || d[i] == '=')) {
      ++i;
      // Bounds how long a run of parameter bytes can hold input back: the 33rd makes the sequence
      // Invalid, and feed() then takes the Escape as a key.
      if (i - p0 > 32) return Parse::Invalid;
    }
    if (i >= d.size()) return Parse::NeedMore;
    const char fin = d[i];
    if (static_cast<unsigned char>(fin) < 0x40 || static_cast<unsigned char>(fin) > 0x7E)
      return Parse::Invalid;
    used = i + 1;
    std::vector<int> params = split_params(d.substr(p0, i - p0));
    if (sgr) {
      // The sequence is complete but malformed, so it is swallowed as one Unknown instead of
      // spilling its digits into the input as typed characters.
      if ((fin != 'M' && fin != 'm') || params.size() < 3) {
        ev = key(Key::Unknown);
        return Parse::Done;
      }
      // SGR coordinates count from 1: "0;10;5" ending in 'M' is a left press at column 9, row 4.
      // The same ending in 'm' is the release.
      ev = mouse_from_code(params[0], params[1] - 1, params[2] - 1, fin == 'm');
      return Parse::Done;
    }
    if (fin == '~') {
      ev = key(tilde_key(params[0]));
      if (params.size() > 1) apply_modifiers(ev, params[1]);
      return Parse::Done;
    }
    // The first parameter is not used here; "1;2A" is Up with shift, taken from the second.
    ev = key(final_key(fin));
    if (params.size() > 1) apply_modifiers(ev, params[1]);
    return Parse::Done;
  }
  if (intro == 'O') {
    if (d.size() < 3) return Parse::NeedMore;
    size_t i = 2;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9') ++i;
    if (i >= d.size()) return Parse::NeedMore;
    used = i + 1;
    char f = d[i];
    if (f == 'M') ev = key(Key::Enter);  // keypad Enter in application mode
    else ev = key(final_key(f));
    return Parse::Done;
  }
  if (intro == '\x1b') {
    // Two Escapes: the first is a key on its own.
    used = 1;
    // Only one byte is consumed, so the second Escape can still open a sequence: ESC ESC [ A
    // yields Escape, then Up.
    ev = key(Key::Escape);
    return Parse::Done;
  }
  // Alt plus a key: Escape followed by that key's own bytes.
  size_t inner = 0;
  InputEvent k;
  // The remainder does not start with Escape, so this recursion goes one level deep. NeedMore
  // passes through, which lets Alt plus a UTF-8 character wait for its last bytes.
  Parse r = parse_one(d.substr(1), inner, k);
  if (r != Parse::Done) return r;
  used = 1 + inner;
  ev = k;
  ev.alt = true;
  return Parse::Done;
}

InputDecoder::Parse InputDecoder::parse_one(std::string_view d, size_t& used,
                                             InputEvent& ev) const {
  // `d` must not be empty; feed() calls only while bytes remain, and parse_escape passes at least
  // one.
  unsigned char b = static_cast<unsigned char>(d[0]);
  if (b == 0x1b) return parse_escape(d, used, ev);
  used = 1;
  switch (b) {
    case '\r': case '\n': ev = key(Key::Enter); return Parse::Done;
    case '\t': ev = key(Key::Tab); return Parse::Done;
    case 0x7f: case 0x08: ev = key(Key::Backspace); return Parse::Done;
    case 0x0c: ev = key(Key::Redraw); return Parse::Done;
    default: break;
  }
  if (b < 0x20) {
    // Control bytes are reported by their letter, 0x01 as ctrl with 'A', but not as Key::Char, so
    // code that inserts characters does not take them as text.
    ev = key(Key::Unknown);
    ev.ctrl = true;
    ev.ch = b + 0x40;
    return Parse::Done;
  }
  if (b < 0x80) {
    ev = key(Key::Char);
    ev.ch = b;
    return Parse::Done;
  }
  size_t n = utf8_length(b);
  if (n == 1) {
    ev = key(Key::Char);
    ev.ch = 0xFFFD;
    return Parse::Done;
  }
  // A sequence cut by the read boundary waits for its remaining bytes.
  for (size_t k = 1; k < n; ++k) {
    if (k >= d.size()) return Parse::NeedMore;
    // `used` is still 1 here, so only the lead byte is replaced and the offending byte is decoded
    // afresh: C3 41 gives U+FFFD, then 'A'.
    if ((static_cast<unsigned char>(d[k]) & 0xC0) != 0x80) {
      ev = key(Key::Char);
      ev.ch = 0xFFFD;
      return Parse::Done;
    }
  }
  std::u32string cps = tsv::to_utf32(d.substr(0, n));
  ev = key(Key::Char);
  ev.ch = cps.empty() ? 0xFFFD : cps[0];
  used = n;
  return Parse::Done;
}

// Every pass that does not break advances `pos` by at least one byte, so the loop ends. The view
// into buffer_ stays valid because the buffer is changed only before and after the loop.
std::vector<InputEvent> InputDecoder::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<InputEvent> out;
  size_t pos = 0;
  while (pos < buffer_.size()) {
    std::string_view rest(buffer_.data() + pos, buffer_.size() - pos);
    size_t used = 0;
    InputEvent ev;
    Parse r = parse_one(rest, used, ev);
    if (r == Parse::NeedMore) break;
    if (r == Parse::Invalid) {
      // Not a sequence after all: the Escape stands alone, the rest is typed.
      out.push_back(key(Key::Escape));
      pos += 1;
      continue;
    }
    out.push_back(ev);
    pos += used;
  }
  buffer_.erase(0, pos);
  return out;
}

// Each round takes one byte off the front and feeds the rest, which may be held back again, so
// rounds repeat until nothing is left. ESC [ 1 becomes Escape, '[' and '1'.
std::vector<InputEvent> InputDecoder::flush() {
  std::vector<InputEvent> out;
  while (!buffer_.empty()) {
    if (buffer_[0] == '\x1b') {
      // Whatever followed the Escape is decoded on its own.
      out.push_back(key(Key::Escape));
      buffer_.erase(0, 1);
      std::string rest;
      // feed() appends to buffer_, so it has to be emptied first or the remaining bytes would be
      // decoded twice.
      rest.swap(buffer_);
      for (InputEvent& ev : feed(rest)) out.push_back(ev);
      continue;
    }
    // An incomplete UTF-8 sequence that will never be completed.
    InputEvent ev = key(Key::Char);
    ev.ch = 0xFFFD;
    out.push_back(ev);
    buffer_.erase(0, 1);
    std::string rest;
    rest.swap(buffer_);
    for (InputEvent& e : feed(rest)) out.push_back(e);
  }
  return out;
}

std::string describe(const InputEvent& ev) {
  // Indexed by the value of Key, so the names must keep the order of that enum. The same holds for
  // `acts` and MouseAction below.
  static const char* const names[] = {
      "None", "Char", "Enter", "Tab", "BackTab", "Backspace", "Delete", "Insert",
      "Escape", "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Redraw", "Mouse", "Unknown"};
  std::string s;
  if (ev.ctrl) s += "C-";
  if (ev.alt) s += "M-";
  if (ev.shift) s += "S-";
  if (ev.key == Key::Char) {
    s += "'" + tsv::to_utf8(std::u32string(1, ev.ch)) + "'";
  } else if (ev.key == Key::Mouse) {
    static const char* const acts[] = {"press", "release", "wheelup", "wheeldown", "move"};
    s += "mouse:";
    s += acts[static_cast<int>(ev.mouse.action)];
    s += ":" + std::to_string(ev.mouse.button) + "@" + std::to_string(ev.mouse.x) + "," +
         std::to_string(ev.mouse.y);
  } else {
    s += names[static_cast<int>(ev.key)];
  }
  return s;
}

}  // namespace tsv::term
