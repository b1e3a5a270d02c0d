// Binding and walking a million SQLite rows through a recordset, beside the
// bare SQLite C API loop over the same query, in the same run.
//
//   data_recordset_bench [ROWS] [DATABASE]
//
// Prints both times (best of five), their ratio and the peak memory. The
// recordset path opens the source (which runs the query once and keeps the
// rowset), binds a recordset and reads one text field of every record
// through Fields.Item(...).Value; the bare loop steps every row and reads
// every column. Then opening the source alone, read on one connection and
// in rowid slices on several at once, best of five each.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "sqlite_read.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/data.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void make_database(const std::string& path, long rows) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                         "CREATE TABLE Customers (ID INTEGER PRIMARY KEY, Name TEXT, City TEXT, Phone TEXT)",
                     nullptr, nullptr, nullptr),
        db, "create");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO Customers (Name, City, Phone) VALUES (?, ?, ?)", -1, &st, nullptr), db, "prepare");
  static const char* cities[] = {"Paris", "Dublin", "Berlin", "Rome", "Lisbon", "Oslo", "Zürich", "Kraków"};
  for (long i = 0; i < rows; ++i) {
    std::string name = "Customer " + std::to_string(i * 7919 % rows);
    std::string phone = "+44 20 " + std::to_string(1000000 + i);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, cities[i % 8], -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, phone.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// The bare minimum: step every row of the query and read every column.
double bare_loop(const std::string& path, long expected, std::size_t& checksum) {
  auto t = Clock::now();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT *, _rowid_ FROM \"Customers\"", -1, &st, nullptr), db, "prepare");
  long rows = 0;
  checksum = 0;
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        sqlite3_column_text(st, c);
        checksum += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      } else {
        checksum += static_cast<std::size_t>(sqlite3_column_int64(st, c) & 1);
      }
    }
    ++rows;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  double s = seconds_since(t);
  if (rows != expected) std::fprintf(stderr, "bare loop saw %ld rows\n", rows), std::exit(1);
  return s;
}

double recordset_walk(const std::string& path, long expected, std::size_t& checksum, double& open_part) {
  auto t = Clock::now();
  auto source = tsv::data::open_data_source("sqlite:" + path, "Customers");
  if (!source) std::fprintf(stderr, "%s\n", source.error().message.c_str()), std::exit(1);
  open_part = seconds_since(t);
  auto rs = tsv::data::create_recordset();
  if (FAILED(rs->putref_DataSource(source->get())) || FAILED(rs->MoveFirst())) std::fprintf(stderr, "bind failed\n"), std::exit(1);
  long rows = 0;
  checksum = 0;
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I2;
  index.iVal = 1;
  VARIANT value;
  VariantInit(&value);
  for (;;) {
    VARIANT_BOOL eof = 0;
    rs->get_EOF(&eof);
    if (eof) break;
    tsv::ComPtr<::Fields> fields;
    rs->get_Fields(fields.put());
    tsv::ComPtr<::Field> field;
    fields->get_Item(index, field.put());
    field->get_Value(&value);
    checksum += SysStringLen(value.bstrVal);
    VariantClear(&value);
    rs->MoveNext();
    ++rows;
  }
  double s = seconds_since(t);
  if (rows != expected) std::fprintf(stderr, "recordset saw %ld rows\n", rows), std::exit(1);
  return s;
}

// One Find over every record: a text that only the last record holds.
double find_last(const std::string& path, long rows) {
  auto source = tsv::data::open_data_source("sqlite:" + path, "Customers");
  auto rs = tsv::data::create_recordset();
  rs->putref_DataSource(source->get());
  rs->MoveFirst();
  std::string last = "Customer " + std::to_string((rows - 1) * 7919 % rows);
  tsv::Bstr criterion = tsv::Bstr::from_utf8("Name='" + last + "'");
  VARIANT start;
  VariantInit(&start);
  start.vt = VT_ERROR;
  start.scode = DISP_E_PARAMNOTFOUND;
  auto t = Clock::now();
  HRESULT hr = rs->Find(criterion.get(), 0, 1, start);
  double s = seconds_since(t);
  VARIANT_BOOL eof = 0;
  rs->get_EOF(&eof);
  if (FAILED(hr) || eof) std::fprintf(stderr, "Find did not find the last record\n"), std::exit(1);
  return s;
}

// Opening the source alone (reading every row into the rowset), with the
// store reading on `readers` connections (0: its own choice).
double open_only(const std::string& path, long expected, unsigned readers) {
  tsv::data::sqlite_read_settings().readers = readers;
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t = Clock::now();
    tsv::data::OpenOptions whole;
    whole.read_whole = true;
    auto source = tsv::data::Source::open("sqlite:" + path, "Customers", whole);
    best = std::min(best, seconds_since(t));
    if (!source || static_cast<long>(*source.value()->row_count()) != expected)
      std::fprintf(stderr, "opening the source failed\n"), std::exit(1);
  }
  tsv::data::sqlite_read_settings().readers = 0;
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string path = argc > 2 ? argv[2]
                              : (std::filesystem::temp_directory_path() /
                                 ("tessivar-bench-" + std::to_string(::getpid()) + ".db")).string();
  std::printf("building %ld rows in %s\n", rows, path.c_str());
  make_database(path, rows);

  std::size_t sum = 0;
  double bare = 1e9, walk = 1e9, open_part = 0;
  // Warm the page cache, then alternate so that neither side runs colder.
  bare_loop(path, rows, sum);
  long peak_bare = peak_kib();
  for (int i = 0; i < 5; ++i) {
    bare = std::min(bare, bare_loop(path, rows, sum));
    double o = 0, w = recordset_walk(path, rows, sum, o);
    if (w < walk) walk = w, open_part = o;
  }
  long peak = peak_kib();
  double find = find_last(path, rows);
  std::printf("bare SQLite loop (step, read every column):     %8.3f s\n", bare);
  std::printf("recordset (open, bind, walk, read one text):     %8.3f s\n", walk);
  std::printf("  of which opening the source (reading the rows): %8.3f s\n", open_part);
  std::printf("ratio recordset / bare:                          %8.2f\n", walk / bare);
  std::printf("one Find over every record (case-insensitive text): %8.3f s\n", find);
  std::printf("peak memory: %ld MiB after building and the bare loop, %ld MiB after the recordset walks\n", peak_bare / 1024,
              peak / 1024);
  const unsigned parallel_before = tsv::data::sqlite_read_counts().parallel;
  const double sliced = open_only(path, rows, 0);
  const bool was_sliced = tsv::data::sqlite_read_counts().parallel != parallel_before;
  const double alone = open_only(path, rows, 1);
  std::printf("opening the source, read on one connection:      %8.3f s\n", alone);
  std::printf("opening the source, %s: %8.3f s\n",
              was_sliced ? "read in rowid slices at once" : "not read in slices (small)  ", sliced);
  std::printf("ratio one connection / slices:                   %8.2f (%u hardware threads)\n", alone / sliced,
              std::thread::hardware_concurrency());
  if (argc <= 2) std::filesystem::remove(path);
  return 0;
}
