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
#include "bench_postgres.h"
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
  bool no_postgres = false;
  std::string pg_server;  // the script that starts a throw-away server
  // The measuring process.
  std::string measure;
  long rows = 0;
  std::string target = "sqlite";  // sqlite, indexed (the copy with an index) or postgres
  std::string pg_connection;      // a file holding the connection text
  std::string pg_table;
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

// The rows of the bare minimum from the statement's Name and City: upper-
// cased with ICU in `case_locale`, filtered by `keyword` or made two-column
// as `kind` says.
std::vector<std::u16string> bare_rows(sqlite3_stmt* st, RowKind kind, const std::u16string& keyword,
                                      const char* case_locale) {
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
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) == SQLITE_NULL) continue;
    to_upper(sqlite3_column_text16(st, 0), sqlite3_column_bytes16(st, 0));
    if (kind == RowKind::keyword && upper.find(keyword) == std::u16string::npos) continue;
    if (kind != RowKind::two) {
      rows.push_back(upper);
      continue;
    }
    std::u16string row = upper;
    // Padded to 40 display columns, as the engine pads.
    if (const int w = tsv::forms::display_width(row); w < 40) row.append(static_cast<std::size_t>(40 - w), u' ');
    row += u"   ";
    if (sqlite3_column_type(st, 1) == SQLITE_NULL) {
      row += u"    ";
    } else {
      to_upper(sqlite3_column_text16(st, 1), sqlite3_column_bytes16(st, 1));
      row += upper;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The collation keys of `rows` with a collator of `locale`, one after the
// other in `keys`; where each begins in `key_at`.
void bare_keys(const std::vector<std::u16string>& rows, const icu::Locale& locale, std::vector<std::uint8_t>& keys,
               std::vector<std::size_t>& key_at) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) throw std::runtime_error("no collator");
  key_at.resize(rows.size());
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
}

