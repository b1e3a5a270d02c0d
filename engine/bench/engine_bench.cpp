// Benchmark of the engine's searches over large SQLite tables.
//
//   engine_bench [--case NAME] [--engine-only] [ROWS...]   (default 100000 1000000)
//
// For each size it prints, per search, the time and peak memory of a whole
// search as a host does it (open the SQLite data source, then SearchOne,
// SearchKeywordOne or SearchTwo with a scripted pick of the first row),
// beside the bare minimum of the same work in the same run: step the rows
// with the SQLite C API, upper-case each value with ICU, build collation
// keys and sort them. Each measurement runs in a child process of its own,
// so its peak memory is its own; the best of three runs is shown.
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/data/data.h"
#include "tessivar/engine/tessivar.h"
#include "tessivar/forms/scripted.h"
#include "tessivar/forms/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A table "T" of `rows` customers: LastName and City drawn from lists with
// accented letters, numbered so that most values are distinct.
std::string make_database(const std::string& dir, long rows) {
  const std::string path = dir + "/customers-" + std::to_string(rows) + ".db";
  if (std::filesystem::exists(path)) return path;
  const char* names[] = {"Müller", "O'Brien", "García", "Nguyễn", "Smith", "Dąbrowski", "Lefèvre", "Søndergaard",
                         "Yılmaz", "Žukauskas", "Baker", "Castillo", "Fischer", "Hansen", "Kowalski", "Rossi"};
  const char* cities[] = {"Paris", "Zürich", "Kraków", "Hà Nội", "Reykjavík", "São Paulo", "London", "Oslo",
                          "Wien", "Köln", "Århus", "Łódź", "Sevilla", "Dublin", "Praha", "Genève"};
  std::mt19937 rng(42);
  sqlite3* db = nullptr;
  // Another run may be making the same table at this moment.
  const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
  std::filesystem::remove(tmp);
  sqlite3_open(tmp.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                   "CREATE TABLE T (ID INTEGER PRIMARY KEY, LastName TEXT, City TEXT); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO T (LastName, City) VALUES (?, ?)", -1, &st, nullptr);
  for (long i = 0; i < rows; ++i) {
    std::string name = std::string(names[rng() % 16]) + " " + std::to_string(rng() % 100000);
    std::string city = cities[rng() % 16];
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (i % 50 == 7)
      sqlite3_bind_null(st, 2);
    else
      sqlite3_bind_text(st, 2, city.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::filesystem::rename(tmp, path);
  return path;
}

// --- The bare minimum ---

// Steps the rows, upper-cases LastName (and City for two columns, padded as
// the two-column rows are), keeps the texts, builds collation keys, sorts.
double bare_minimum(const std::string& path, bool two_columns, const char16_t* keyword) {
  auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT LastName, City FROM T", -1, &st, nullptr);
  UErrorCode status = U_ZERO_ERROR;
  std::vector<std::u16string> rows;
  std::u16string upper, row;
  auto to_upper = [&](const void* text, int bytes) {
    const auto* src = static_cast<const UChar*>(text);
    int32_t len = bytes / 2;
    upper.resize(static_cast<std::size_t>(len) + 8);
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), src, len, "", &e);
    if (n > static_cast<int32_t>(upper.size())) {
      upper.resize(static_cast<std::size_t>(n));
      e = U_ZERO_ERROR;
      u_strToUpper(upper.data(), n, src, len, "", &e);
    }
    upper.resize(static_cast<std::size_t>(n));
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) == SQLITE_NULL) continue;
    to_upper(sqlite3_column_text16(st, 0), sqlite3_column_bytes16(st, 0));
    if (!two_columns) {
      if (keyword && upper.find(keyword) == std::u16string::npos) continue;
      rows.push_back(upper);
      continue;
    }
    row = upper;
    // Padded to 40 display columns, as the engine pads.
    if (const int w = tsv::forms::display_width(row); w < 40) row.append(static_cast<std::size_t>(40 - w), u' ');
    row += u"   ";
    if (sqlite3_column_type(st, 1) == SQLITE_NULL) {
      row += u"    ";
    } else {
      to_upper(sqlite3_column_text16(st, 1), sqlite3_column_bytes16(st, 1));
      row += upper;
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  std::vector<std::vector<uint8_t>> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int32_t n = collator->getSortKey(rows[i].data(), static_cast<int32_t>(rows[i].size()), nullptr, 0);
    keys[i].resize(static_cast<std::size_t>(n));
    collator->getSortKey(rows[i].data(), static_cast<int32_t>(rows[i].size()), keys[i].data(), n);
  }
  std::vector<std::uint32_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::strcmp(reinterpret_cast<const char*>(keys[a].data()), reinterpret_cast<const char*>(keys[b].data())) < 0;
  });
  return seconds_since(start);
}

// --- The engine ---

enum class Search { one, keyword_one, two };

struct EngineTimes {
  double open = 0, search = 0;
};

