// The user's locale for the text of numbers and dates and for upper-casing,
// read from the environment the way POSIX programs do, but applied through
// ICU only: the process's C locale (setlocale) is never consulted or changed.
#include <unicode/uloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tessivar/automation/unknown.h"
#include "value_text.h"

namespace tsv::values {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; the C and POSIX locales -> "en_US".
std::string icu_name_of(std::string_view posix) {
  std::string_view name = posix.substr(0, posix.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US";
  return std::string(name);
}

std::string locale_from_environment(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return icu_name_of(value);
  }
  return "en_US";
}

// The case locale: as above, but the C and POSIX locales (and none) mean
// ICU's root rules, which are the language-neutral ones.
std::string case_locale_from_environment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string_view name = std::string_view(value).substr(0, std::string_view(value).find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return {};
    icu::Locale locale(std::string(name).c_str());
    return locale.isBogus() ? std::string() : std::string(locale.getName());
  }
  return {};
}

// Digits are always the ASCII ones, so that any text the kit writes it can read back.
icu::Locale with_latin_digits(const std::string& name) {
  icu::Locale locale(name.c_str());
  UErrorCode status = U_ZERO_ERROR;
  locale.setKeywordValue("numbers", "latn", status);
  return locale;
}

struct UserLocale {
  std::mutex mutex;
  bool loaded = false;
  std::string numbers;
  std::string dates;
  std::string case_name;
};

UserLocale& user_locale() {
  static UserLocale state;
  return state;
}

// Reads the settings on first use after a start or a reload. REQUIRES: the
// mutex is held.
void load(UserLocale& user) {
  if (user.loaded) return;
  user.numbers = locale_from_environment("LC_NUMERIC");
  user.dates = locale_from_environment("LC_TIME");
  user.case_name = case_locale_from_environment();
  user.loaded = true;
}

TextLocales user_text_locales() {
  UserLocale& user = user_locale();
  std::lock_guard lock(user.mutex);
  load(user);
  return {with_latin_digits(user.numbers), with_latin_digits(user.dates)};
}

// Bumped by reload_user_locale so that every thread's cache notices.
std::atomic<unsigned> generation{0};

TextLocales resolve(LCID lcid) {
  constexpr LCID kInvariant = 0x007F;
  if (lcid == 0 || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT) return user_text_locales();
  if (lcid == kInvariant) return {with_latin_digits("en_US"), with_latin_digits("en_US")};
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
  if (U_FAILURE(status) || !*name) return user_text_locales();
  return {with_latin_digits(name), with_latin_digits(name)};
}

}  // namespace

std::string case_locale_name() {
  UserLocale& user = user_locale();
  std::lock_guard lock(user.mutex);
  load(user);
  return user.case_name;
}

unsigned locale_generation() { return generation.load(std::memory_order_acquire); }

void reload_user_locale() {
  UserLocale& user = user_locale();
  std::lock_guard lock(user.mutex);
  user.loaded = false;
  generation.fetch_add(1, std::memory_order_acq_rel);
}

const TextLocales& text_locales(LCID lcid) {
  struct Entry {
    unsigned generation;
    TextLocales locales;
  };
  // Node-based, so a returned reference survives later insertions.
  thread_local std::unordered_map<LCID, Entry> cache;
  unsigned current = generation.load();
  auto it = cache.find(lcid);
  if (it == cache.end() || it->second.generation != current)
    it = cache.insert_or_assign(lcid, Entry{current, resolve(lcid)}).first;
  return it->second.locales;
}

}  // namespace tsv::values
