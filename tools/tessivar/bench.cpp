// tessivar bench: the kit's searches over 10,000 to 1,000,000 SQLite rows,
// side by side with the bare minimum of the same work, a type-ahead key
// beside a linear scan, a key of the filter mode beside a single-threaded
// scan, the Qt dialog's opening, and fzf's filter over the same names; one
// table (or JSON) of medians, ratios and peak memory.
//
// Every repetition of every case runs in a process of its own (this command,
// started again with the hidden --measure option), so its peak resident
// memory is its own and nothing it leaves behind disturbs the next one.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "bench_qt/bench_qt.h"
#include "command.h"
#include "engine_client.h"
#include "kit_paths.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/data.h"
#include "tessivar/engine/tessivar.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/scripted.h"
#include "tessivar/forms/text.h"

extern char** environ;

namespace {

using namespace tsv::tool;
using namespace tsv::tool::bench;
using Clock = std::chrono::steady_clock;

// The small table whose figures are taken as what does not grow with the rows.
constexpr long kTareRows = 2000;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Options {
  std::vector<long> sizes;
  bool quick = false;
  bool json = false;
  bool no_qt = false;
  int repetitions = 0;  // 0: 5, or 3 with --quick
  int prefixes = 0;     // 0: 1,000, or 200 with --quick
  std::string cache;
  std::string engine = kit_library(TESSIVAR_BENCH_ENGINE_FILE);
  std::string data = kit_library(TESSIVAR_BENCH_DATA_FILE);
  std::string qt_module = kit_library(TESSIVAR_BENCH_QT_FILE);
  std::string fzf;
  // The measuring process.
  std::string measure;
  long rows = 0;
};

// --- The measuring process ---

long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Resident memory after handing freed heap pages back, so that what is left
// is what is held; returns the figure and adds the time it took to `spent`.
long held_rss_kib(Clock::duration& spent) {
  const auto t0 = Clock::now();
  malloc_trim(0);
  const long kib = current_rss_kib();
  spent += Clock::now() - t0;
  return kib;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The locale the forms runtime takes for a category: LC_ALL, the category,
// then LANG; "C", "POSIX" and nothing mean the root locale.
icu::Locale posix_locale(const char* category) {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  if (value == nullptr) return icu::Locale::getRoot();
  std::string id(value);
  if (auto cut = id.find_first_of(".@"); cut != std::string::npos) id.erase(cut);
  if (id.empty() || id == "C" || id == "POSIX") return icu::Locale::getRoot();
  icu::Locale locale(id.c_str());
  return locale.isBogus() ? icu::Locale::getRoot() : locale;
}

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  explicit Sqlite(const std::string& path, const char* sql) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(path + ": " + sqlite3_errmsg(db));
  }
  ~Sqlite() {
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
};

enum class RowKind { one, keyword, two };

// The bare minimum, single-threaded: step the rows with the SQLite C API,
// upper-case with ICU, build collation keys, sort.
Figures baseline(const Dataset& d, RowKind kind) {
  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  const auto t0 = Clock::now();
  const icu::Locale ctype = posix_locale("LC_CTYPE");
  const char* case_locale = ctype.getName();
  Sqlite q(d.path, "SELECT Name, City FROM People");
  std::vector<std::u16string> rows;
  std::u16string upper;
  auto to_upper = [&](const void* text, int bytes) {
    const auto* src = static_cast<const UChar*>(text);
    const int32_t len = bytes / 2;
    upper.resize(static_cast<std::size_t>(len) + 8);
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), src, len, case_locale, &e);
    if (n > static_cast<int32_t>(upper.size())) {
      upper.resize(static_cast<std::size_t>(n));
      e = U_ZERO_ERROR;
      u_strToUpper(upper.data(), n, src, len, case_locale, &e);
    }
    upper.resize(static_cast<std::size_t>(n));
  };
  const std::u16string keyword = tsv::forms::upper_case(std::u16string_view(tsv::forms::utf8_to_utf16(d.keyword)));
  while (sqlite3_step(q.st) == SQLITE_ROW) {
    if (sqlite3_column_type(q.st, 0) == SQLITE_NULL) continue;
    to_upper(sqlite3_column_text16(q.st, 0), sqlite3_column_bytes16(q.st, 0));
    if (kind == RowKind::keyword && upper.find(keyword) == std::u16string::npos) continue;
    if (kind != RowKind::two) {
      rows.push_back(upper);
      continue;
    }
    std::u16string row = upper;
    // Padded to 40 display columns, as the engine pads.
    if (const int w = tsv::forms::display_width(row); w < 40) row.append(static_cast<std::size_t>(40 - w), u' ');
    row += u"   ";
    if (sqlite3_column_type(q.st, 1) == SQLITE_NULL) {
      row += u"    ";
    } else {
      to_upper(sqlite3_column_text16(q.st, 1), sqlite3_column_bytes16(q.st, 1));
      row += upper;
    }
    rows.push_back(std::move(row));
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(posix_locale("LC_COLLATE"), status));
  if (U_FAILURE(status)) throw std::runtime_error("no collator");
  std::vector<std::uint8_t> keys;
  std::vector<std::size_t> key_at(rows.size());
  std::vector<std::uint8_t> key(256);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto len = static_cast<int32_t>(rows[i].size());
    int32_t n = collator->getSortKey(rows[i].data(), len, key.data(), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(n));
      n = collator->getSortKey(rows[i].data(), len, key.data(), n);
    }
    key_at[i] = keys.size();
    keys.insert(keys.end(), key.begin(), key.begin() + n);
  }
  std::vector<std::uint32_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0u);
  const char* base = reinterpret_cast<const char*>(keys.data());
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = std::strcmp(base + key_at[a], base + key_at[b]);
    return c != 0 ? c < 0 : a < b;  // equal rows keep their order, as the list keeps them
  });
  f["ms"] = ms_between(t0, Clock::now());
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  double text = 0;
  for (const auto& r : rows) text += static_cast<double>(r.size()) * 2;
  f["listed"] = static_cast<double>(rows.size());
  f["text_bytes"] = text;
  return f;
}

tsv::ComPtr<_Tessivar> create_engine() {
  tsv::ComPtr<_Tessivar> engine;
  HRESULT hr = CoCreateInstance(tsv::engine::CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER, tsv::engine::IID__Tessivar,
                                engine.put_void());
  if (FAILED(hr)) throw std::runtime_error("cannot create the engine: " + tsv::to_utf8(tsv::error_description(hr)));
  return engine;
}

