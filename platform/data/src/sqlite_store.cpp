// The SQLite store: a database file and a table or SELECT read once.
//
// Tables are read with their rowid (kept as a hidden key column) so that an
// edited record is written back by it; a table without rowid is written back
// by its primary key. Writes use RETURNING so that the rowset holds exactly
// what the database stored (defaults, affinity, triggers).
#include <sqlite3.h>

#include <filesystem>
#include <limits>

#include "store.h"
#include "tessivar/data/connection.h"

namespace tsv::data {

namespace {

bool contains_nocase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    bool ok = true;
    for (std::size_t j = 0; ok && j < needle.size(); ++j)
      ok = std::tolower(static_cast<unsigned char>(hay[i + j])) == needle[j];
    if (ok) return true;
  }
  return false;
}

// The field type a declared column type stands for (SQLite's affinity rules,
// with dates and Booleans recognised by name).
FieldType declared_type(const char* decl) {
  if (!decl) return FieldType::text;
  std::string_view d(decl);
  if (contains_nocase(d, "bool")) return FieldType::boolean;
  if (contains_nocase(d, "int")) return FieldType::integer;
  if (contains_nocase(d, "date") || contains_nocase(d, "time")) return FieldType::date;
  if (contains_nocase(d, "char") || contains_nocase(d, "clob") || contains_nocase(d, "text")) return FieldType::text;
  if (contains_nocase(d, "real") || contains_nocase(d, "floa") || contains_nocase(d, "doub")) return FieldType::real;
  if (contains_nocase(d, "dec") || contains_nocase(d, "num")) return FieldType::numeric;
  return FieldType::text;
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

class SqliteStore final : public Store {
 public:
  SqliteStore(sqlite3* db, std::string path, std::string record_source, RecordSourceKind kind)
      : db_(db), path_(std::move(path)), record_source_(std::move(record_source)), kind_(kind) {}
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  Result<Loaded> load() override;
  Result<std::vector<Value>> insert(const Rowset& rowset, std::span<const Assignment> values) override;
  Result<std::vector<Value>> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) override;

 private:
  Error db_error(int number, const std::string& what) const {
    return make_error(number, what + " in the SQLite database \"" + path_ + "\": " + sqlite3_errmsg(db_) + ".");
  }
  Result<void> prepare(const std::string& sql, Statement& st, const std::string& what) const;
  Result<void> exec(const char* sql, const std::string& what) const;
  void bind(sqlite3_stmt* st, int index, const Value& v) const;
  Value read(sqlite3_stmt* st, int column, FieldType type) const;
  void push(Rowset& rs, sqlite3_stmt* st, int column, FieldType type) const;
  Result<void> refuse_if_read_only() const;
  Result<std::vector<Value>> write(const std::string& sql, const std::vector<Value>& params, const Rowset& rowset,
                                   const std::string& what);

  sqlite3* db_;
  std::string path_;
  std::string record_source_;
  RecordSourceKind kind_;
  std::string table_;                 // quoted, for a table record source
  bool has_rowid_ = false;            // rowid kept as the last (hidden) column
  std::vector<std::size_t> key_;      // primary-key columns of a table without rowid
  std::vector<FieldType> types_;      // per rowset column
  std::vector<std::string> names_;    // quoted column names of a table
};

Result<void> SqliteStore::prepare(const std::string& sql, Statement& st, const std::string& what) const {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st.stmt, &tail) != SQLITE_OK)
    return db_error(errc::source_failed, what);
  return {};
}

Result<void> SqliteStore::exec(const char* sql, const std::string& what) const {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return db_error(errc::write_refused, what);
  return {};
}

void SqliteStore::bind(sqlite3_stmt* st, int i, const Value& v) const {
  switch (v.index()) {
    case 1: sqlite3_bind_int64(st, i, std::get<1>(v)); break;
    case 2: sqlite3_bind_double(st, i, std::get<2>(v)); break;
    case 3: sqlite3_bind_int(st, i, std::get<3>(v) ? 1 : 0); break;
    case 4: {
      const auto& t = std::get<4>(v);
      sqlite3_bind_text16(st, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_TRANSIENT);
      break;
    }
    case 5: sqlite3_bind_text(st, i, format_date(std::get<5>(v)).c_str(), -1, SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(st, i);
  }
}

// Appends UTF-8 text to the rowset, widening ASCII directly.
void push_utf8(Rowset& rs, const unsigned char* text, int bytes) {
  bool ascii = true;
  for (int i = 0; i < bytes && ascii; ++i) ascii = (text[i] & 0x80) == 0;
  if (ascii)
    rs.push_ascii(text, static_cast<std::size_t>(bytes));
  else
    rs.push_text(utf16(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))));
}

