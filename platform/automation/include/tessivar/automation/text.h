// The runtime's text toolkit, used by every layer of the kit: conversion
// between UTF-8, UTF-16 and UTF-32, and the functions that hang on the
// user's locale: upper-casing.
//
// The list a search shows and the comparison that finds the picked record
// both upper-case through here, so the two agree for every value in every
// locale (Turkish and Azerbaijani i, German sharp s, Greek accents and final
// sigma, ligatures, Cherokee, titlecase digraphs).
//
// The user's case locale is LC_ALL, then LC_CTYPE, then LANG ("C", "POSIX"
// and none mean the root rules), read from the environment once; a process
// that changes those settings calls reload_user_locale().
//
// Thread-safe: every function may be called on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tsv {

// Conversions between the Unicode encodings, through ICU. Malformed input
// never fails: each ill-formed sequence (ICU's maximal subparts) or unpaired
// surrogate becomes U+FFFD. Code points above U+10FFFF and surrogates in
// UTF-32 become U+FFFD too.
std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view text);
std::u32string to_utf32(std::u16string_view text);
std::u32string to_utf32(std::string_view utf8);
std::u16string to_utf16(std::u32string_view text);
std::string to_utf8(std::u32string_view text);

// Upper-cases `text` by the rules of the user's locale (ICU full case
// mapping: the result may be longer, "ß" gives "SS"). ASCII text is mapped
// in place when the locale maps ASCII letters to ASCII capitals, which all
// but the Turkic ones do.
std::u16string upper_case(std::u16string_view text);
// The same into `out`, reusing its storage. `out` must not view `text`.
void upper_case(std::u16string_view text, std::u16string& out);

// True when the user's locale upper-cases the ASCII letters a to z to A to Z
// and leaves every other ASCII character as it is, so that a caller may map
// ASCII text itself (false for Turkish and Azerbaijani, whose i is İ).
bool ascii_upper_case_is_plain();

// The ICU name of the locale upper_case() follows, empty for the root rules.
// Code that must predict upper_case() (which texts a database may hold that
// upper-case to a given one) maps characters in this locale.
std::string case_locale_name();

// Re-reads every locale setting of the user (case, numbers, dates) from the
// environment. Programs that change LC_ALL, LC_CTYPE, LC_NUMERIC, LC_TIME or
// LANG while they run call it; nothing else needs it.
void reload_user_locale();

}  // namespace tsv
