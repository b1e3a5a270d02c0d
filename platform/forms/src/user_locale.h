// The user's collation locale as ICU names it, taken from the POSIX settings,
// and its collator. Internal to the runtime. (Upper-casing takes its locale
// from the object model runtime, tsv::upper_case.)
#pragma once

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace tsv::forms::detail {

// LC_ALL, then LC_COLLATE, then LANG; "C" and "POSIX" give the root locale.
// Per thread, valid until the thread's next call.
const icu::Locale& collation_locale();

// A collator for the current collation locale, one per thread (ICU collators
// are cheap to clone and are used here by one thread at a time). Never null:
// falls back to the root collator.
icu::Collator& thread_collator();
// A new collator for the current collation locale, for a worker thread.
std::unique_ptr<icu::Collator> new_collator();

}  // namespace tsv::forms::detail
