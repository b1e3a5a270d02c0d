// Test support for the engine library.
#include "engine_fixture.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/loader.h"
#include "tessivar/forms/text.h"

namespace tsv::engine::testing {

std::string utf8(std::u16string_view s) { return tsv::to_utf8(s); }

std::u16string pad40(std::u16string s) { return forms::pad_to_display_width(s, 40); }

// Registers the data library and then the engine, so that create_engine() can activate the engine
// by CLSID. The ASSERT macros only leave this function, so a caller that must stop has to check
// for a fatal failure itself.
void register_libraries() {
  for (const char* path : {TESSIVAR_DATA_PATH, TESSIVAR_ENGINE_PATH}) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. The handle is not
    // closed, so the library stays loaded.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr) << path;
    HRESULT hr = reg();
    ASSERT_EQ(hr, S_OK) << path << ": " << to_utf8(error_description(hr));
  }
}

// COM is initialised per thread, so the worker enters and leaves it itself. Interfaces that body
// obtains should be released before it returns, because CoUninitialize follows. The join keeps
// whatever body captured by reference alive for the whole run.
void on_fresh_thread(const std::function<void()>& body) {
  std::thread worker([&] {
    CoInitialize(nullptr);
    body();
    CoUninitialize();
  });
  worker.join();
}

// A failed creation is recorded as a non-fatal failure and gives a null pointer, so callers check
// the result before using it.
ComPtr<_Tessivar> create_engine() {
  ComPtr<_Tessivar> engine;
  HRESULT hr = CoCreateInstance(CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER, IID__Tessivar, engine.put_void());
  EXPECT_EQ(hr, S_OK) << to_utf8(error_description(hr));
  return engine;
}

std::string source_name(SourceKind kind) { return kind == SourceKind::memory ? "memory" : "sqlite"; }

namespace {

// A directory of this process's own for its SQLite files, removed at exit.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the six X characters, so it needs this string's own
    // buffer. If it fails, path_ stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessivar-engine-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // The overload that takes an error code does not throw on a file system error, which would end
    // the process if it left a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string temp_path() {
  // The directory is created at the first call and removed when statics are destroyed at exit. The
  // counter gives each table a new file, t0.db, then t1.db, also when several threads ask.
  static TempDir dir;
  static std::atomic<int> counter{0};
  return dir.path() + "/t" + std::to_string(counter.fetch_add(1)) + ".db";
}