tsv::ComPtr<IRowSource> open_people(const Dataset& d) {
  auto source = tsv::data::open_data_source("sqlite:" + d.path, "People");
  if (!source.ok()) throw std::runtime_error(source.error().description);
  return source.value();
}

// One search as a host makes it: open the data source, create the engine,
// search with a scripted pick of the middle row. "ready" is the moment the
// dialog's modal loop first serves queued calls, which the scripted user does
// once the dialog is up and before its first step.
Figures engine_search(const Dataset& d, const std::string& method) {
  setenv("TESSIVAR_UI", "scripted", 1);
  unsetenv("TESSIVAR_UI_LOG");
  unsetenv("TESSIVAR_UI_SCRIPT");
  const bool keyword = method == "SearchKeywordOne";
  const long listed = keyword ? d.keyword_rows : d.names;
  // The transcript, read back below to see that the pick happened.
  tsv::forms::scripted::keep_transcript(true);
  const tsv::forms::Status pushed = tsv::forms::scripted::push("select " + std::to_string(listed / 2) + ";enter");
  if (!pushed) throw std::runtime_error(pushed.message());

  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  std::optional<Clock::time_point> ready;
  // Time spent measuring what is held, left out of the figures.
  Clock::duration measuring{};
  const tsv::ApartmentId apartment = tsv::current_apartment();
  std::function<void()> mark = [&] {
    if (tsv::forms::scripted::queued() == 0) {
      ready = Clock::now() - measuring;
      f["ready_kib"] = static_cast<double>(held_rss_kib(measuring));
    } else {  // served before the show took its script: wait for the show
      tsv::apartment_post(apartment, mark);
    }
  };
  tsv::apartment_post(apartment, mark);

  const auto t0 = Clock::now();
  tsv::ComPtr<IRowSource> source = open_people(d);
  const auto opened = Clock::now();
  f["opened_kib"] = static_cast<double>(held_rss_kib(measuring));
  const auto created_from = Clock::now();
  tsv::ComPtr<_Tessivar> engine = create_engine();
  f["open_ms"] = ms_between(t0, opened);
  f["create_ms"] = ms_between(created_from, Clock::now());
  tsv::Bstr field(u"Name"), caption(u"Name"), caption2(u"City"), title(u"Find a person"),
      word(std::u16string_view(tsv::forms::utf8_to_utf16(d.keyword)));
  BSTR b_field = field.get(), b_caption = caption.get(), b_caption2 = caption2.get(), b_title = title.get(),
       b_word = word.get();
  SHORT number = 1, number2 = 2;
  tsv::Variant ds = tsv::Variant::unknown(source.get());
  tsv::Variant result;
  HRESULT hr = S_OK;
  if (method == "SearchOne")
    hr = engine->SearchOne(&b_field, &number, &b_caption, &b_title, ds.get(), result.put());
  else if (method == "SearchKeywordOne")
    hr = engine->SearchKeywordOne(&b_field, &b_word, &number, &b_caption, &b_title, ds.get(), result.put());
  else if (method == "SearchTwo")
    hr = engine->SearchTwo(&b_field, &number, &b_caption, &number2, &b_caption2, &b_title, ds.get(), result.put());
  else if (method == "SearchProgressiveOne")
    hr = engine->SearchProgressiveOne(&b_field, &number, &b_caption, &b_title, ds.get(), result.put());
  else
    throw std::runtime_error("no search " + method);
  const auto t1 = Clock::now() - measuring;
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  if (FAILED(hr)) throw std::runtime_error(method + " failed");
  if (!ready) throw std::runtime_error(method + ": the dialog never opened (the search ended in its error box?)");
  f["ready_ms"] = ms_between(t0, *ready);
  f["ms"] = ms_between(t0, t1);
  // The pick reached the find: the dialog closed by the pick, no error box.
  bool picked = false;
  for (const auto& r : tsv::forms::scripted::transcript()) {
    if (r.event == "msgbox") throw std::runtime_error(method + " showed its error box");
    if (r.event == "close") picked = r.how == "pick";
  }
  tsv::forms::scripted::keep_transcript(false);
  if (!picked) throw std::runtime_error(method + ": the scripted pick did not happen");
  VARIANT_BOOL at_end = 0;
  engine->get_EOF(&at_end);
  if (at_end != 0) throw std::runtime_error(method + ": the pick was not found");
  f["listed"] = static_cast<double>(listed);
  return f;
}

Figures find_last(const Dataset& d) {
  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  const auto t0 = Clock::now();
  tsv::ComPtr<IRowSource> source = open_people(d);
  tsv::ComPtr<_Tessivar> engine = create_engine();
  tsv::Bstr value(std::u16string_view(tsv::forms::utf8_to_utf16(d.last_name))), field(u"Name");
  BSTR b_value = value.get(), b_field = field.get();
  tsv::Variant ds = tsv::Variant::unknown(source.get());
  VARIANT_BOOL found = 0;
  HRESULT hr = engine->Find1(&b_value, &b_field, ds.get(), &found);
  f["ms"] = ms_between(t0, Clock::now());
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  if (FAILED(hr)) throw std::runtime_error("Find1 failed: " + tsv::to_utf8(tsv::error_description(hr)));
  if (found != VARIANT_TRUE) throw std::runtime_error("Find1 did not find the last record's name");
  return f;
}

// The upper-cased names in record order, as the engine lists them.
std::vector<std::u16string> listed_names(const Dataset& d) {
  Sqlite q(d.path, "SELECT Name FROM People");
  std::vector<std::u16string> names;
  names.reserve(static_cast<std::size_t>(d.names));
  while (sqlite3_step(q.st) == SQLITE_ROW) {
    if (sqlite3_column_type(q.st, 0) == SQLITE_NULL) continue;
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(q.st, 0));
    names.push_back(tsv::forms::upper_case(
        std::u16string_view(text, static_cast<std::size_t>(sqlite3_column_bytes16(q.st, 0)) / 2)));
  }
  return names;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A key in SearchForm3's Text1 as its handler does it (upper-case the typed
