// Upper-casing a changing text piece by piece.
#include "tessivar/automation/incremental_upper.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "tessivar/automation/text.h"
#include "value_text.h"

namespace tsv {

namespace {

// How far the upper-casing of a locale looks across characters (ICU's case
// rules: everywhere but in Greek and Lithuanian each character is
// upper-cased by itself).
enum Rule : int { each_character, lithuanian, greek };

Rule rule_of(const std::string& name) {
  const icu::Locale locale(name.c_str());
  const std::string_view language = locale.getLanguage();
  if (language == "el" || language == "ell") return greek;
  if (language == "lt" || language == "lit") return lithuanian;
  return each_character;
}

// Whether no upper-casing rule looks across the end of the character `c`:
// Lithuanian drops a dot above after a soft-dotted letter, looking back over
// other marks (combining classes other than 0 and 230); Greek looks forward
// over marks and case-ignorable characters to the next cased letter, and
// back the same way, so it stops at a character that is neither.
bool piece_may_end_after(char32_t c, Rule rule) {
  // A lone lead surrogate may yet pair with what comes next.
  if (U16_IS_LEAD(c)) return false;
  switch (rule) {
    case each_character: return true;
    case lithuanian: {
      const std::uint8_t combining = u_getCombiningClass(static_cast<UChar32>(c));
      return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_SOFT_DOTTED) && (combining == 0 || combining == 230);
    }
    case greek:
      return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED) &&
             !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
  }
  return false;
}

// Pieces end at least this many code units apart (the last one aside), so
// that a change near the end redoes little and the marks stay few.
constexpr std::size_t kPiece = 64;

}  // namespace

const std::u16string& IncrementalUpperCase::update(std::u16string_view text, std::size_t unchanged) {
  if (const unsigned generation = values::locale_generation(); generation != generation_) {
    generation_ = generation;
    rule_ = rule_of(values::case_locale_name());
    unchanged = 0;
  }
  unchanged = std::min({unchanged, text.size(), length_});
  while (marks_.size() > 1 && marks_.back().text > unchanged) marks_.pop_back();
  upper_.resize(marks_.back().upper);

  std::size_t start = marks_.back().text;
  for (std::size_t i = start; i < text.size();) {
    char32_t c;
    U16_NEXT(text.data(), i, text.size(), c);
    const bool may_end = piece_may_end_after(c, static_cast<Rule>(rule_));
    if (i < text.size() && !(may_end && i - start >= kPiece)) continue;
    upper_ += upper_case(text.substr(start, i - start));
    start = i;
    if (!may_end) continue;
    // Marks stay at least kPiece apart: a newer one close to the one before
    // replaces it.
    const Mark mark{i, upper_.size()};
    if (marks_.size() > 1 && mark.text - marks_[marks_.size() - 2].text < kPiece)
      marks_.back() = mark;
    else
      marks_.push_back(mark);
  }
  length_ = text.size();
  return upper_;
}

}  // namespace tsv