// The bare minimum, single-threaded: step the rows with the SQLite C API,
// upper-case with ICU, build collation keys, sort.
Figures baseline(const Dataset& d, RowKind kind) {
  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  const auto t0 = Clock::now();
  const icu::Locale ctype = posix_locale("LC_CTYPE");
  Sqlite q(d.path, "SELECT Name, City FROM People");
  const std::u16string keyword = tsv::forms::upper_case(std::u16string_view(tsv::from_utf8(d.keyword)));
  std::vector<std::u16string> rows = bare_rows(q.st, kind, keyword, ctype.getName());
  std::vector<std::uint8_t> keys;
  std::vector<std::size_t> key_at;
  bare_keys(rows, posix_locale("LC_COLLATE"), keys, key_at);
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

// The bare minimum on every core: each thread reads a rowid slice of the
// table on a read-only connection of its own, upper-cases its rows and builds
// their collation keys with a collator of its own, as the single-threaded
// one does; then one sort of all the keys on every core (each thread sorts
// its own, then neighbouring runs are merged pairwise on as many threads).
Figures baseline_all_cores(const Dataset& d, RowKind kind) {
  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  const auto t0 = Clock::now();
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::int64_t lowest = 0, highest = 0;
  {
    Sqlite q(d.path, "SELECT (SELECT min(rowid) FROM People), (SELECT max(rowid) FROM People)");
    if (sqlite3_step(q.st) == SQLITE_ROW) lowest = sqlite3_column_int64(q.st, 0), highest = sqlite3_column_int64(q.st, 1);
  }
  const std::u16string keyword = tsv::forms::upper_case(std::u16string_view(tsv::from_utf8(d.keyword)));
  struct Item {
    const char* key;
    std::uint32_t row;
  };
  struct Part {
    std::vector<std::u16string> rows;
    std::vector<std::uint8_t> keys;
    std::vector<Item> items;
    std::string error;
  };
  std::vector<Part> parts(threads);
  const std::string case_locale = posix_locale("LC_CTYPE").getName();
  const icu::Locale collation = posix_locale("LC_COLLATE");
  auto read_part = [&](unsigned t) {
    Part& part = parts[t];
    const std::int64_t span = highest - lowest + 1;
    const std::int64_t first = lowest + span * t / threads, last = lowest + span * (t + 1) / threads - 1;
    try {
      Sqlite q(d.path, "SELECT Name, City FROM People WHERE rowid BETWEEN ?1 AND ?2");
      sqlite3_bind_int64(q.st, 1, first);
      sqlite3_bind_int64(q.st, 2, last);
      part.rows = bare_rows(q.st, kind, keyword, case_locale.c_str());
      std::vector<std::size_t> key_at;
      bare_keys(part.rows, collation, part.keys, key_at);
      part.items.resize(part.rows.size());
      for (std::size_t i = 0; i < part.rows.size(); ++i)
        part.items[i] = {reinterpret_cast<const char*>(part.keys.data()) + key_at[i], static_cast<std::uint32_t>(i)};
    } catch (const std::exception& e) {
      part.error = e.what();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(read_part, t);
  for (auto& w : workers) w.join();
  workers.clear();
  // Row numbers in record order across the parts, so that equal rows keep it.
  std::uint32_t offset = 0;
  for (Part& part : parts) {
    if (!part.error.empty()) throw std::runtime_error(part.error);
    for (Item& item : part.items) item.row += offset;
    offset += static_cast<std::uint32_t>(part.items.size());
  }
  auto less = [](const Item& a, const Item& b) {
    const int c = std::strcmp(a.key, b.key);
    return c != 0 ? c < 0 : a.row < b.row;
  };
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] { std::sort(parts[t].items.begin(), parts[t].items.end(), less); });
  for (auto& w : workers) w.join();
  std::vector<std::vector<Item>> runs;
  for (Part& part : parts) runs.push_back(std::move(part.items));
  while (runs.size() > 1) {
    std::vector<std::vector<Item>> merged((runs.size() + 1) / 2);
    workers.clear();
    for (std::size_t i = 0; i < merged.size(); ++i)
      workers.emplace_back([&, i] {
        if (2 * i + 1 == runs.size()) {
          merged[i] = std::move(runs[2 * i]);
          return;
        }
        merged[i].resize(runs[2 * i].size() + runs[2 * i + 1].size());
        std::merge(runs[2 * i].begin(), runs[2 * i].end(), runs[2 * i + 1].begin(), runs[2 * i + 1].end(),
                   merged[i].begin(), less);
      });
    for (auto& w : workers) w.join();
    runs.swap(merged);
  }
  f["ms"] = ms_between(t0, Clock::now());
  f["peak_kib"] = static_cast<double>(peak_rss_kib());
  double text = 0, listed = 0;
  for (const Part& part : parts) {
    for (const auto& r : part.rows) text += static_cast<double>(r.size()) * 2;
    listed += static_cast<double>(part.rows.size());
  }
  f["listed"] = listed;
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

// What a case opens: the cached SQLite table, its copy with an index on the
// name, or the same rows on a PostgreSQL server.
struct Target {
  std::string connection;
  std::string record_source;
};

Target sqlite_target(const std::string& path) { return {"sqlite:" + path, "People"}; }

tsv::ComPtr<IRowSource> open_people(const Target& t) {
  auto source = tsv::data::open_data_source(t.connection, t.record_source);
  if (!source.ok()) throw std::runtime_error(source.error().message);
  return source.value();
}

// One search as a host makes it: open the data source, create the engine,
// search with a scripted pick of the middle row. "ready" is the moment the
// dialog's modal loop first serves queued calls, which the scripted user does
// once the dialog is up and before its first step.
Figures engine_search(const Dataset& d, const std::string& method, const Target& target) {
  setenv("TESSIVAR_UI", "scripted", 1);
  unsetenv("TESSIVAR_UI_LOG");
  unsetenv("TESSIVAR_UI_SCRIPT");
  const bool keyword = method == "SearchKeywordOne";
  const long listed = keyword ? d.keyword_rows : d.names;
  // The transcript, read back below to see that the pick happened.
  tsv::forms::scripted::keep_transcript(true);
  const tsv::forms::Status pushed = tsv::forms::scripted::push("select " + std::to_string(listed / 2) + ";enter");
  if (!pushed) throw std::runtime_error(pushed.error().message);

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
  tsv::ComPtr<IRowSource> source = open_people(target);
  const auto opened = Clock::now();
  f["opened_kib"] = static_cast<double>(held_rss_kib(measuring));
  const auto created_from = Clock::now();
  tsv::ComPtr<_Tessivar> engine = create_engine();
  f["open_ms"] = ms_between(t0, opened);
  f["create_ms"] = ms_between(created_from, Clock::now());
  tsv::Bstr field(u"Name"), caption(u"Name"), caption2(u"City"), title(u"Find a person"),
      word(std::u16string_view(tsv::from_utf8(d.keyword)));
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

Figures find_last(const Dataset& d, const Target& target) {
  Figures f;
  f["start_kib"] = static_cast<double>(current_rss_kib());
  const auto t0 = Clock::now();
  tsv::ComPtr<IRowSource> source = open_people(target);
  tsv::ComPtr<_Tessivar> engine = create_engine();
  tsv::Bstr value(std::u16string_view(tsv::from_utf8(d.last_name))), field(u"Name");
  BSTR b_value = value.get(), b_field = field.get();
  tsv::Variant ds = tsv::Variant::unknown(source.get());
  VARIANT_BOOL found = 0;
  const auto called = Clock::now();
  HRESULT hr = engine->Find1(&b_value, &b_field, ds.get(), &found);
  const auto returned = Clock::now();
  f["ms"] = ms_between(t0, returned);
  f["find_ms"] = ms_between(called, returned);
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
  // The scan reads up to the whole list a key: past a million rows, the
  // first of the keys are scanned, enough to show the index lands where it
  // does without hours of scanning.
  const std::size_t scanned_keys =
      std::min(typed.size(), std::max<std::size_t>(50, std::size_t{1000000000} / std::max<std::size_t>(names.size(), 1)));
  for (std::size_t k = 0; k < scanned_keys; ++k) {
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
  f["scanned_keys"] = static_cast<double>(scanned_keys);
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

// The PostgreSQL server's connection text, from the file that holds it.
std::string read_connection(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.empty()) throw std::runtime_error("no connection text in " + file);
  return line;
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
    Target target = sqlite_target(d.path);
    if (o.target == "indexed") target = sqlite_target(indexed_copy(d));
    if (o.target == "postgres") target = Target{read_connection(o.pg_connection), o.pg_table};
    Figures f;
    if (o.measure == "baseline-one")
      f = baseline(d, RowKind::one);
    else if (o.measure == "baseline-keyword")
      f = baseline(d, RowKind::keyword);
    else if (o.measure == "baseline-two")
      f = baseline(d, RowKind::two);
    else if (o.measure == "baseline-one-cores")
      f = baseline_all_cores(d, RowKind::one);
    else if (o.measure == "baseline-keyword-cores")
      f = baseline_all_cores(d, RowKind::keyword);
    else if (o.measure == "baseline-two-cores")
      f = baseline_all_cores(d, RowKind::two);
    else if (o.measure == "Find1")
      f = find_last(d, target);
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
      f = engine_search(d, o.measure, target);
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
Child run_child(const std::vector<std::string>& argv, const std::string& input = {},
                const std::vector<std::string>& env = {}) {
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
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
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
// One repetition of a case in a measuring process of its own; `extra` are
// further options of that process (--target, --pg-connection, ...).
std::optional<Figures> measure_once(const Options& o, const std::string& name, long rows, std::string& failure,
                                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {self_path(), "bench", "--measure", name, "--rows", std::to_string(rows), "--cache",
                                   o.cache, "--prefixes", std::to_string(o.prefixes), "--qt-module", o.qt_module};
  argv.insert(argv.end(), extra.begin(), extra.end());
  Child c = run_child(argv);
  auto at = c.out.find("FIGURES ");
  if (c.status != 0 || at == std::string::npos) {
    failure = "exit status " + std::to_string(c.status);
    return std::nullopt;
  }
  return parse_figures(c.out.substr(at + 8));
}

// The median of each figure of `runs`, and the largest peak memory.
Figures summarize(const std::vector<Figures>& runs) {
  Figures out;
  for (const auto& [key, value] : runs.front()) {
    std::vector<double> values;
    for (const auto& r : runs) values.push_back(r.count(key) ? r.at(key) : 0);
    out[key] = key == "peak_kib" ? *std::max_element(values.begin(), values.end()) : median(values);
  }
  return out;
}

// The figures of one case: each repetition in its own process.
std::optional<Figures> repeat(const Options& o, const std::string& name, long rows, int repetitions,
                              std::string& failure) {
  std::vector<Figures> runs;
  for (int i = 0; i < repetitions; ++i) {
    auto f = measure_once(o, name, rows, failure);
    if (!f) return std::nullopt;
    runs.push_back(*f);
  }
  return summarize(runs);
}

// A case of an interleaved run: one repetition of it (a process of its own).
struct Job {
  std::string name;
  std::function<std::optional<Figures>(std::string& failure)> once;
};

// Runs every job `repetitions` times in turn (A, B, C, A, B, C, ...), so that
// what else the machine does falls on all alike; the median figures of each,
// or the failure of the first repetition that failed.
std::map<std::string, std::optional<Figures>> interleave(const std::vector<Job>& jobs, int repetitions,
                                                         std::map<std::string, std::string>& failures) {
  std::map<std::string, std::vector<Figures>> runs;
  std::map<std::string, std::optional<Figures>> out;
  for (int i = 0; i < repetitions; ++i)
    for (const Job& job : jobs) {
      if (failures.count(job.name)) continue;
      std::string why;
      auto f = job.once(why);
      if (!f) failures[job.name] = why;
      else runs[job.name].push_back(*f);
    }
  for (const Job& job : jobs)
    out[job.name] = failures.count(job.name) || runs[job.name].empty() ? std::nullopt : std::optional(summarize(runs[job.name]));
  return out;
}

// Another program's run, timed from start to exit: its time and peak memory.
std::optional<Figures> program_once(const std::vector<std::string>& argv, std::string& failure,
                                    const std::vector<std::string>& env = {}, const std::string& input = {},
                                    std::string* out = nullptr) {
  Child c = run_child(argv, input, env);
  if (c.status != 0) {
    failure = argv[0] + ": exit status " + std::to_string(c.status);
    return std::nullopt;
  }
  if (out) *out = c.out;
  return Figures{{"ms", c.ms}, {"peak_kib", static_cast<double>(c.peak_kib)}};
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
      "opens the data source as a host does. Cases run in turn, each repetition in a process of its own; \"every "
      "core\" is the bare minimum with a thread per core.\n"
      "B/row: peak resident memory beyond the process's own at start, per listed row (the sort's working memory "
      "included); on \"list held\" rows what the list keeps while the dialog is up; B/row<=: 1.5 x the listed text "
      "(UTF-16) plus 32.\n");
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
    if (s < 2) return fail("a size must be at least 2 rows");
  if (o.cache.empty()) o.cache = default_cache();
  if (o.fzf.empty()) o.fzf = find_on_path("fzf");
  if (o.pg_server.empty() && std::filesystem::exists("scripts/pg-test-server"))
    o.pg_server = std::filesystem::absolute("scripts/pg-test-server").string();
  unsetenv("FZF_DEFAULT_OPTS");
  unsetenv("FZF_DEFAULT_COMMAND");
  try {
    std::filesystem::create_directories(o.cache);
    o.cache = std::filesystem::absolute(o.cache).string();
    register_servers(o);
  } catch (const std::exception& e) {
    return fail(e.what());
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

  // The PostgreSQL test server, started when the first size needs it.
  std::optional<PgServer> pg;
  auto postgres = [&]() -> const PgServer& {
    if (!pg) {
      pg = PgServer{};
      if (o.no_postgres) pg->why = "left out (--no-postgres)";
      else if (o.quick) pg->why = "left out with --quick";
      else pg = start_postgres(o.pg_server, o.cache + "/postgres");
    }
    return *pg;
  };
  const std::string sqlite3_program = find_on_path("sqlite3"), psql_program = find_on_path("psql");

  for (long rows : o.sizes) {
    Dataset d;
    std::string indexed;
    try {
      d = dataset(o.cache, rows);
      indexed = indexed_copy(d);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    const std::vector<std::string> on_indexed = {"--target", "indexed"};
    // The value only the last record holds, as each rival looks it up.
    std::string last_sql = d.last_name;
    for (std::size_t at = 0; (at = last_sql.find('\'', at)) != std::string::npos; at += 2) last_sql.insert(at, "'");
    const std::string sqlite3_query = "SELECT * FROM People WHERE Name = '" + last_sql + "' COLLATE NOCASE";

    // --- Every SQLite case, interleaved ---
    std::vector<Job> jobs;
    auto kit = [&](const std::string& job, const std::string& kind, std::vector<std::string> extra = {}) {
      jobs.push_back({job, [&o, kind, rows, extra](std::string& why) { return measure_once(o, kind, rows, why, extra); }});
    };
    for (const char* kind : {"baseline-one", "baseline-one-cores", "baseline-keyword", "baseline-keyword-cores",
                             "baseline-two", "baseline-two-cores", "SearchOne", "SearchKeywordOne", "SearchTwo",
                             "SearchProgressiveOne", "Find1"})
      kit(kind, kind);
    kit("Find1 indexed", "Find1", on_indexed);
    auto program = [&](const std::string& job, std::vector<std::string> argv, std::string input = {}) {
      jobs.push_back({job, [argv, input](std::string& why) { return program_once(argv, why, {}, input); }});
    };
    program("tessivar find", {self_path(), "find", "sqlite:" + d.path, "People", "--field", "Name", "--value", d.last_name});
    program("tessivar find indexed",
            {self_path(), "find", "sqlite:" + indexed, "People", "--field", "Name", "--value", d.last_name});
    if (!sqlite3_program.empty()) {
      program("sqlite3", {sqlite3_program, "-readonly", d.path, sqlite3_query});
      program("sqlite3 indexed", {sqlite3_program, "-readonly", indexed, sqlite3_query});
    }
    if (!o.fzf.empty()) program("fzf", {o.fzf, "--filter", d.keyword, "--exact"}, d.names_path);
    const bool with_qt = !o.no_qt && !o.qt_module.empty();
    if (with_qt) kit("qt-open", "qt-open");
    std::map<std::string, std::string> failures;
    std::map<std::string, std::optional<Figures>> results = interleave(jobs, repetitions, failures);
    auto got = [&](const std::string& job) -> const Figures* {
      auto it = results.find(job);
      return it != results.end() && it->second ? &*it->second : nullptr;
    };
    auto why = [&](const std::string& job) { return failures.count(job) ? failures[job] : std::string("no result"); };

    base.clear();
    const std::pair<const char*, const char*> kinds[] = {
        {"baseline-one", "bare minimum, one column"},
        {"baseline-keyword", "bare minimum, keyword"},
        {"baseline-two", "bare minimum, two columns"}};
    for (const auto& [kind, label] : kinds) {
      for (const bool cores : {false, true}) {
        const std::string job = std::string(kind) + (cores ? "-cores" : "");
        const std::string name = std::string(label) + (cores ? ", every core" : "");
        const Figures* f = got(job);
        if (!f) {
          failed_row(name, rows, why(job));
          continue;
        }
        base[job] = *f;
        Row r;
        r.name = name;
        r.rows = rows;
        r.ms = f->at("ms");
        if (!cores) memory(r, kind, kind, *f);
        else r.peak_mib = f->at("peak_kib") / 1024.0;
        r.note = "listed " + std::to_string(static_cast<long>(f->at("listed")));
        table.push_back(r);
        times[{name, rows}] = *r.ms;
      }
    }
    auto ratio_to = [&](const std::string& kind, double ms) -> std::optional<double> {
      if (!base.count(kind)) return std::nullopt;
      return ms / base[kind].at("ms");
    };
    std::optional<double> keyword_total;
    std::map<std::string, double> close_ms;  // after the pick: total less ready
    for (const auto& [method, kind] : {std::pair{"SearchOne", "baseline-one"},
                                       std::pair{"SearchKeywordOne", "baseline-keyword"},
                                       std::pair{"SearchTwo", "baseline-two"},
                                       std::pair{"SearchProgressiveOne", "baseline-one"}}) {
      const Figures* f = got(method);
      if (!f) {
        failed_row(method, rows, why(method));
        continue;
      }
      const std::string cores = std::string(kind) + "-cores";
      Row ready;
      ready.name = std::string(method) + " ready";
      ready.rows = rows;
      ready.ms = f->at("ready_ms");
      ready.ratio = ratio_to(kind, *ready.ms);
      ready.against = "bare minimum";
      ready.target = "<= 1.0 x bare minimum";
      if (ready.ratio) ready.met = *ready.ratio <= 1.0;
      char phases[160];
      std::snprintf(phases, sizeof phases, "open %.0f ms, engine created %.0f ms; resident at ready %.1f MiB",
                    f->at("open_ms"), f->at("create_ms"), f->count("ready_kib") ? f->at("ready_kib") / 1024.0 : 0.0);
      ready.note = phases;
      table.push_back(ready);
      times[{ready.name, rows}] = *ready.ms;
      Row on_cores{std::string(method) + " ready vs every core", rows, f->at("ready_ms"), ratio_to(cores, f->at("ready_ms")),
                   "every core"};
      on_cores.target = "<= 0.8 x every core";
      if (on_cores.ratio) on_cores.met = *on_cores.ratio <= 0.8;
      table.push_back(on_cores);
      Row total;
      total.name = std::string(method) + " total (pick)";
      total.rows = rows;
      total.ms = f->at("ms");
      total.ratio = ratio_to(kind, *total.ms);
      total.against = "bare minimum";
      // The peak: the sort's working memory included; what the list keeps is
      // the "list held" row.
      memory(total, method, kind, *f);
      table.push_back(total);
      times[{total.name, rows}] = *total.ms;
      close_ms[method] = f->at("ms") - f->at("ready_ms");
      if (base.count(cores) && std::string(kind) != "baseline-keyword") {
        Row peak{std::string(method) + " peak vs every core", rows};
        peak.peak_mib = f->at("peak_kib") / 1024.0;
        peak.ratio = f->at("peak_kib") / base[cores].at("peak_kib");
        peak.against = "every core, peak";
        peak.target = std::string(method) == "SearchOne" ? "memory: <= 0.8 x every core" : "";
        if (!peak.target.empty()) peak.met = *peak.ratio <= 0.8;
        peak.note = "peak resident memory of the whole search process beside the bare minimum's on every core";
        table.push_back(peak);
      }
      if (std::string(kind) != "baseline-keyword" && f->count("ready_kib") && f->count("opened_kib") &&
          total.bytes_per_row_max) {
        // What the list itself holds once the dialog is up: its texts, its
        // order and (type-ahead) its prefix index. Less the same figure at the
        // small table's size, which is what the first search of a process
        // costs whatever the rows (the collator's data, the dialog), as for
        // the peak.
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
    if (close_ms.count("SearchOne") && close_ms.count("SearchProgressiveOne")) {
      Row r{"type-ahead close after the pick", rows, close_ms["SearchProgressiveOne"],
            close_ms["SearchProgressiveOne"] / close_ms["SearchOne"], "SearchOne close"};
      r.target = "<= 1.05 x plain close";
      r.met = *r.ratio <= 1.05;
      char note[120];
      std::snprintf(note, sizeof note, "total less ready: SearchProgressiveOne %.1f ms, SearchOne %.1f ms",
                    close_ms["SearchProgressiveOne"], close_ms["SearchOne"]);
      r.note = note;
      table.push_back(r);
    }

    // Find1 of the last record's name, in the measuring process (its call,
    // with the open and the engine's creation in the note); the tessivar find
    // command beside sqlite3 on the same file, both whole processes.
    // A Find1 row: the call's time against 20 ms with an index, the peak
    // against 64 MiB; the whole (open and engine) in the note.
    auto find_row = [&](const std::string& name, const Figures& f, bool with_index) {
      Row r{name, rows, f.at("find_ms")};
      r.peak_mib = f.at("peak_kib") / 1024.0;
      r.target = with_index ? "<= 20 ms, < 64 MiB" : "< 64 MiB";
      r.met = (!with_index || *r.ms <= 20.0) && *r.peak_mib < 64.0;
      char note[120];
      std::snprintf(note, sizeof note, "the Find1 call; with the open and the engine's creation %.1f ms", f.at("ms"));
      r.note = note;
      return r;
    };
    const Figures* sqlite3_plain = got("sqlite3");
    const Figures* sqlite3_indexed = got("sqlite3 indexed");
    for (const bool with_index : {false, true}) {
      const std::string job = with_index ? "Find1 indexed" : "Find1";
      const std::string name = with_index ? "Find1 (last record), indexed" : "Find1 (last record)";
      const Figures* f = got(job);
      if (!f) {
        failed_row(name, rows, why(job));
        continue;
      }
      Row r = find_row(name, *f, with_index);
      table.push_back(r);
      times[{name, rows}] = *r.ms;
      const std::string process = with_index ? "tessivar find indexed" : "tessivar find";
      const Figures* p = got(process);
      const Figures* rival = with_index ? sqlite3_indexed : sqlite3_plain;
      const std::string rival_name = std::string("sqlite3 ... COLLATE NOCASE") + (with_index ? ", indexed" : "");
      if (rival) {
        Row s{rival_name, rows, rival->at("ms")};
        s.peak_mib = rival->at("peak_kib") / 1024.0;
        s.note = "sqlite3 -readonly FILE \"" + sqlite3_query + "\"";
        table.push_back(s);
      } else if (sqlite3_program.empty()) {
        Row s{rival_name, rows};
        s.note = "skipped: no sqlite3 on PATH";
        table.push_back(s);
      } else {
        failed_row(rival_name, rows, why(with_index ? "sqlite3 indexed" : "sqlite3"));
      }
      if (!p) {
        failed_row(process, rows, why(process));
        continue;
      }
      Row t{process + " (last record)", rows, p->at("ms")};
      t.peak_mib = p->at("peak_kib") / 1024.0;
      if (rival) {
        t.ratio = p->at("ms") / rival->at("ms");
        t.against = "sqlite3";
        if (!with_index) {
          t.target = "<= 1.0 x sqlite3";
          t.met = *t.ratio <= 1.0;
        }
      }
      t.note = "whole processes, each started afresh";
      table.push_back(t);
    }

    {
      std::string failure;
      if (auto f = repeat(o, "type-ahead", rows, 1, failure)) {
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
          r.note = std::to_string(static_cast<long>(f->at("keys"))) + " keys, each its fastest of 3 rounds; " +
                   (f->at("scanned_keys") < f->at("keys")
                        ? "the first " + std::to_string(static_cast<long>(f->at("scanned_keys"))) + " scanned: "
                        : std::string()) +
                   same_note + upper;
          table.push_back(r);
        }
        table.push_back(Row{"linear scan key, median", rows, f->at("scan_median_us") / 1000.0});
        table.push_back(Row{"linear scan key, worst", rows, f->at("scan_worst_us") / 1000.0});
      } else {
        failed_row("type-ahead", rows, failure);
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
      if (o.qt_module.empty()) {
        Row r{"Qt SearchForm3 open", rows};
        r.note = "skipped: built without Qt";
        table.push_back(r);
      } else if (const Figures* f = got("qt-open")) {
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
        failed_row("Qt SearchForm3 open", rows, why("qt-open"));
      }
      if (o.qt_module.empty()) {
        // Said on the row above.
      } else if (std::string failure; auto f = repeat(o, "qt-filter", rows, 1, failure)) {
        for (const auto& [label, key] : {std::pair{"Qt SearchForm3 filter first key", "first_key_ms"},
                                         std::pair{"Qt SearchForm3 filter key, median", "median_ms"},
                                         std::pair{"Qt SearchForm3 filter key, worst", "worst_ms"}}) {
          Row r{label, rows, std::optional<double>(f->at(key))};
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
        failed_row("Qt SearchForm3 filter key", rows, why("qt-filter"));
      }
    }
    if (o.fzf.empty()) {
      Row r{"fzf --filter", rows};
      r.note = "skipped: no fzf on PATH";
      table.push_back(r);
    } else if (const Figures* f = got("fzf")) {
      // fzf exits 1 when nothing matches; both are runs.
      Row r{"fzf --filter " + d.keyword + " --exact", rows, f->at("ms")};
      r.peak_mib = f->at("peak_kib") / 1024.0;
      r.note = "the kit lists " + std::to_string(d.keyword_rows);
      table.push_back(r);
      if (keyword_total) {
        Row k{"SearchKeywordOne total vs fzf", rows, *keyword_total, *keyword_total / f->at("ms"), "fzf"};
        k.target = "<= 1.0 x fzf";
        k.met = *k.ratio <= 1.0;
        table.push_back(k);
      }
    } else {
      failed_row("fzf --filter", rows, why("fzf"));
    }

    // --- PostgreSQL: the same rows on the test server ---
    const PgServer& server = postgres();
    if (!server.ok()) {
      Row r{"PostgreSQL cases", rows};
      r.note = "skipped: " + server.why;
      table.push_back(r);
      continue;
    }
    const std::string pg_table = "people_" + std::to_string(rows);
    std::string conninfo;
    try {
      conninfo = read_connection(server.connection_file);
      load_people(conninfo, d, pg_table);
    } catch (const std::exception& e) {
      failed_row("PostgreSQL cases", rows, e.what());
      continue;
    }
    const std::vector<std::string> on_pg = {"--target", "postgres", "--pg-connection", server.connection_file,
                                            "--pg-table", pg_table};
    // Named copies: a lambda may not capture a structured binding here.
    const auto pg_parts = without_password(conninfo);
    const std::string pg_text = pg_parts.first, pg_password = pg_parts.second;
    const std::string psql_query = "SELECT * FROM " + pg_table + " WHERE lower(Name) = lower('" + last_sql + "')";
    auto pg_jobs = [&](bool with_index) {
      std::vector<Job> j;
      const std::string suffix = with_index ? " indexed" : "";
      j.push_back({"Find1 pg" + suffix, [&o, rows, on_pg](std::string& w) { return measure_once(o, "Find1", rows, w, on_pg); }});
      if (!psql_program.empty()) {
        const std::vector<std::string> argv = {psql_program, "-X", "-A", "-t", "-q", "-d", pg_text, "-c", psql_query};
        const std::vector<std::string> env = {"PGPASSWORD=" + pg_password};
        j.push_back({"psql" + suffix, [argv, env](std::string& w) { return program_once(argv, w, env); }});
      }
      if (!with_index)
        j.push_back({"SearchOne pg", [&o, rows, on_pg](std::string& w) { return measure_once(o, "SearchOne", rows, w, on_pg); }});
      return j;
    };
    for (const bool with_index : {false, true}) {
      if (with_index) {
        try {
          run_sql(conninfo, "CREATE INDEX " + pg_table + "_lower ON " + pg_table + " (lower(Name)); ANALYZE " + pg_table);
        } catch (const std::exception& e) {
          failed_row("PostgreSQL with an index", rows, e.what());
          break;
        }
      }
      std::map<std::string, std::string> pg_failures;
      auto pg_results = interleave(pg_jobs(with_index), repetitions, pg_failures);
      const std::string suffix = with_index ? " indexed" : "";
      auto pg_got = [&](const std::string& job) -> const Figures* {
        auto it = pg_results.find(job);
        return it != pg_results.end() && it->second ? &*it->second : nullptr;
      };
      const Figures* rival = pg_got("psql" + suffix);
      const std::string name = std::string("Find1 on PostgreSQL (last record)") + (with_index ? ", indexed" : "");
      if (rival) {
        Row r{std::string("psql ... lower(Name) = lower(...)") + (with_index ? ", indexed" : ""), rows, rival->at("ms")};
        r.peak_mib = rival->at("peak_kib") / 1024.0;
        r.note = "psql -c \"" + psql_query + "\"" + (with_index ? " with an index on lower(Name)" : "");
        table.push_back(r);
      }
      if (const Figures* f = pg_got("Find1 pg" + suffix)) {
        Row r = find_row(name, *f, with_index);
        if (rival) {
          r.ratio = f->at("ms") / rival->at("ms");
          r.against = "psql";
          r.note += "; ratio: all of it to psql's whole process";
        }
        table.push_back(r);
      } else {
        failed_row(name, rows, pg_failures.count("Find1 pg" + suffix) ? pg_failures["Find1 pg" + suffix] : "no result");
      }
      if (with_index) continue;
      if (const Figures* f = pg_got("SearchOne pg")) {
        Row ready{"SearchOne on PostgreSQL ready", rows, f->at("ready_ms"), ratio_to("baseline-one-cores", f->at("ready_ms")),
                  "every core (SQLite)"};
        char note[160];
        std::snprintf(note, sizeof note, "open %.0f ms; resident at ready %.1f MiB", f->at("open_ms"),
                      f->count("ready_kib") ? f->at("ready_kib") / 1024.0 : 0.0);
        ready.note = note;
        table.push_back(ready);
        Row total{"SearchOne on PostgreSQL total (pick)", rows, f->at("ms")};
        total.peak_mib = f->at("peak_kib") / 1024.0;
        table.push_back(total);
      } else {
        failed_row("SearchOne on PostgreSQL", rows, pg_failures.count("SearchOne pg") ? pg_failures["SearchOne pg"] : "no result");
      }
    }
    try {
      run_sql(conninfo, "DROP TABLE IF EXISTS " + pg_table);
    } catch (const std::exception&) {
      // A table left on a throw-away server goes with it.
    }
  }
  if (pg) stop_postgres(*pg);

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
  command.add_flag("--no-postgres", o->no_postgres, "Leave out the cases on a PostgreSQL server");
  command.add_option("--pg-server", o->pg_server,
                     "The script that starts a throw-away PostgreSQL server (default: scripts/pg-test-server of the "
                     "checkout the command runs in; a server the test suite started is used instead when "
                     "TESSIVAR_PG_CONNECTION_FILE names it)");
  // The measuring process.
  command.add_option("--measure", o->measure)->group("");
  command.add_option("--rows", o->rows)->group("");
  command.add_option("--target", o->target)->group("");
  command.add_option("--pg-connection", o->pg_connection)->group("");
  command.add_option("--pg-table", o->pg_table)->group("");
  return Run([o] { return run_bench(*o); });
}};

}  // namespace