// text, look up the first row beginning with it, scroll there), over the
// sorted names, beside the linear scan from row 0 that defines the result.
Figures type_ahead(const Dataset& d, int prefixes) {
  const std::vector<std::u16string> names = listed_names(d);
  tsv::forms::Form form("SearchForm3");
  tsv::forms::ListBox& list =
      form.add_listbox("List1", {120, 840, 5055, 2940}, {u"Courier New", 9.75, false}, 1, true);
  Figures f;
  auto t = Clock::now();
  for (const auto& n : names) list.add_item(n);
  f["fill_ms"] = ms_between(t, Clock::now());
  t = Clock::now();
  (void)list.row_text(0);  // sorted
  f["sort_ms"] = ms_between(t, Clock::now());
  {
    // What the scripted user records of a show: a copy of every row and the
    // show's JSON line (part of the scripted searches' figures only).
    t = Clock::now();
    tsv::forms::scripted::Record r;
    r.event = "show";
    r.form = "SearchForm3";
    r.rows.reserve(static_cast<std::size_t>(list.row_count()));
    for (std::int32_t i = 0; i < list.row_count(); ++i) r.rows.emplace_back(list.row_text(i));
    const std::string line = tsv::forms::scripted::to_json(r);
    f["transcript_ms"] = ms_between(t, Clock::now());
    f["transcript_bytes"] = static_cast<double>(line.size());
  }

  // Typed texts: lower-case beginnings (1 to 8 characters) of random rows,
  // and one in twenty that begins no row, which the scan reads to the end.
  std::vector<std::u16string> typed;
  std::uint64_t seed = 0x5EED;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  for (int i = 0; i < prefixes; ++i) {
    if (next() % 20 == 0) {
      typed.push_back(u"zq" + std::u16string(1, static_cast<char16_t>(u'a' + next() % 26)));
      continue;
    }
    std::u16string_view row = list.row_text(static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(list.row_count())));
    std::u16string start(row.substr(0, std::min<std::size_t>(row.size(), 1 + next() % 8)));
    icu::UnicodeString lower(start.data(), static_cast<int32_t>(start.size()));
    lower.toLower();
    typed.emplace_back(lower.getBuffer(), static_cast<std::size_t>(lower.length()));
  }

  t = Clock::now();
  (void)list.find_first_with_prefix(tsv::forms::upper_case(std::u16string_view(typed[0])));
  f["index_ms"] = ms_between(t, Clock::now());

  // The keys one after another, as typing runs them; then the scans, which
  // read the whole list and would leave the keys cold caches if interleaved.
  // Every key is timed in each of three rounds over all the keys and keeps
  // its fastest: a key's own cost, without the moments the machine gave its
  // thread to others (one round is a thousand keys, so a key's data is no
  // warmer in the next round than typing would leave it).
  constexpr int kRounds = 3;
  std::vector<double> indexed(typed.size(), 1e300), upper_only(typed.size(), 1e300), scanned;
  std::vector<std::int32_t> found(typed.size(), -1);
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t k = 0; k < typed.size(); ++k) {
      t = Clock::now();
      const std::u16string up = tsv::forms::upper_case(std::u16string_view(typed[k]));
      const auto t1 = Clock::now();
      const std::int32_t row = list.find_first_with_prefix(up);
      if (row >= 0) list.set_top_index(row);
      const auto t2 = Clock::now();
      indexed[k] = std::min(indexed[k], ms_between(t, t2) * 1000);
      upper_only[k] = std::min(upper_only[k], ms_between(t, t1) * 1000);
      if (round > 0 && found[k] != row) throw std::runtime_error("a type-ahead key found another row the second time");
      found[k] = row;
    }
  }
  double mismatches = 0;
  for (std::size_t k = 0; k < typed.size(); ++k) {
    t = Clock::now();
    const std::u16string up = tsv::forms::upper_case(std::u16string_view(typed[k]));
    std::int32_t scan = -1;
    for (std::int32_t i = 0; i < list.row_count(); ++i) {
      std::u16string_view r = list.row_text(i);
      if (!r.empty() && r.substr(0, up.size()) == up) {
        scan = i;
        break;
      }
    }
    scanned.push_back(ms_between(t, Clock::now()) * 1000);
    if (scan != found[k]) ++mismatches;
  }
  f["upper_median_us"] = median(upper_only);
  {
    std::vector<double> sorted = indexed;
    std::sort(sorted.begin(), sorted.end());
    f["p99_us"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
  f["median_us"] = median(indexed);
  f["worst_us"] = *std::max_element(indexed.begin(), indexed.end());
  f["scan_median_us"] = median(scanned);
  f["scan_worst_us"] = *std::max_element(scanned.begin(), scanned.end());
  f["mismatches"] = mismatches;
  f["keys"] = static_cast<double>(typed.size());
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  return f;
}

// Phrases for the filter measures: 12 to the default 1,000 type-ahead keys.
int filter_phrases(const Options& o) { return std::clamp(o.prefixes / 80, 2, 50); }

// What the box holds after each key of the filter measures: phrases of two
// words, each the lower-case, unaccented start of a word of a random name,
// typed a character at a time and then erased a character at a time, as a
// user narrows and widens.
std::vector<std::u16string> filter_texts(const std::vector<std::u16string>& names, int phrases) {
  std::vector<std::u16string> texts;
  std::uint64_t seed = 0xF17E5;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  for (int p = 0; p < phrases; ++p) {
    const std::u16string row = tsv::forms::fold_case_and_marks(names[next() % names.size()]);
    const std::size_t space = row.find(u' ');
    if (space == std::u16string::npos) continue;
    const std::u16string first = row.substr(0, space), second = row.substr(space + 1);
    const std::u16string phrase = second.substr(0, std::min<std::size_t>(second.size(), 3 + next() % 3)) + u" " +
                                  first.substr(0, std::min<std::size_t>(first.size(), 2 + next() % 2));
    for (std::size_t n = 1; n <= phrase.size(); ++n) texts.push_back(phrase.substr(0, n));
    for (std::size_t n = phrase.size(); n-- > 0;) texts.push_back(phrase.substr(0, n));
  }
  return texts;
}

// Keystrokes in the filter mode of SearchForm3's Text1 as its handler runs
// them (filter the list by the box's text, select the first row shown, back
// to the top), over the texts of filter_texts. Beside each key a
// single-threaded scan of texts folded beforehand for every typed word, the
// plain way to the same rows, which defines the answer.
Figures filter_keys(const Dataset& d, int phrases) {
  const std::vector<std::u16string> names = listed_names(d);
  tsv::forms::Form form("SearchForm3");
  tsv::forms::ListBox& list =
      form.add_listbox("List1", {120, 840, 5055, 2940}, {u"Courier New", 9.75, false}, 1, true);
  for (const auto& n : names) list.add_item(n);
  const std::int32_t count = list.row_count();  // sorted from here on

  // The rows in list order, folded once for the scan.
  std::vector<std::u16string> folded;
  folded.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) folded.push_back(tsv::forms::fold_case_and_marks(list.row_text(i)));

  const std::vector<std::u16string> keys = filter_texts(names, phrases);  // the box's text after each key

  auto key = [&list](const std::u16string& text) {
    const std::int32_t shown = list.filter(text);
    list.set_list_index(shown > 0 ? 0 : -1);
    list.set_top_index(0);
    return shown;
  };
  Figures f;
  // The dialog starts folding every row's text as it opens; a first key
  // typed at once waits for all of it.
  auto t = Clock::now();
  list.prepare_filter();
  (void)key(keys.front());
  f["first_key_ms"] = ms_between(t, Clock::now());
  (void)key(u"");

  // Every key is timed in each of three rounds over the whole typing and
  // keeps its fastest (see type_ahead); the rounds replay the same keys, so
  // each starts from the answer the key before it left.
  constexpr int kRounds = 3;
  std::vector<double> filtered(keys.size(), 1e300), scanned;
  std::vector<std::int32_t> shown(keys.size(), -1);
  std::vector<std::u16string> first_shown(keys.size());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      t = Clock::now();
      const std::int32_t n = key(keys[k]);
      filtered[k] = std::min(filtered[k], ms_between(t, Clock::now()));
      if (round > 0 && shown[k] != n) throw std::runtime_error("a filter key showed other rows the second time");
      shown[k] = n;
      first_shown[k] = n > 0 ? std::u16string(list.row_text(0)) : std::u16string();
    }
  }
  double mismatches = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    t = Clock::now();
    const std::u16string typed = tsv::forms::fold_case_and_marks(keys[k]);
    std::vector<std::u16string_view> words;
    for (std::size_t at = 0; at < typed.size();) {
      const std::size_t end = std::min(typed.find(u' ', at), typed.size());
      if (end > at) words.push_back(std::u16string_view(typed).substr(at, end - at));
      at = end + 1;
    }
    std::int32_t n = 0, first = -1;
    for (std::int32_t i = 0; i < count; ++i) {
      bool all = true;
      for (std::u16string_view w : words) all = all && folded[static_cast<std::size_t>(i)].find(w) != std::u16string::npos;
      if (all && n++ == 0) first = i;
    }
    if (words.empty()) n = count, first = 0;
    scanned.push_back(ms_between(t, Clock::now()));
    list.filter(u"");
    if (n != shown[k] || (n > 0 && first_shown[k] != list.row_text(first))) ++mismatches;
  }
  f["median_ms"] = median(filtered);
  f["worst_ms"] = *std::max_element(filtered.begin(), filtered.end());
  f["scan_median_ms"] = median(scanned);
  f["scan_worst_ms"] = *std::max_element(scanned.begin(), scanned.end());
  f["mismatches"] = mismatches;
  f["keys"] = static_cast<double>(keys.size());
  f["threads"] = static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  return f;
}