EngineTimes engine_search(const std::string& path, Search which) {
  EngineTimes t;
  auto start = Clock::now();
  auto source = tsv::data::open_data_source("sqlite:" + path, "T");
  if (!source.ok()) {
    std::fprintf(stderr, "%s\n", source.error().message.c_str());
    std::exit(3);
  }
  t.open = seconds_since(start);

  tsv::ComPtr<_Tessivar> engine;
  HRESULT hr = CoCreateInstance(tsv::engine::CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER, tsv::engine::IID__Tessivar,
                                engine.put_void());
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot create the engine: %s\n", tsv::to_utf8(tsv::error_description(hr)).c_str());
    std::exit(3);
  }
  (void)tsv::forms::scripted::push("select 0;enter");
  BSTR field = tsv::alloc_bstr(u"LastName"), caption = tsv::alloc_bstr(u"Name"), caption2 = tsv::alloc_bstr(u"City"),
       title = tsv::alloc_bstr(u"Find"), keyword = tsv::alloc_bstr(u"ü");
  SHORT number = 1, number2 = 2;
  tsv::Variant ds = tsv::Variant::unknown(source.value().get());
  tsv::Variant result;
  start = Clock::now();
  switch (which) {
    case Search::one: engine->SearchOne(&field, &number, &caption, &title, ds.get(), result.put()); break;
    case Search::keyword_one:
      engine->SearchKeywordOne(&field, &keyword, &number, &caption, &title, ds.get(), result.put());
      break;
    case Search::two:
      engine->SearchTwo(&field, &number, &caption, &number2, &caption2, &title, ds.get(), result.put());
      break;
  }
  t.search = seconds_since(start);
  for (BSTR b : {field, caption, caption2, title, keyword}) SysFreeString(b);
  return t;
}

// Runs `body` in a child process; returns its figures and peak memory (KiB).
struct Figures {
  double a = 0, b = 0;
  long peak_kib = 0;
};
Figures in_child(const std::function<Figures()>& body) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(3);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f = body();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    f.peak_kib = usage.ru_maxrss;
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) {
    std::fprintf(stderr, "a measurement failed\n");
    std::exit(3);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

Figures best_of_three(const std::function<Figures()>& body) {
  Figures best{1e30, 1e30, 0};
  for (int i = 0; i < 3; ++i) {
    Figures f = in_child(body);
    if (f.a + f.b < best.a + best.b) best = f;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  std::string only;
  bool engine_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc)
      only = argv[++i];
    else if (std::strcmp(argv[i], "--engine-only") == 0)
      engine_only = true;
    else
      sizes.push_back(std::atol(argv[i]));
  }
  if (sizes.empty()) sizes = {100000, 1000000};

  const std::string dir = (std::filesystem::temp_directory_path() / "tessivar-engine-bench").string();
  std::filesystem::create_directories(dir);
  setenv("TESSIVAR_UI", "scripted", 1);
  unsetenv("TESSIVAR_UI_LOG");
  // A registry of this run's own: the tables are shared between runs, but
  // another tree's run at the same time must not register its libraries
  // over this one's.
  std::string registry_dir = dir + "/registry-XXXXXX";
  if (::mkdtemp(registry_dir.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a directory in %s\n", dir.c_str());
    return 3;
  }
  struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_registry{registry_dir};
  const std::string registry = registry_dir + "/registry";
  setenv("TESSIVAR_REGISTRY", registry.c_str(), 1);
  for (const char* lib : {TESSIVAR_DATA_PATH, TESSIVAR_ENGINE_PATH}) {
    void* h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    auto reg = h ? reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllRegisterServer")) : nullptr;
    if (!reg || FAILED(reg())) {
      std::fprintf(stderr, "cannot register %s\n", lib);
      return 3;
    }
  }

  std::printf("%-18s %9s %10s %10s %10s %8s %8s %10s %10s\n", "search", "rows", "bare s", "open s", "search s",
              "ratio", "search/", "bare MiB", "engine MiB");
  for (long rows : sizes) {
    const std::string path = make_database(dir, rows);
    struct Case {
      const char* name;
      Search search;
      bool two;
      const char16_t* keyword;
    };
    for (Case c : {Case{"SearchOne", Search::one, false, nullptr},
                   Case{"SearchKeywordOne", Search::keyword_one, false, u"Ü"},
                   Case{"SearchTwo", Search::two, true, nullptr}}) {
      if (!only.empty() && only != c.name) continue;
      Figures bare{1, 0, 0};
      if (!engine_only) bare = best_of_three([&] { return Figures{bare_minimum(path, c.two, c.keyword), 0, 0}; });
      Figures engine = best_of_three([&] {
        CoInitialize(nullptr);
        EngineTimes t = engine_search(path, c.search);
        return Figures{t.open, t.search, 0};
      });
      std::printf("%-18s %9ld %10.3f %10.3f %10.3f %8.2f %8.2f %10.1f %10.1f\n", c.name, rows, bare.a, engine.a,
                  engine.b, (engine.a + engine.b) / bare.a, engine.b / bare.a, bare.peak_kib / 1024.0,
                  engine.peak_kib / 1024.0);
      std::fflush(stdout);
    }
  }
  std::printf("ratio: (open + search) / bare; search/: search alone / bare. A search includes the scripted user's\n"
              "show and pick; the bare minimum runs on one core, the list builds its keys and sorts on several.\n");
  return 0;
}
