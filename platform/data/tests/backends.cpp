// Stores the test tables in memory, in SQLite files and on the test server.
#include "backends.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "paged_settings.h"
#include "sqlite_read.h"
#include "tessivar/automation/error.h"
#include "tessivar/data/connection.h"

namespace tsv::data::testing {

Table people() {
  Table t;
  t.columns = {
      {u"ID", "INTEGER", FieldType::integer, false, true},
      {u"Name", "TEXT", FieldType::text, false, false},
      {u"City", "TEXT", FieldType::text, true, false},
      {u"First Name", "TEXT", FieldType::text, true, false},
  };
  auto row = [](std::int64_t id, std::u16string name, Value city, std::u16string first) {
    return std::vector<Value>{id, std::move(name), std::move(city), std::move(first)};
  };
  t.rows = {
      row(1, u"Smith", u"Paris", u"Anna"),  row(2, u"O'Brien", u"Dublin", u"Sean"),
      row(3, u"Straße", u"Berlin", u"Jörg"), row(4, u"smith", u"Paris", u"Ben"),
      row(5, u"Jones", Null{}, u"Cara"),    row(6, u"Émile", u"", u"Dan"),
      row(7, u"SMITH", u"Rome", u"Eve"),
  };
  return t;
}

std::string description_of(HRESULT hr) { return to_utf8(error_description(hr)); }

namespace {

std::atomic<int> counter{0};

std::string unique_name(const std::string& prefix) {
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// PostgreSQL spells a binary column BYTEA.
std::string create_sql(const std::string& table, const Table& t, bool postgres = false) {
  std::string sql = "CREATE TABLE " + quote_identifier(table) + " (";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const TableColumn& c = t.columns[i];
    if (i) sql += ", ";
    sql += quote_identifier(to_utf8(c.name)) + " " + (postgres && c.sql_type == "BLOB" ? "BYTEA" : c.sql_type);
    if (c.key) sql += " PRIMARY KEY";
    if (!c.nullable && !c.key) sql += " NOT NULL";
  }
  return sql + ")";
}

std::string insert_sql(const std::string& table, const Table& t, bool dollar) {
  std::string cols, marks;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (i) cols += ", ", marks += ", ";
    cols += quote_identifier(to_utf8(t.columns[i].name));
    marks += dollar ? "$" + std::to_string(i + 1) : "?";
  }
  return "INSERT INTO " + quote_identifier(table) + " (" + cols + ") VALUES (" + marks + ")";
}

ComPtr<IRowSource> open_or_fail(const std::string& connection, const std::string& record_source) {
  auto r = open_data_source(connection, record_source);
  if (!r) {
    ADD_FAILURE() << "opening " << record_source << ": " << r.error().message;
    return {};
  }
  return r.value();
}

class MemoryBackend final : public Backend {
 public:
  ~MemoryBackend() override {
    for (const auto& n : names_) unregister_memory_table(from_utf8(n));
  }
  std::string name() const override { return "memory"; }
  ComPtr<IRowSource> create(const Table& t) override {
    std::vector<Column> cols;
    for (const auto& c : t.columns) cols.push_back(Column{c.name, c.type, c.nullable && !c.key});
    names_.push_back(unique_name("people"));
    register_memory_table(from_utf8(names_.back()), cols, t.rows);
    return reopen();
  }
  ComPtr<IRowSource> reopen() override { return open_or_fail("memory:", names_.back()); }
  ComPtr<IRowSource> open_query(const std::string&) override { return {}; }