Figures qt_open(const Dataset& d, const std::string& module) {
  if (module.empty()) throw std::runtime_error("this build has no Qt benchmark module");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + dlerror());
  auto open = reinterpret_cast<TessivarBenchQtOpen>(dlsym(handle, TESSIVAR_BENCH_QT_OPEN));
  if (open == nullptr) throw std::runtime_error(module + " has no " TESSIVAR_BENCH_QT_OPEN);
  const std::vector<std::u16string> names = listed_names(d);
  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  TessivarBenchQtFigures q;
  if (open(&names, &q) != 0) throw std::runtime_error(q.error);
  f["fill_ms"] = q.fill_ms;
  f["sort_ms"] = q.sort_ms;
  f["shown_ms"] = q.shown_ms;
  f["ms"] = q.paint_ms;
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  return f;
}

// The same keys typed into the Qt dialog, each until the list has painted.
Figures qt_filter(const Dataset& d, const std::string& module, int phrases) {
  if (module.empty()) throw std::runtime_error("this build has no Qt benchmark module");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + dlerror());
  auto typed = reinterpret_cast<TessivarBenchQtFilter>(dlsym(handle, TESSIVAR_BENCH_QT_FILTER));
  if (typed == nullptr) throw std::runtime_error(module + " has no " TESSIVAR_BENCH_QT_FILTER);
  const std::vector<std::u16string> names = listed_names(d);
  const std::vector<std::u16string> texts = filter_texts(names, phrases);
  TessivarBenchQtFilterFigures q;
  if (typed(&names, &texts, &q) != 0) throw std::runtime_error(q.error);
  Figures f;
  // The first key may wait for the folding begun at the show; the others
  // are the keys of a dialog that is up.
  f["first_key_ms"] = q.key_ms.front();
  const std::vector<double> rest(q.key_ms.begin() + 1, q.key_ms.end());
  f["median_ms"] = rest.empty() ? 0 : median(rest);
  f["worst_ms"] = rest.empty() ? 0 : *std::max_element(rest.begin(), rest.end());
  f["keys"] = static_cast<double>(q.key_ms.size());
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  return f;
}

int measure(const Options& o) {
  try {
    const Dataset d = dataset(o.cache, o.rows);
    Figures f;
    if (o.measure == "baseline-one")
      f = baseline(d, RowKind::one);
    else if (o.measure == "baseline-keyword")
      f = baseline(d, RowKind::keyword);
    else if (o.measure == "baseline-two")
      f = baseline(d, RowKind::two);
    else if (o.measure == "Find1")
      f = find_last(d);
    else if (o.measure == "type-ahead")
      f = type_ahead(d, o.prefixes);
    else if (o.measure == "filter")
      f = filter_keys(d, filter_phrases(o));
    else if (o.measure == "qt-open" || o.measure == "qt-filter") {
      // Qt wants a private runtime directory; give it one in the cache.
      if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string runtime = o.cache + "/xdg-runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      }
      f = o.measure == "qt-open" ? qt_open(d, o.qt_module) : qt_filter(d, o.qt_module, filter_phrases(o));
    }
    else
      f = engine_search(d, o.measure);
    std::printf("FIGURES %s\n", format_figures(f).c_str());
    std::fflush(stdout);
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessivar bench: %s: %s\n", o.measure.c_str(), e.what());
    return kExitError;
  }
}

