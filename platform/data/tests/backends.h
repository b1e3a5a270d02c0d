// Test support: one table of people, stored in each kind of data source, so
// that one test body runs against memory, SQLite and PostgreSQL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/data/data.h"

namespace tsv::data::testing {

struct TableColumn {
  std::u16string name;
  std::string sql_type;  // as CREATE TABLE spells it
  FieldType type;
  bool nullable = true;
  bool key = false;
};

struct Table {
  std::vector<TableColumn> columns;
  std::vector<std::vector<Value>> rows;
};

// ID, Name (required), City, [First Name]; seven rows with repeated names in
// several letter cases, an apostrophe, non-ASCII letters, a Null and an empty
// text.
Table people();

// A place to store tables. Each test gets a fresh one.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string name() const = 0;
  // Stores `table` under a fresh name and opens it; fails the test on error.
  virtual ComPtr<IRowSource> create(const Table& table) = 0;
  // Opens the table stored last again, fresh from the store.
  virtual ComPtr<IRowSource> reopen() = 0;
  // Opens a SELECT over the table stored last (null when the kind has no SQL).
  virtual ComPtr<IRowSource> open_query(const std::string& select_columns) = 0;
};

// sqlite: tables read a page at a time by rowid, as they are by default;
// sqlite_paged: the same with pages of two records in a cache of two pages,
// and every read through all records (a find, the keys, a walk's columns)
// in rowid slices on several connections however few the rows;
// sqlite_sliced: tables read whole at open in rowid slices on several
// connections however few their rows, as large tables read whole are;
// postgresql: tables read a page at a time by their integer key;
// postgresql_paged: the same with pages of two records in a cache of two;
// postgresql_pooled: the test server's tables opened through PgBouncer in
// transaction pooling mode.
enum class BackendKind { memory, sqlite, sqlite_sliced, postgresql, postgresql_pooled, sqlite_paged, postgresql_paged };
std::unique_ptr<Backend> make_backend(BackendKind kind);
std::string backend_name(BackendKind kind);

// The connection text of the test server (from the fixture), or "" with a
// reason in *why.
std::string postgres_connection(std::string* why = nullptr);
// The connection text of the pooler in front of it, likewise.
std::string postgres_pooled_connection(std::string* why = nullptr);

// The description that error information gives for a failure.
std::string description_of(HRESULT hr);

}  // namespace tsv::data::testing