 private:
  std::vector<std::string> names_;
};

class SqliteBackend final : public Backend {
 public:
  SqliteBackend(bool sliced, bool small_pages) : sliced_(sliced), small_pages_(small_pages) {
    dir_ = std::filesystem::temp_directory_path() / unique_name("tessivar-data");
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "people.db").string();
    if (small_pages_) {
      // For the whole test: every read of the source's life goes this way.
      paged_settings().page_records = 2;
      paged_settings().cache_pages = 2;
      sqlite_read_settings().readers = 4;
      sqlite_read_settings().parallel_from_rows = 0;
    }
  }
  ~SqliteBackend() override {
    if (small_pages_) {
      paged_settings() = PagedSettings{};
      sqlite_read_settings() = SqliteReadSettings{};
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string name() const override { return sliced_ ? "sqlite_sliced" : small_pages_ ? "sqlite_paged" : "sqlite"; }
  ComPtr<IRowSource> create(const Table& t) override {
    table_ = unique_name("people");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, create_sql(table_, t).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, insert_sql(table_, t, false).c_str(), -1, &st, nullptr), SQLITE_OK);
    for (const auto& row : t.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        int n = static_cast<int>(i + 1);
        const Value& v = row[i];
        if (auto* s = std::get_if<std::u16string>(&v)) sqlite3_bind_text(st, n, to_utf8(*s).c_str(), -1, SQLITE_TRANSIENT);
        else if (auto* x = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(st, n, *x);
        else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(st, n, *d);
        else if (auto* b = std::get_if<Bytes>(&v); b && b->data.empty()) sqlite3_bind_zeroblob(st, n, 0);
        else if (b) sqlite3_bind_blob64(st, n, b->data.data(), b->data.size(), SQLITE_TRANSIENT);
        else sqlite3_bind_null(st, n);
      }
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return reopen();
  }
  ComPtr<IRowSource> reopen() override {
    if (!sliced_) {
      ComPtr<IRowSource> source = open_or_fail("sqlite:" + path_, table_);
      if (source) {
        EXPECT_TRUE(source_of(source.get())->paged()) << "not read a page at a time";
      }
      return source;
    }
    SqliteReadSettings& settings = sqlite_read_settings();
    const SqliteReadSettings defaults = settings;
    settings.readers = 4, settings.parallel_from_rows = 0;
    const unsigned before = sqlite_read_counts().parallel;
    OpenOptions whole;
    whole.read_whole = true;
    auto opened = open_data_source("sqlite:" + path_, table_, whole);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    ComPtr<IRowSource> source = opened.ok() ? opened.value() : ComPtr<IRowSource>();
    settings = defaults;
    // Slices need two rows at least.
    if (sliced_ && source && *source_of(source.get())->row_count() >= 2) {
      EXPECT_EQ(sqlite_read_counts().parallel, before + 1) << "not read in slices";
    }
    return source;
  }
  ComPtr<IRowSource> open_query(const std::string& cols) override {
    return open_or_fail(path_, "SELECT " + cols + " FROM " + quote_identifier(table_));
  }

 private:
  bool sliced_;
  bool small_pages_;
  std::filesystem::path dir_;
  std::string path_;
  std::string table_;
};

// Tables are made on the server directly; `opened` is what sources open them
// through (the server itself, or the pooler in front of it).
class PostgresBackend final : public Backend {
 public:
  PostgresBackend(bool pooled, bool small_pages)
      : conninfo_(postgres_connection()), opened_(pooled ? postgres_pooled_connection() : conninfo_), pooled_(pooled),
        small_pages_(small_pages) {
    if (small_pages_) {
      paged_settings().page_records = 2;
      paged_settings().cache_pages = 2;
    }
  }
  ~PostgresBackend() override {
    if (small_pages_) paged_settings() = PagedSettings{};
    if (conninfo_.empty() || tables_.empty()) return;
    PGconn* c = PQconnectdb(conninfo_.c_str());
    for (const auto& t : tables_) PQclear(PQexec(c, ("DROP TABLE IF EXISTS " + quote_identifier(t)).c_str()));
    PQfinish(c);
  }
  std::string name() const override {
    return pooled_ ? "postgresql_pooled" : small_pages_ ? "postgresql_paged" : "postgresql";
  }
  ComPtr<IRowSource> create(const Table& t) override {
    if (conninfo_.empty() || opened_.empty()) {
      ADD_FAILURE() << "no PostgreSQL test server, or no pooler in front of it";
      return {};
    }
    tables_.push_back(unique_name("people"));
    PGconn* c = PQconnectdb(conninfo_.c_str());
    EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, create_sql(tables_.back(), t, true).c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    std::string ins = insert_sql(tables_.back(), t, true);
    for (const auto& row : t.rows) {
      std::vector<std::string> texts;
      std::vector<const char*> params;
      for (const Value& v : row) {
        if (auto* s = std::get_if<std::u16string>(&v)) texts.push_back(to_utf8(*s));
        else if (auto* x = std::get_if<std::int64_t>(&v)) texts.push_back(std::to_string(*x));
        else if (auto* b = std::get_if<Bytes>(&v)) texts.push_back("\\x" + hex_of(b->data));
        else texts.push_back("\x01");  // Null marker
      }
      for (const auto& s : texts) params.push_back(s == "\x01" ? nullptr : s.c_str());
      r = PQexecParams(c, ins.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    return reopen();
  }
  ComPtr<IRowSource> reopen() override {
    ComPtr<IRowSource> source = open_or_fail(opened_, tables_.back());
    // The table's key is one integer column.
    if (source) {
      EXPECT_TRUE(source_of(source.get())->paged()) << "not read a page at a time";
    }
    return source;
  }
  ComPtr<IRowSource> open_query(const std::string& cols) override {
    return open_or_fail(opened_, "SELECT " + cols + " FROM " + quote_identifier(tables_.back()));
  }

 private:
  std::string conninfo_, opened_;
  bool pooled_;
  bool small_pages_;
  std::vector<std::string> tables_;
};

std::string first_line(const std::filesystem::path& file, std::string* why) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.empty()) {
    if (why) *why = "no connection text in " + file.string();
    return {};
  }
  return line;
}

}  // namespace

