// Typing to select in a list: the prefix typed so far and caseless prefix tests.
#include "tessivar/forms/list_typing.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "tessivar/automation/text.h"

namespace tsv::forms {

bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix) {
  return starts_with_ignoring_case(text, prefix, tsv::upper_case(prefix));
}

bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix,
                               std::u16string_view upper_prefix) {
  // The rows of a search are upper-cased by the user's locale: the typed text
  // upper-cased the same way finds them whatever the locale's own letters
  // (Turkish i is İ there, ß is SS).
  if (text.substr(0, upper_prefix.size()) == upper_prefix) return true;

  const auto text_length = static_cast<std::int32_t>(text.size());
  const auto prefix_length = static_cast<std::int32_t>(prefix.size());
  std::int32_t t = 0, p = 0;
  while (p < prefix_length) {
    if (t >= text_length) return false;
    UChar32 a = 0, b = 0;
    U16_NEXT(text.data(), t, text_length, a);
    U16_NEXT(prefix.data(), p, prefix_length, b);
    if (a != b && u_foldCase(a, U_FOLD_CASE_DEFAULT) != u_foldCase(b, U_FOLD_CASE_DEFAULT)) return false;
  }
  return true;
}

ListTyping::Lookup ListTyping::key(std::u16string_view typed, Clock::time_point now, std::int32_t current,
                                   Place place, std::chrono::milliseconds pause) {
  if (!started_ || now - last_ > pause) typed_.clear();
  started_ = true;
  last_ = now;
  typed_.append(typed);
  Lookup at{typed_, current < 0 ? 0 : current};
  if (!typed_.empty() && typed_.find_first_not_of(typed_.front()) == std::u16string::npos) {
    // The same character again (or only once): the rows that begin with it,
    // in turn, starting after the one the keyboard is on.
    at.prefix = typed_.substr(0, 1);
    if (place == Place::on_row && current >= 0) at.from = current + 1;
  }
  return at;
}

}  // namespace tsv::forms