// Quotes a column name for SQL and doubles each quote inside it, so a"b becomes "a""b" and names
// with spaces or brackets work as they are. Going byte by byte is correct in UTF-8, where no part
// of a multibyte character equals the quote.
std::string sql_name(std::u16string_view name) {
  std::string out = "\"";
  for (char c : utf8(name)) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Writes the table as T into a new database file and returns its path. Errors are recorded as test
// failures, but the path is returned all the same.
std::string write_sqlite(const Table& table) {
  const std::string path = temp_path();
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Without a journal and without syncs there is no recovery after a crash, which a throwaway file
  // does not need.
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  std::string create = "CREATE TABLE T (", insert = "INSERT INTO T VALUES (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    // Columns beyond the end of types become TEXT, while an empty type declares none, so SQLite
    // applies no conversion to it. With columns A, B, C and types INTEGER and "", the list reads
    // "A" INTEGER, "B", "C" TEXT.
    const std::string type = i < table.types.size() ? table.types[i] : "TEXT";
    create += std::string(i ? ", " : "") + sql_name(table.columns[i]) + (type.empty() ? "" : " " + type);
    insert += i ? ", ?" : "?";
  }
  create += ")";
  insert += ")";
  EXPECT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  for (const auto& row : table.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      // SQLite numbers its parameters from 1, the row vector from 0.
      const int n = static_cast<int>(i) + 1;
      // Exactly one branch binds each value, and what matches none of the types is bound as Null.
      // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because the converted
      // strings are temporaries that end with the statement.
      if (auto* s = std::get_if<std::u16string>(&row[i]))
        sqlite3_bind_text(st, n, utf8(*s).c_str(), -1, SQLITE_TRANSIENT);
      else if (auto* x = std::get_if<std::int64_t>(&row[i]))
        sqlite3_bind_int64(st, n, *x);
      else if (auto* d = std::get_if<double>(&row[i]))
        sqlite3_bind_double(st, n, *d);
      else if (auto* b = std::get_if<bool>(&row[i]))
        sqlite3_bind_int(st, n, *b ? 1 : 0);
      else if (auto* when = std::get_if<data::Date>(&row[i]))
        sqlite3_bind_text(st, n, data::format_date(*when).c_str(), -1, SQLITE_TRANSIENT);
      else if (auto* bytes = std::get_if<data::Bytes>(&row[i]); bytes && bytes->data.empty())
        sqlite3_bind_zeroblob(st, n, 0);  // a null pointer would bind a Null
      else if (bytes)
        sqlite3_bind_blob64(st, n, bytes->data.data(), bytes->data.size(), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(st, n);
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    // A reset keeps the bindings, so each row must hold a value for each column; a shorter row
    // would repeat the previous row's values in the remaining ones.
    sqlite3_reset(st);
  }
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return path;
}

namespace {

ComPtr<IRowSource> sqlite_source(const Table& table) {
  const std::string path = write_sqlite(table);
  auto source = data::open_data_source("sqlite:" + path, "T");
  EXPECT_TRUE(source.ok());
  return source.ok() ? source.value() : ComPtr<IRowSource>();
}

}  // namespace

ComPtr<IRowSource> open_source(SourceKind kind, const Table& table) {
  if (kind == SourceKind::sqlite) return sqlite_source(table);
  std::vector<data::Column> columns;
  // The memory source declares each column as text and does not look at table.types, so declared
  // types matter only for SQLite.
  for (const auto& name : table.columns) columns.push_back({name, data::FieldType::text, true});
  return data::memory_data_source(std::move(columns), table.rows);
}

// Lengths 39, 40 and 45, just below, at and above the width that pad40 uses. All three share their
// first 39 characters: the last two differ only from the 40th on, B against C, so cutting at 39
// would make them equal.
const std::u16string k39(39, u'A');
const std::u16string k40 = std::u16string(39, u'A') + u"B";
const std::u16string k45 = std::u16string(39, u'A') + u"CDEFGH";

// The shared test table. TextField holds "r" and the ID, which is how current() names a row. The
// rows cover a repeated name in two cases, an apostrophe, Null names (4), an empty name (5), a
// Null city (6), accented text and the three long names. Tests rely on this order and on r10 being
// last, so a row added or moved changes their expectations.
Table people() {
  using data::Null;
  using data::Value;
  auto t = [](const char16_t* s) { return Value(std::u16string(s)); };
  Table table;
  table.columns = {u"ID", u"Name", u"LastName", u"City", u"TextField", u"Last Name"};
  auto add = [&](int id, Value name, Value last, Value city) {
    table.rows.push_back({Value(std::int64_t{id}), name, last, city,
                          Value(u"r" + tsv::from_utf8(std::to_string(id))), last});
  };
  add(1, t(u"Smith"), t(u"Smith"), t(u"Paris"));
  add(2, t(u"smith"), t(u"Smith"), t(u"Lyon"));
  add(3, t(u"O'Brien"), t(u"O'Brien"), t(u"Dublin"));
  add(4, Null{}, Null{}, t(u"Oslo"));
  add(5, t(u""), t(u"Kim"), t(u"Rome"));
  add(6, t(u"Élodie"), t(u"Durand"), Null{});
  add(7, t(u"Nguyễn Văn"), t(u"Nguyễn"), t(u"Hà Nội"));
  add(8, Value(k39), t(u"Long"), t(u"Bern"));
  add(9, Value(k40), t(u"Long"), t(u"Graz"));
  add(10, Value(k45), t(u"Long"), t(u"Kyiv"));
  return table;
}

// The enumerator's value is the index, so this list must keep the order of Method. The helpers
// below also take their answers from these strings.
std::string method_name(Method m) {
  static const char* names[] = {"SearchOne",
                                "SearchTwo",
                                "SearchKeywordOne",
                                "SearchKeywordTwo",
                                "SearchKeywordProgressiveOne",
                                "SearchKeywordProgressiveTwo",
                                "SearchProgressiveOne",
                                "SearchProgressiveTwo"};
  return names[static_cast<int>(m)];
}

bool two_column(Method m) { return method_name(m).ends_with("Two"); }
bool keyword(Method m) { return method_name(m).find("Keyword") != std::string::npos; }

// Only progressive search and the number of columns choose the dialog; a keyword makes no
// difference. SearchKeywordProgressiveTwo gives SearchForm4, SearchKeywordOne gives SearchForm.
std::string dialog_of(Method m) {
  const bool progressive = method_name(m).find("Progressive") != std::string::npos;
  if (progressive) return two_column(m) ? "SearchForm4" : "SearchForm3";
  return two_column(m) ? "SearchForm2" : "SearchForm";
}

SearchArgs::SearchArgs()
    : field(alloc_bstr(u"Name")),
      keyword(alloc_bstr(u"")),
      caption(alloc_bstr(u"Name")),
      caption2(alloc_bstr(u"City")),
      title(alloc_bstr(u"Find a person")) {}

// Frees whatever the members point to now, so a string put there by other means than set() must
// also come from the BSTR allocator. SysFreeString accepts null.
SearchArgs::~SearchArgs() {
  for (BSTR b : {field, keyword, caption, caption2, title}) SysFreeString(b);
}

void SearchArgs::set(BSTR& which, std::u16string_view text) {
  // The old string is freed before the new one is made, so text must not be a view of the argument
  // being replaced.
  SysFreeString(which);
  which = alloc_bstr(text);
}

// Calls the search that m names, with its arguments by reference, and checks that the engine
// succeeds, returns Empty and leaves all arguments as they were.
void run(_Tessivar* e, Method m, SearchArgs& a, IUnknown* source) {
  struct Snapshot {
    BSTR pointer;
    std::u16string text;
  };
  auto snap = [](BSTR b) { return Snapshot{b, std::u16string(view(b))}; };
  // Both pointer and text are kept: the pointer reveals a replaced string, the copied text one
  // that was edited in place.
  const Snapshot before[] = {snap(a.field), snap(a.keyword), snap(a.caption), snap(a.caption2), snap(a.title)};
  const SHORT number = a.number, number2 = a.number2;
  Variant ds = Variant::unknown(source);
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_I4;  // the engine must set it to Empty
  BSTR* f = &a.field;
  BSTR* k = &a.keyword;
  BSTR* c = &a.caption;
  BSTR* c2 = &a.caption2;
  BSTR* t = &a.title;
  SHORT* n = &a.number;
  SHORT* n2 = &a.number2;
  const VARIANT& v = ds.get();
  // Starts as a failure, so a Method without a case below fails the S_OK check instead of passing
  // unnoticed.
  HRESULT hr = E_FAIL;
  switch (m) {
    case Method::SearchOne: hr = e->SearchOne(f, n, c, t, v, &result); break;
    case Method::SearchTwo: hr = e->SearchTwo(f, n, c, n2, c2, t, v, &result); break;
    case Method::SearchKeywordOne: hr = e->SearchKeywordOne(f, k, n, c, t, v, &result); break;
    case Method::SearchKeywordTwo: hr = e->SearchKeywordTwo(f, k, n, c, n2, c2, t, v, &result); break;
    case Method::SearchKeywordProgressiveOne: hr = e->SearchKeywordProgressiveOne(f, k, n, c, t, v, &result); break;
    case Method::SearchKeywordProgressiveTwo:
      hr = e->SearchKeywordProgressiveTwo(f, k, n, c, n2, c2, t, v, &result);
      break;
    case Method::SearchProgressiveOne: hr = e->SearchProgressiveOne(f, n, c, t, v, &result); break;
    case Method::SearchProgressiveTwo: hr = e->SearchProgressiveTwo(f, n, c, n2, c2, t, v, &result); break;
  }
  EXPECT_EQ(hr, S_OK) << method_name(m);
  EXPECT_EQ(result.vt, VT_EMPTY) << method_name(m);
  VariantClear(&result);
  const Snapshot after[] = {snap(a.field), snap(a.keyword), snap(a.caption), snap(a.caption2), snap(a.title)};
  // The index in the messages follows the snapshot order: 0 field, 1 keyword, 2 caption, 3
  // caption2, 4 title.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(after[i].pointer, before[i].pointer) << method_name(m) << " replaced text argument " << i;
    EXPECT_EQ(utf8(after[i].text), utf8(before[i].text)) << method_name(m) << " changed text argument " << i;
  }
  EXPECT_EQ(a.number, number);
  EXPECT_EQ(a.number2, number2);
}