std::string postgres_connection(std::string* why) {
  const char* file = std::getenv("TESSIVAR_PG_CONNECTION_FILE");
  if (!file || !*file) {
    if (why) *why = "TESSIVAR_PG_CONNECTION_FILE is not set (the CTest fixture sets it)";
    return {};
  }
  return first_line(file, why);
}

std::string postgres_pooled_connection(std::string* why) {
  const char* file = std::getenv("TESSIVAR_PG_CONNECTION_FILE");
  if (!file || !*file) {
    if (why) *why = "TESSIVAR_PG_CONNECTION_FILE is not set (the CTest fixture sets it)";
    return {};
  }
  return first_line(std::filesystem::path(file).parent_path() / "pooled-connection", why);
}

std::unique_ptr<Backend> make_backend(BackendKind kind) {
  switch (kind) {
    case BackendKind::memory: return std::make_unique<MemoryBackend>();
    case BackendKind::sqlite: return std::make_unique<SqliteBackend>(false, false);
    case BackendKind::sqlite_sliced: return std::make_unique<SqliteBackend>(true, false);
    case BackendKind::sqlite_paged: return std::make_unique<SqliteBackend>(false, true);
    case BackendKind::postgresql: return std::make_unique<PostgresBackend>(false, false);
    case BackendKind::postgresql_paged: return std::make_unique<PostgresBackend>(false, true);
    case BackendKind::postgresql_pooled: return std::make_unique<PostgresBackend>(true, false);
  }
  return nullptr;
}

std::string backend_name(BackendKind kind) {
  switch (kind) {
    case BackendKind::memory: return "memory";
    case BackendKind::sqlite: return "sqlite";
    case BackendKind::sqlite_sliced: return "sqlite_sliced";
    case BackendKind::sqlite_paged: return "sqlite_paged";
    case BackendKind::postgresql: return "postgresql";
    case BackendKind::postgresql_paged: return "postgresql_paged";
    case BackendKind::postgresql_pooled: return "postgresql_pooled";
  }
  return "unknown";
}

}  // namespace tsv::data::testing
