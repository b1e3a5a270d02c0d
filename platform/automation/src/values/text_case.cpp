// Upper-casing by the user's locale, with a shortcut for ASCII text.
#include <unicode/ustring.h>

#include "tessivar/automation/text.h"
#include "value_text.h"

namespace tsv {

namespace {

bool is_ascii(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

// ICU's upper-casing in `locale`; the text unchanged when ICU fails.
void icu_upper(std::u16string_view text, const char* locale, std::u16string& out) {
  // Most texts keep their length; a longer result ("ß" to "SS") is redone
  // with the size ICU asks for.
  out.resize(text.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), locale, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return;
  }
  out.assign(text);
}

// The case locale as this thread last saw it: the settings are read once for
// the process, and each thread copies them when a reload made its copy stale.
struct CaseLocale {
  unsigned generation = ~0u;
  std::string name;
  bool ascii_plain = true;
};

const CaseLocale& case_locale() {
  thread_local CaseLocale cached;
  const unsigned current = values::locale_generation();
  if (cached.generation != current) {
    cached.name = values::case_locale_name();
    std::u16string letters;
    icu_upper(u"abcdefghijklmnopqrstuvwxyz", cached.name.c_str(), letters);
    cached.ascii_plain = letters == u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    cached.generation = current;
  }
  return cached;
}

}  // namespace

void upper_case(std::u16string_view text, std::u16string& out) {
  const CaseLocale& locale = case_locale();
  if (locale.ascii_plain && is_ascii(text)) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      out[i] = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    }
    return;
  }
  icu_upper(text, locale.name.c_str(), out);
}

std::u16string upper_case(std::u16string_view text) {
  std::u16string out;
  upper_case(text, out);
  return out;
}

bool ascii_upper_case_is_plain() { return case_locale().ascii_plain; }

std::string case_locale_name() { return case_locale().name; }

void reload_user_locale() { values::reload_user_locale(); }

}  // namespace tsv