// Drops leftover scripts and records, so what records() returns afterwards belongs to the current
// test.
void reset_user() {
  forms::scripted::clear_queue();
  forms::scripted::keep_transcript(true);
  forms::scripted::clear_transcript();
}

void user(const char* script) {
  forms::scripted::keep_transcript(true);
  EXPECT_TRUE(forms::scripted::push(script).ok()) << script;
}

// Returns copies in transcript order, so they stay valid after the transcript is cleared.
std::vector<forms::scripted::Record> records(const char* event) {
  std::vector<forms::scripted::Record> out;
  for (auto& r : forms::scripted::transcript())
    if (r.event == event) out.push_back(r);
  return out;
}

// Rows of the latest "show" record only. The result is empty both when no dialog was shown and
// when the last one had no rows.
std::vector<std::string> shown_rows() {
  auto shows = records("show");
  std::vector<std::string> out;
  if (shows.empty()) return out;
  for (const auto& r : shows.back().rows) out.push_back(utf8(r));
  return out;
}

// Zero-based index of the first row equal to the whole value in the latest "show" record, or -1
// when there is no such row or no record.
int row_of(const std::u16string& value) {
  auto shows = records("show");
  if (shows.empty()) return -1;
  const auto& rows = shows.back().rows;
  auto it = std::find(rows.begin(), rows.end(), value);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Names the cursor's position without moving it. EOF is asked first, because past the end there is
// no record to read TextField from. Failures come back as text starting with "error: ", so a
// comparison with "r1" fails with the reason in its message.
std::string current(_Tessivar* engine) {
  VARIANT_BOOL eof = VARIANT_FALSE;
  HRESULT hr = engine->get_EOF(&eof);
  if (FAILED(hr)) return "error: " + to_utf8(error_description(hr));
  if (eof == VARIANT_TRUE) return "EOF";
  Bstr text;
  hr = engine->get_TextField(text.put());
  if (FAILED(hr)) return "error: " + to_utf8(error_description(hr));
  return to_utf8(text.view());
}

}  // namespace tsv::engine::testing
