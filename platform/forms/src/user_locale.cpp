// The user's locale from the POSIX environment, and per-thread collators.
#include "user_locale.h"

#include <cstdlib>
#include <string>

namespace tsv::forms::detail {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and empty -> root.
icu::Locale parse_posix(const char* value) {
  if (value == nullptr) return icu::Locale::getRoot();
  std::string id(value);
  if (auto cut = id.find_first_of(".@"); cut != std::string::npos) id.erase(cut);
  if (id.empty() || id == "C" || id == "POSIX") return icu::Locale::getRoot();
  icu::Locale locale(id.c_str());
  if (locale.isBogus()) return icu::Locale::getRoot();
  return locale;
}

// The locale of one category, rebuilt only when its setting changes (every
// sort asks for it).
struct CachedLocale {
  std::string setting;
  bool valid = false;
  icu::Locale locale;
};

const icu::Locale& locale_from(CachedLocale& cache, const char* first, const char* second) {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", first, second}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  const char* key = value ? value : "";
  if (!cache.valid || cache.setting != key) {
    cache.locale = parse_posix(value);
    cache.setting = key;
    cache.valid = true;
  }
  return cache.locale;
}

}  // namespace

const icu::Locale& collation_locale() {
  thread_local CachedLocale cache;
  return locale_from(cache, "LC_COLLATE", "LANG");
}

std::unique_ptr<icu::Collator> new_collator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collation_locale(), status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  return collator;
}

icu::Collator& thread_collator() {
  // Rebuilt when the collation locale changes, so a process that changes its
  // environment (tests do) sorts by the new one.
  thread_local std::unique_ptr<icu::Collator> collator;
  thread_local std::string locale_name;
  std::string current = collation_locale().getName();
  if (!collator || current != locale_name) {
    collator = new_collator();
    locale_name = current;
  }
  return *collator;
}

}  // namespace tsv::forms::detail