void SqliteStore::push(Rowset& rs, sqlite3_stmt* st, int c, FieldType type) const {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
      if (type == FieldType::boolean)
        rs.push_boolean(sqlite3_column_int64(st, c) != 0);
      else
        rs.push_integer(sqlite3_column_int64(st, c));
      return;
    case SQLITE_FLOAT: rs.push_real(sqlite3_column_double(st, c)); return;
    case SQLITE_TEXT: {
      const unsigned char* t = sqlite3_column_text(st, c);
      int n = sqlite3_column_bytes(st, c);
      if (type == FieldType::date) {
        Date d;
        if (parse_date(utf16(std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))), d)) {
          rs.push_date(d);
          return;
        }
      }
      push_utf8(rs, t, n);
      return;
    }
    default: rs.push_null(); return;  // Null, and binary values, which no field type here holds
  }
}

Value SqliteStore::read(sqlite3_stmt* st, int c, FieldType type) const {
  Rowset one({Column{u"", type}});
  push(one, st, c, type);
  return one.cell(0, 0).to_value();
}

Result<void> SqliteStore::refuse_if_read_only() const {
  if (kind_ == RecordSourceKind::query)
    return make_error(errc::write_refused, "The record source \"" + record_source_ +
                                               "\" is a query; only a table record source can be written. Nothing was saved.");
  if (!has_rowid_ && key_.empty())
    return make_error(errc::write_refused, "The table " + table_ + " has no key to write a record back by.");
  return {};
}

Result<Loaded> SqliteStore::load() {
  Statement st;
  std::string sql;
  if (kind_ == RecordSourceKind::query) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, record_source_.c_str(), static_cast<int>(record_source_.size()), &st.stmt, &tail) != SQLITE_OK)
      return db_error(errc::source_failed, "The query \"" + record_source_ + "\" cannot be run");
    for (; tail && *tail; ++tail)
      if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';')
        return make_error(errc::invalid_argument, "The record source must be one SELECT statement; \"" + record_source_ +
                                                      "\" holds more than one.");
    if (!st.stmt || !sqlite3_stmt_readonly(st.stmt))
      return make_error(errc::invalid_argument, "The record source \"" + record_source_ + "\" is no SELECT statement.");
  } else {
    table_ = quote_identifier(record_source_);
    sql = "SELECT *, _rowid_ FROM " + table_;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, &tail) == SQLITE_OK) {
      has_rowid_ = true;
    } else {
      std::string msg = sqlite3_errmsg(db_);
      if (msg.rfind("no such table", 0) == 0)
        return make_error(errc::source_failed, "The SQLite database \"" + path_ + "\" has no table " + table_ + ".");
      TSV_TRY(prepare("SELECT * FROM " + table_, st, "The table " + table_ + " cannot be read"));
    }
  }
  int columns = sqlite3_column_count(st.stmt);
  int visible = has_rowid_ ? columns - 1 : columns;
  std::vector<Column> cols;
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(st.stmt, c);
    FieldType type = c < visible ? declared_type(sqlite3_column_decltype(st.stmt, c)) : FieldType::big_int;
    cols.push_back(Column{utf16(name ? name : ""), type});
    types_.push_back(type);
    if (kind_ == RecordSourceKind::table && c < visible) names_.push_back(quote_identifier(name ? name : ""));
  }
  bool typed_by_values = kind_ == RecordSourceKind::query;
  std::vector<bool> typed(static_cast<std::size_t>(columns), false);
  for (int c = 0; c < columns; ++c) typed[c] = sqlite3_column_decltype(st.stmt, c) != nullptr || c >= visible;
  std::vector<bool> wide(static_cast<std::size_t>(columns), false);

  Loaded out{Rowset(std::move(cols)), static_cast<std::size_t>(visible)};
  int rc;
  // Columns still waiting for a value to tell their type (expressions of a query).
  std::vector<int> untyped;
  if (typed_by_values)
    for (int c = 0; c < columns; ++c)
      if (!typed[c]) untyped.push_back(c);
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    if (!untyped.empty()) {
      std::erase_if(untyped, [&](int c) {
        switch (sqlite3_column_type(st.stmt, c)) {
          case SQLITE_INTEGER: types_[c] = FieldType::integer; break;
          case SQLITE_FLOAT: types_[c] = FieldType::real; break;
          case SQLITE_TEXT: types_[c] = FieldType::text; break;
          default: return false;
        }
        out.rowset.column(c).type = types_[c];
        return true;
      });
    }
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(st.stmt, c)) {
        case SQLITE_INTEGER: {
          const sqlite3_int64 v = sqlite3_column_int64(st.stmt, c);
          if (types_[c] == FieldType::boolean) {
            out.rowset.push_boolean(v != 0);
          } else {
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) wide[c] = true;
            out.rowset.push_integer(v);
          }
          break;
        }
        case SQLITE_TEXT:
          if (types_[c] == FieldType::date) {
            push(out.rowset, st.stmt, c, types_[c]);
          } else {
            const unsigned char* t = sqlite3_column_text(st.stmt, c);
            push_utf8(out.rowset, t, sqlite3_column_bytes(st.stmt, c));
          }
          break;
        default: push(out.rowset, st.stmt, c, types_[c]); break;
      }
    }
  }
  if (rc != SQLITE_DONE) return db_error(errc::source_failed, "Reading the records of " + record_source_ + " failed");
  for (int c = 0; c < visible; ++c)
    if (wide[c] && types_[c] == FieldType::integer) out.rowset.column(c).type = FieldType::big_int;

  if (kind_ == RecordSourceKind::table && !has_rowid_) {
    // A table without rowid is written back by its primary key.
    Statement info;
    TSV_TRY(prepare("SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", info,
                    "The key of " + table_ + " cannot be read"));
    sqlite3_bind_text(info.stmt, 1, record_source_.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(info.stmt) == SQLITE_ROW) {
      std::u16string name = utf16(reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 0)));
      for (int c = 0; c < visible; ++c)
        if (out.rowset.column(c).name == name) key_.push_back(static_cast<std::size_t>(c));
    }
  }
  return out;
}