// --- The run that starts the measurements ---

struct Child {
  int status = -1;
  std::string out;
  long peak_kib = 0;
  double ms = 0;
};

// Runs `argv` with standard input from `input` (or this one's) and standard
// output captured; returns its exit status, output, peak memory and time.
Child run_child(const std::vector<std::string>& argv, const std::string& input = {}) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto t0 = Clock::now();
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
  }
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    c.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  rusage usage{};
  int status = 0;
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  c.ms = ms_between(t0, Clock::now());
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.peak_kib = usage.ru_maxrss;
  return c;
}

// This very program, even if its file was replaced since it started.
std::string self_path() { return "/proc/self/exe"; }

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// The figures of one case: each repetition in its own process; the median
// of each figure, the largest peak memory.
std::optional<Figures> repeat(const Options& o, const std::string& name, long rows, int repetitions,
                              std::string& failure) {
  std::vector<Figures> runs;
  for (int i = 0; i < repetitions; ++i) {
    Child c = run_child({self_path(), "bench", "--measure", name, "--rows", std::to_string(rows), "--cache", o.cache,
                         "--prefixes", std::to_string(o.prefixes), "--qt-module", o.qt_module});
    auto at = c.out.find("FIGURES ");
    if (c.status != 0 || at == std::string::npos) {
      failure = "exit status " + std::to_string(c.status);
      return std::nullopt;
    }
    runs.push_back(parse_figures(c.out.substr(at + 8)));
  }
  Figures out;
  for (const auto& [key, value] : runs.front()) {
    std::vector<double> values;
    for (const auto& r : runs) values.push_back(r.count(key) ? r.at(key) : 0);
    out[key] = key == "peak_kib" ? *std::max_element(values.begin(), values.end()) : median(values);
  }
  return out;
}

// fzf's filter over the same names, from the exported file.
std::optional<Figures> fzf_filter(const Options& o, const Dataset& d, int repetitions, std::string& failure) {
  std::vector<double> times;
  Figures f;
  for (int i = 0; i < repetitions; ++i) {
    Child c = run_child({o.fzf, "--filter", d.keyword, "--exact"}, d.names_path);
    if (c.status != 0 && c.status != 1) {
      failure = "fzf: exit status " + std::to_string(c.status);
      return std::nullopt;
    }
    times.push_back(c.ms);
    f["peak_kib"] = std::max(f["peak_kib"], static_cast<double>(c.peak_kib));
    f["matches"] = static_cast<double>(std::count(c.out.begin(), c.out.end(), '\n'));
  }
  f["ms"] = median(times);
  return f;
}

struct Row {
  Row() = default;
  Row(std::string n, long r, std::optional<double> m = {}, std::optional<double> q = {}, std::string a = {})
      : name(std::move(n)), rows(r), ms(m), ratio(q), against(std::move(a)) {}
  std::string name;
  long rows = 0;
  std::optional<double> ms;
  std::optional<double> ratio;
  std::string against;
  std::optional<double> peak_mib;
  std::optional<double> bytes_per_row;
  std::optional<double> bytes_per_row_max;
  std::string target;
  std::optional<bool> met;
  std::string note;
};

std::string fixed(std::optional<double> v, int decimals) {
  if (!v) return "-";
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, *v);
  return s;
}

std::string json_number(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return "null";
  char s[64];
  std::snprintf(s, sizeof s, "%.6g", *v);
  return s;
}

std::string machine() {
  std::string cpu;
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname u{};
  uname(&u);
  return (cpu.empty() ? std::string("unknown CPU") : cpu) + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
         " cores, " + u.sysname + " " + u.release;
}

void print_table(const std::vector<Row>& rows, const Options& o, int repetitions) {
  std::printf("tessivar bench on %s; median of %d runs per case\n", machine().c_str(), repetitions);
  std::printf("%-42s %9s %11s %8s %-14s %9s %7s %7s %-24s %s\n", "case", "rows", "median ms", "ratio", "vs", "peak MiB",
              "B/row", "B/row<=", "target", "met");
  for (const Row& r : rows) {
    std::string met = r.met ? (*r.met ? "yes" : "NO") : "-";
    std::printf("%-42s %9ld %11s %8s %-14s %9s %7s %7s %-24s %s%s%s\n", r.name.c_str(), r.rows,
                fixed(r.ms, r.ms && *r.ms < 1 ? 4 : 1).c_str(), fixed(r.ratio, 2).c_str(),
                r.against.empty() ? "-" : r.against.c_str(), fixed(r.peak_mib, 1).c_str(),
                fixed(r.bytes_per_row, 0).c_str(), fixed(r.bytes_per_row_max, 0).c_str(),
                r.target.empty() ? "-" : r.target.c_str(), met.c_str(), r.note.empty() ? "" : "  ",
                r.note.c_str());
  }
  (void)o;
  std::printf(
      "ready: until the dialog is up (scripted user); total: with the scripted pick and the find. Each search "
      "opens the SQLite data source as a host does.\n"
      "B/row: peak resident memory beyond the process's own at start, per listed row (the open source's copy of the "
      "table and the sort's working memory included); on \"list held\" rows what the list keeps while the dialog is "
      "up; B/row<=: 1.5 x the listed text (UTF-16) plus 32.\n");
}

void print_json(const std::vector<Row>& rows, const Options& o, int repetitions) {
  std::printf("{\"machine\":%s,\"repetitions\":%d,\"sizes\":[", tsv::forms::json_string(machine()).c_str(), repetitions);
  for (std::size_t i = 0; i < o.sizes.size(); ++i) std::printf("%s%ld", i ? "," : "", o.sizes[i]);
  std::printf("],\"results\":[");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    std::printf("%s\n{\"case\":%s,\"rows\":%ld,\"median_ms\":%s,\"ratio\":%s,\"against\":%s,\"peak_mib\":%s,"
                "\"bytes_per_row\":%s,\"bytes_per_row_max\":%s,\"target\":%s,\"met\":%s,\"note\":%s}",
                i ? "," : "", tsv::forms::json_string(r.name).c_str(), r.rows, json_number(r.ms).c_str(),
                json_number(r.ratio).c_str(), tsv::forms::json_string(r.against).c_str(), json_number(r.peak_mib).c_str(),
                json_number(r.bytes_per_row).c_str(), json_number(r.bytes_per_row_max).c_str(),
                tsv::forms::json_string(r.target).c_str(), r.met ? (*r.met ? "true" : "false") : "null",
                tsv::forms::json_string(r.note).c_str());
  }
  std::printf("\n]}\n");
}

