// Qt key events in the terms the forms runtime reports them: the character
// code of a KeyPress and the virtual key code and shift state of a KeyUp.
#pragma once

#include <QKeyEvent>
#include <cstdint>
#include <optional>

namespace tsv::forms::qt {

// The character code a key press types (13 for Enter, 27 for Escape, 8 for
// Backspace), or nullopt for keys that type nothing (arrows, Shift, F1).
std::optional<std::int16_t> key_ascii(const QKeyEvent& event);

// The virtual key code of a key: letters and digits as their upper-case
// ASCII codes, 8 Backspace, 9 Tab, 13 Enter, 16-18 Shift, Ctrl, Alt,
// 27 Escape, 32 Space, 33-40 paging and arrows, 45-46 Insert and Delete,
// 96-105 keypad digits, 112-123 F1-F12; 0 for anything else.
std::int16_t virtual_key(const QKeyEvent& event);

// The shift state: bit 1 Shift, bit 2 Ctrl, bit 4 Alt.
std::int16_t shift_state(Qt::KeyboardModifiers modifiers);

}  // namespace tsv::forms::qt