Result<std::vector<Value>> SqliteStore::write(const std::string& sql, const std::vector<Value>& params,
                                              const Rowset& rowset, const std::string& what) {
  TSV_TRY(exec("BEGIN IMMEDIATE", what));
  auto rollback = [&](Error e) -> Error {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  };
  Statement st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
    return rollback(db_error(errc::write_refused, what));
  for (std::size_t i = 0; i < params.size(); ++i) bind(st.stmt, static_cast<int>(i + 1), params[i]);
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_ROW) {
    if (rc == SQLITE_DONE)
      return rollback(make_error(errc::write_refused, what + ": the record no longer exists in the SQLite database \"" +
                                                          path_ + "\"."));
    return rollback(db_error(errc::write_refused, what));
  }
  std::vector<Value> row;
  for (std::size_t c = 0; c < rowset.column_count(); ++c)
    row.push_back(read(st.stmt, static_cast<int>(c), types_[c]));
  rc = sqlite3_step(st.stmt);
  sqlite3_finalize(st.stmt);
  st.stmt = nullptr;
  if (rc != SQLITE_DONE) return rollback(db_error(errc::write_refused, what));
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return rollback(db_error(errc::write_refused, what));
  return row;
}

Result<std::vector<Value>> SqliteStore::insert(const Rowset& rowset, std::span<const Assignment> values) {
  TSV_TRY(refuse_if_read_only());
  std::string sql = "INSERT INTO " + table_;
  std::vector<Value> params;
  if (values.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string cols, marks;
    for (const Assignment& a : values) {
      if (!params.empty()) cols += ", ", marks += ", ";
      cols += names_[a.column];
      marks += "?";
      params.push_back(a.value);
    }
    sql += " (" + cols + ") VALUES (" + marks + ")";
  }
  sql += has_rowid_ ? " RETURNING *, _rowid_" : " RETURNING *";
  return write(sql, params, rowset, "The new record was not saved");
}

Result<std::vector<Value>> SqliteStore::update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) {
  TSV_TRY(refuse_if_read_only());
  if (values.empty()) return rowset.row_values(row);
  std::string sql = "UPDATE " + table_ + " SET ";
  std::vector<Value> params;
  for (const Assignment& a : values) {
    if (!params.empty()) sql += ", ";
    sql += names_[a.column] + " = ?";
    params.push_back(a.value);
  }
  if (has_rowid_) {
    sql += " WHERE _rowid_ = ?";
    params.push_back(rowset.cell(row, rowset.column_count() - 1).to_value());
  } else {
    for (std::size_t i = 0; i < key_.size(); ++i) {
      sql += i ? " AND " : " WHERE ";
      sql += names_[key_[i]] + " IS ?";
      params.push_back(rowset.cell(row, key_[i]).to_value());
    }
  }
  sql += has_rowid_ ? " RETURNING *, _rowid_" : " RETURNING *";
  return write(sql, params, rowset, "The changed record was not saved");
}

}  // namespace

Result<std::unique_ptr<Store>> open_sqlite_store(const std::string& path, const std::string& record_source,
                                                 const OpenOptions& options) {
  auto kind = classify_record_source(record_source);
  if (!kind) return kind.error();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return make_error(errc::source_failed, "The SQLite database \"" + path + "\" does not exist.");
  if (std::filesystem::is_directory(path, ec))
    return make_error(errc::source_failed, "\"" + path + "\" is a folder, not an SQLite database.");
  sqlite3* db = nullptr;
  // No URI interpretation and no creation: the text is a path to an existing file.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return make_error(errc::source_failed, "The SQLite database \"" + path + "\" cannot be opened: " + msg + ".");
  }
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return make_error(errc::source_failed, "The SQLite database \"" + path + "\" cannot be read: " + msg + ".");
  }
  std::string rs(record_source);
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.back()))) rs.pop_back();
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.front()))) rs.erase(0, 1);
  return std::unique_ptr<Store>(std::make_unique<SqliteStore>(db, path, rs, kind.value()));
}

}  // namespace tsv::data