// Registers the engine and the data library in a registry of the bench's
// own, so the run needs no registration beforehand and changes no other.
void register_servers(const Options& o) {
  const std::string registry = o.cache + "/registry";
  setenv("TESSIVAR_REGISTRY", registry.c_str(), 1);
  for (const std::string& lib : {o.data, o.engine}) {
    if (lib.empty() || lib[0] != '/') throw std::runtime_error("give the library as an absolute path: " + lib);
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) throw std::runtime_error(std::string("cannot load ") + dlerror());
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllRegisterServer"));
    if (reg == nullptr || FAILED(reg())) throw std::runtime_error("cannot register " + lib);
  }
}

// $XDG_CACHE_HOME/tessivar-bench; else the build tree's cache for the
// command in the build tree, ~/.cache/tessivar-bench for an installed one.
std::string default_cache() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
    return std::string(xdg) + "/tessivar-bench";
  if (running_from_build_tree()) return TESSIVAR_BENCH_CACHE;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home == '/' ? home : ".") + "/.cache/tessivar-bench";
}

int run_bench(Options o) {
  if (!o.measure.empty()) return measure(o);
  const int repetitions = o.repetitions > 0 ? o.repetitions : (o.quick ? 3 : 5);
  if (o.prefixes <= 0) o.prefixes = o.quick ? 200 : 1000;
  if (o.sizes.empty()) o.sizes = o.quick ? std::vector<long>{10000} : std::vector<long>{10000, 100000, 1000000};
  for (long s : o.sizes)
    if (s < 2) return fail({"a size must be at least 2 rows"});
  if (o.cache.empty()) o.cache = default_cache();
  if (o.fzf.empty()) o.fzf = find_on_path("fzf");
  unsetenv("FZF_DEFAULT_OPTS");
  unsetenv("FZF_DEFAULT_COMMAND");
  try {
    std::filesystem::create_directories(o.cache);
    o.cache = std::filesystem::absolute(o.cache).string();
    register_servers(o);
  } catch (const std::exception& e) {
    return fail({e.what()});
  }

  std::vector<Row> table;
  std::map<std::pair<std::string, long>, double> times;  // for the scaling rows
  bool all_ran = true;
  auto failed_row = [&](const std::string& name, long rows, const std::string& why) {
    Row r;
    r.name = name;
    r.rows = rows;
    r.note = "did not run: " + why;
    table.push_back(r);
    all_ran = false;
  };
  // Memory per listed row: the peak beyond that of the same case over a
  // small table (libraries, caches, the dialog's window: what does not grow
  // with the rows), per row listed beyond that table's.
  std::map<std::string, Figures> tares;
  auto tare_of = [&](const std::string& name) -> const Figures* {
    if (!tares.count(name)) {
      std::string ignored;
      tares[name] = repeat(o, name, kTareRows, 1, ignored).value_or(Figures{});
    }
    const Figures& t = tares[name];
    return t.count("peak_kib") && t.count("listed") ? &t : nullptr;
  };
  std::map<std::string, Figures> base;  // this size's bare minimum, by kind
  auto memory = [&](Row& r, const std::string& name, const std::string& text_kind, const Figures& f) {
    r.peak_mib = f.at("peak_kib") / 1024.0;
    // A keyword search's memory is that of the rows it reads, not of the few
    // it lists; per listed row it tells nothing.
    if (text_kind == "baseline-keyword") return;
    const Figures* tare = tare_of(name);
    if (tare == nullptr || !f.count("listed")) return;
    const double listed = f.at("listed") - tare->at("listed");
    if (listed < 1000) return;  // too few rows beyond the small table's to tell
    r.bytes_per_row = std::max(0.0, f.at("peak_kib") - tare->at("peak_kib")) * 1024.0 / listed;
    // The listed text is that of the bare minimum of the same rows.
    const Figures* text_tare = tare_of(text_kind);
    if (base.count(text_kind) && text_tare != nullptr && text_tare->count("text_bytes"))
      r.bytes_per_row_max = 1.5 * (base[text_kind].at("text_bytes") - text_tare->at("text_bytes")) / listed + 32;
  };

  for (long rows : o.sizes) {
    Dataset d;
    try {
      d = dataset(o.cache, rows);
    } catch (const std::exception& e) {
      return fail({e.what()});
    }
    base.clear();
    for (const auto& [kind, label] : {std::pair{"baseline-one", "bare minimum, one column"},
                                      std::pair{"baseline-keyword", "bare minimum, keyword"},
                                      std::pair{"baseline-two", "bare minimum, two columns"}}) {
      std::string why;
      auto f = repeat(o, kind, rows, repetitions, why);
      if (!f) {
        failed_row(label, rows, why);
        continue;
      }
      base[kind] = *f;
      Row r;
      r.name = label;
      r.rows = rows;
      r.ms = f->at("ms");
      memory(r, kind, kind, *f);
      r.note = "listed " + std::to_string(static_cast<long>(f->at("listed")));
      table.push_back(r);
      times[{label, rows}] = *r.ms;
    }
    auto ratio_to = [&](const std::string& kind, double ms) -> std::optional<double> {
      if (!base.count(kind)) return std::nullopt;
      return ms / base[kind].at("ms");
    };
    std::optional<double> keyword_total;
    for (const auto& [method, kind] : {std::pair{"SearchOne", "baseline-one"},
                                       std::pair{"SearchKeywordOne", "baseline-keyword"},
                                       std::pair{"SearchTwo", "baseline-two"},
                                       std::pair{"SearchProgressiveOne", "baseline-one"}}) {
      std::string why;
      auto f = repeat(o, method, rows, repetitions, why);
      if (!f) {
        failed_row(method, rows, why);
        continue;
      }
      Row ready;
      ready.name = std::string(method) + " ready";
      ready.rows = rows;
      ready.ms = f->at("ready_ms");
      ready.ratio = ratio_to(kind, *ready.ms);
      ready.against = "bare minimum";
      ready.target = "<= 1.0 x bare minimum";
      if (ready.ratio) ready.met = *ready.ratio <= 1.0;
      char phases[128];
      std::snprintf(phases, sizeof phases, "open %.0f ms, engine created %.0f ms", f->at("open_ms"),
                    f->at("create_ms"));
      ready.note = phases;
      table.push_back(ready);
      times[{ready.name, rows}] = *ready.ms;
      Row total;
      total.name = std::string(method) + " total (pick)";
      total.rows = rows;
      total.ms = f->at("ms");
      total.ratio = ratio_to(kind, *total.ms);
      total.against = "bare minimum";
      // The peak: the open source's copy of the table and the sort's working
      // memory included; what the list keeps is the "list held" row.
      memory(total, method, kind, *f);
      table.push_back(total);
      times[{total.name, rows}] = *total.ms;
      if (kind != std::string("baseline-keyword") && f->count("ready_kib") && f->count("opened_kib") &&
          total.bytes_per_row_max) {
        // What the list itself holds once the dialog is up: its texts, its
        // order and (type-ahead) its prefix index; the open source's copy of
        // the table and the sort's working memory are gone or not its own.
        // Less the same figure at the small table's size, which is what the
        // first search of a process costs whatever the rows (the collator's
        // data, the dialog), as for the peak.
        Row held;
        held.name = std::string(method) + " list held";
        held.rows = rows;
        const Figures* tare = tare_of(method);
        auto held_kib = [](const Figures& g) { return g.at("ready_kib") - g.at("opened_kib"); };
        const bool tared = tare != nullptr && tare->count("ready_kib") && tare->count("opened_kib");
        const double listed = f->at("listed") - (tared ? tare->at("listed") : 0.0);
        held.bytes_per_row = std::max(0.0, held_kib(*f) - (tared ? held_kib(*tare) : 0.0)) * 1024.0 / listed;
        held.bytes_per_row_max = total.bytes_per_row_max;
        held.target = "memory: B/row <= max";
        held.met = *held.bytes_per_row <= *held.bytes_per_row_max;
        held.note = "resident at ready less resident after the open, per listed row beyond the small table's";
        table.push_back(held);
      }
      if (std::string(method) == "SearchKeywordOne") keyword_total = total.ms;
    }
    {
      std::string why;
      if (auto f = repeat(o, "Find1", rows, repetitions, why)) {
        Row r;
        r.name = "Find1 (last record)";
        r.rows = rows;
        r.ms = f->at("ms");
        r.ratio = ratio_to("baseline-one", *r.ms);
        r.against = "bare minimum";
        r.peak_mib = f->at("peak_kib") / 1024.0;
        table.push_back(r);
        times[{r.name, rows}] = *r.ms;
      } else {
        failed_row("Find1 (last record)", rows, why);
      }
    }
    {
      std::string why;
      if (auto f = repeat(o, "type-ahead", rows, 1, why)) {
        const bool same = f->at("mismatches") == 0;
        const std::string same_note = same ? "same row as the scan for every key"
                                           : std::to_string(static_cast<long>(f->at("mismatches"))) +
                                                 " keys landed on another row than the scan";
        char phases[160];
        std::snprintf(phases, sizeof phases,
                      "a list of the names: fill %.0f ms, sort %.0f ms; the scripted user's record of its show %.0f ms",
                      f->at("fill_ms"), f->at("sort_ms"), f->at("transcript_ms"));
        Row build{"type-ahead first key (index)", rows, f->at("index_ms")};
        build.note = phases;
        build.peak_mib = f->at("peak_kib") / 1024.0;
        table.push_back(build);
        for (const auto& [label, key, scan_key] :
             {std::tuple{"type-ahead key, median", "median_us", "scan_median_us"},
              std::tuple{"type-ahead key, 99th percentile", "p99_us", "scan_worst_us"},
              std::tuple{"type-ahead key, worst", "worst_us", "scan_worst_us"}}) {
          Row r{label, rows, f->at(key) / 1000.0};
          r.ratio = f->at(key) / std::max(1e-9, f->at(scan_key));
          r.against = "linear scan";
          r.target = "<= 0.010 ms, same row";
          r.met = f->at(key) <= 10.0 && same;
          char upper[64];
          std::snprintf(upper, sizeof upper, "; upper-casing alone %.2f us (median)", f->at("upper_median_us"));
          r.note = std::to_string(static_cast<long>(f->at("keys"))) + " keys, each its fastest of 3 rounds; " + same_note + upper;
          table.push_back(r);
        }
        table.push_back(Row{"linear scan key, median", rows, f->at("scan_median_us") / 1000.0});
        table.push_back(Row{"linear scan key, worst", rows, f->at("scan_worst_us") / 1000.0});
      } else {
        failed_row("type-ahead", rows, why);
      }
    }
    {
      std::string why;
      if (auto f = repeat(o, "filter", rows, 1, why)) {
        const bool same = f->at("mismatches") == 0;
        const std::string note =
            std::to_string(static_cast<long>(f->at("keys"))) +
            " keys (two-word phrases typed, then erased), each its fastest of 3 rounds, on " +
            std::to_string(static_cast<long>(f->at("threads"))) + " threads; " +
            (same ? std::string("the same rows as the scan for every key")
                  : std::to_string(static_cast<long>(f->at("mismatches"))) + " keys showed other rows than the scan");
        Row first{"filter first key (folding)", rows, f->at("first_key_ms")};
        first.peak_mib = f->at("peak_kib") / 1024.0;
        first.target = "<= 50 ms";
        first.met = *first.ms <= 50.0;
        first.note = "typed as the dialog opens: it waits for every row's folding (letter case and accents), which "
                     "the dialog starts on worker threads as it opens";
        table.push_back(first);
        for (const auto& [label, key, scan_key] :
             {std::tuple{"filter key, median", "median_ms", "scan_median_ms"},
              std::tuple{"filter key, worst", "worst_ms", "scan_worst_ms"}}) {
          Row r{label, rows, f->at(key)};
          r.ratio = f->at(key) / std::max(1e-9, f->at(scan_key));
          r.against = "1-thread scan";
          r.target = "<= 50 ms, same rows";
          r.met = f->at(key) <= 50.0 && same;
          r.note = note;
          table.push_back(r);
        }
        Row scan{"1-thread scan of folded rows, median", rows, f->at("scan_median_ms")};
        scan.note = "every word looked for in every row, folded beforehand";
        table.push_back(scan);
        table.push_back(Row{"1-thread scan of folded rows, worst", rows, f->at("scan_worst_ms")});
      } else {
        failed_row("filter", rows, why);
      }
    }
    if (!o.no_qt) {
      std::string why;
      if (o.qt_module.empty()) {
        Row r{"Qt SearchForm3 open", rows};
        r.note = "skipped: built without Qt";
        table.push_back(r);
      } else if (auto f = repeat(o, "qt-open", rows, repetitions, why)) {
        table.push_back(Row{"Qt SearchForm3 fill and sort", rows, f->at("fill_ms") + f->at("sort_ms")});
        Row r{"Qt SearchForm3 show to first paint", rows, f->at("ms")};
        r.peak_mib = f->at("peak_kib") / 1024.0;
        r.target = "<= 100 ms beyond fill";
        r.met = *r.ms <= 100.0;
        char note[96];
        std::snprintf(note, sizeof note, "window shown after %.1f ms (offscreen)", f->at("shown_ms"));
        r.note = note;
        table.push_back(r);
      } else {
        failed_row("Qt SearchForm3 open", rows, why);
      }
      if (o.qt_module.empty()) {
        // Said on the row above.
      } else if (auto f = repeat(o, "qt-filter", rows, 1, why)) {
        for (const auto& [label, key] : {std::pair{"Qt SearchForm3 filter first key", "first_key_ms"},
                                         std::pair{"Qt SearchForm3 filter key, median", "median_ms"},
                                         std::pair{"Qt SearchForm3 filter key, worst", "worst_ms"}}) {
          Row r{label, rows, f->at(key)};
          r.target = "<= 50 ms";
          r.met = *r.ms <= 50.0;
          const bool first = std::string(key) == "first_key_ms";
          r.note = first ? "typed 20 ms after List1 first painted: it waits for the rest of the folding begun at the show"
                         : std::to_string(static_cast<long>(f->at("keys")) - 1) +
                               " keys after the first, typed into Text1, each until List1 painted its rows (offscreen)";
          if (first) r.peak_mib = f->at("peak_kib") / 1024.0;
          table.push_back(r);
        }
      } else {
        failed_row("Qt SearchForm3 filter key", rows, why);
      }
    }
    if (o.fzf.empty()) {
      Row r{"fzf --filter", rows};
      r.note = "skipped: no fzf on PATH";
      table.push_back(r);
    } else {
      std::string why;
      if (auto f = fzf_filter(o, d, repetitions, why)) {
        Row r{"fzf --filter " + d.keyword + " --exact", rows, f->at("ms")};
        r.peak_mib = f->at("peak_kib") / 1024.0;
        r.note = std::to_string(static_cast<long>(f->at("matches"))) + " matches; the kit lists " +
                 std::to_string(d.keyword_rows);
        table.push_back(r);
        if (keyword_total) {
          Row k{"SearchKeywordOne total vs fzf", rows, *keyword_total, *keyword_total / f->at("ms"), "fzf"};
          k.target = "<= 1.0 x fzf";
          k.met = *k.ratio <= 1.0;
          table.push_back(k);
        }
      } else {
        failed_row("fzf --filter", rows, why);
      }
    }
  }

  // Scaling from 100,000 to 1,000,000 rows.
  if (std::count(o.sizes.begin(), o.sizes.end(), 100000) && std::count(o.sizes.begin(), o.sizes.end(), 1000000)) {
    std::vector<std::string> names;
    for (const auto& [key, ms] : times)
      if (key.second == 1000000 && times.count({key.first, 100000})) names.push_back(key.first);
    for (const auto& name : names) {
      Row r{"scaling: " + name, 1000000, std::nullopt, times[{name, 1000000}] / times[{name, 100000}], "100,000 rows"};
      // The bare minimum's own growth is a figure to compare with, not a
      // target of the kit.
      if (name.rfind("bare minimum", 0) != 0) {
        r.target = "<= 12 x";
        r.met = *r.ratio <= 12.0;
      }
      table.push_back(r);
    }
  }

  if (o.json)
    print_json(table, o, repetitions);
  else
    print_table(table, o, repetitions);
  return all_ran ? kExitSuccess : kExitError;
}

