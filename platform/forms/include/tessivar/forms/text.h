// The text functions the dialogs and the engine use, with exact rules that
// hosts may rely on. Texts are UTF-16; lengths, cuts and positions
// count UTF-16 code units. A Null-able text is std::optional<std::u16string>.
//
// Thread-safe: every function may be called on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessivar/automation/text.h"  // the UTF conversions

namespace tsv::forms {

// Upper-cases by the rules of the user's locale (LC_ALL, LC_CTYPE, LANG, read
// once; see tsv::upper_case), through ICU; the result may be longer than the
// input ("ß" gives "SS"). The find compares by the same upper-casing.
std::u16string upper_case(std::u16string_view text);
// Null stays Null.
std::optional<std::u16string> upper_case(const std::optional<std::u16string>& text);

// Length in characters (code units).
std::int32_t text_length(std::u16string_view text);

// The first n characters; the whole text when it is shorter. n < 0 counts as 0.
std::u16string first_chars(std::u16string_view text, std::int32_t n);

// Removes trailing spaces (character 32 only; tabs and other blanks stay).
std::u16string trim_trailing_spaces(std::u16string_view text);

// n spaces; none for n <= 0.
std::u16string spaces(std::int32_t n);

// Position, counted from 1, of the first occurrence of `sought` in `searched`,
// exact code unit by code unit: 0 when absent or when `searched` is empty, 1
// when `sought` alone is empty.
std::int32_t position_of(std::u16string_view searched, std::u16string_view sought);

// Display columns: how wide a text stands on a fixed-pitch screen. East Asian
// wide and full-width characters take two columns; combining marks, other
// format and zero-width characters and the vowels and finals of conjoining
// Hangul take none; everything else (controls, which the backends draw as a
// visible replacement, included) one. A letter written with its accent as
// two characters is therefore as wide as the precomposed letter, so a text
// measures as its NFC form does. The same on every thread and in every locale.
std::int32_t display_width(std::u16string_view text);

// The number of code units of the longest beginning of `text` at most
// `columns` display columns wide. It never parts a character from the
// zero-width marks that follow it; a wide character that would straddle
// the limit is left out. 0 for columns <= 0.
std::size_t display_prefix(std::u16string_view text, std::int32_t columns);

// `text` followed by spaces up to `columns` display columns; unchanged when
// it is that wide or wider.
std::u16string pad_to_display_width(std::u16string_view text, std::int32_t columns);

// A text as a filter compares it, letter case and accents aside: case folded
// (full folding: "ß" gives "ss"), then decomposed (NFD) with its combining
// marks dropped, so "Émile", "EMILE" and "e\u0301mile" all give "emile".
std::u16string fold_case_and_marks(std::u16string_view text);
// The same appended to `out`.
void append_fold_case_and_marks(std::u16string_view text, std::u16string& out);
// The same with every run of white space (as ICU has it) closed up to one
// space, as a filter keeps the texts it searches.
void append_fold_closing_spaces(std::u16string_view text, std::u16string& out);

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped, everything else as it stands. The transcript and the
// tessivar command's --json output both write their texts with it.
std::string json_string(std::string_view utf8);

}  // namespace tsv::forms