const Command kBench{"bench", "Measures the searches over large SQLite tables beside the bare minimum",
                     [](CLI::App& command) {
  auto o = std::make_shared<Options>();
  command.add_option("--sizes", o->sizes, "Table sizes in rows (default 10000 100000 1000000)")->delimiter(',');
  command.add_flag("--quick", o->quick, "A small run: 10,000 rows, 3 repetitions, 200 type-ahead keys");
  command.add_flag("--json", o->json, "Print the results as JSON");
  command.add_option("--repetitions", o->repetitions, "Runs per case (default 5, 3 with --quick)")
      ->check(CLI::Range(1, 1000));
  command.add_option("--prefixes", o->prefixes, "Type-ahead keys (default 1000, 200 with --quick)")
      ->check(CLI::Range(1, 1000000));
  command.add_option("--cache", o->cache,
                     "Directory of the generated tables (default $XDG_CACHE_HOME/tessivar-bench, else "
                     "~/.cache/tessivar-bench, or the build tree's bench-cache when run from the build tree)");
  command.add_flag("--no-qt", o->no_qt, "Leave out the Qt dialog");
  command.add_option("--engine", o->engine,
                     "The engine library to measure (absolute path; default: Tessivar.so beside the kit's libraries)");
  command.add_option("--data", o->data, "The data library (absolute path; default: the one beside the kit's libraries)");
  command.add_option("--qt-module", o->qt_module,
                     "The Qt measuring module (absolute path; default: the one beside the kit's libraries)");
  command.add_option("--fzf", o->fzf, "The fzf program (default: fzf on PATH)");
  // The measuring process.
  command.add_option("--measure", o->measure)->group("");
  command.add_option("--rows", o->rows)->group("");
  return Run([o] { return run_bench(*o); });
}};

}  // namespace
