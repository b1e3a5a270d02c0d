// The PostgreSQL store (libpq): a server, and a table or SELECT. A table
// keyed by one integer column is read by key when asked (postgres_keyed.h);
// any other record source is read once.
//
// Records are read inside a read-only transaction, so a host's SELECT can read
// but never change data: through a cursor, or, on a server that has none, by
// the table's key a page at a time or as one stream of rows. Tables are
// written back by their primary key with RETURNING, so the rowset holds what
// the server stored. Every message that could echo the connection text
// passes through the redaction of its secrets (postgres_server.h).
#include <libpq-fe.h>

#include <cctype>
#include <optional>

#include "postgres_keyed.h"
#include "postgres_server.h"
#include "sql_write.h"
#include "store.h"
#include "tessivar/data/connection.h"

namespace tsv::data {

namespace {

// Type identifiers of the built-in types (pg_type.oid), fixed by the server.
enum : Oid {
  kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
  kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184,
  kTimetz = 1266, kNumeric = 1700,
};

FieldType field_type(Oid type) {
  switch (type) {
    case kBool: return FieldType::boolean;
    case kInt2: return FieldType::small_int;
    case kInt4: return FieldType::integer;
    case kInt8:
    case kOid: return FieldType::big_int;
    case kFloat4:
    case kFloat8: return FieldType::real;
    case kNumeric: return FieldType::numeric;
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestamptz:
    case kTimetz: return FieldType::date;
    case kBytea: return FieldType::binary;
    default: return FieldType::text;
  }
}

// The bytes of a bytea in the server's text form: "\x" and two hexadecimal
// digits a byte, or the older escape form (a backslash before three octal
// digits, or doubled); nothing when the text is neither.
std::optional<Bytes> bytea_bytes(std::string_view t) {
  Bytes out;
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  if (t.size() >= 2 && t[0] == '\\' && t[1] == 'x') {
    if (t.size() % 2) return std::nullopt;
    for (std::size_t i = 2; i < t.size(); i += 2) {
      const int high = hex(t[i]), low = hex(t[i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      out.data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      out.data.push_back(static_cast<std::uint8_t>(t[i]));
    } else if (i + 1 < t.size() && t[i + 1] == '\\') {
      out.data.push_back('\\');
      ++i;
    } else if (i + 3 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '3' && t[i + 2] >= '0' && t[i + 2] <= '7' &&
               t[i + 3] >= '0' && t[i + 3] <= '7') {
      out.data.push_back(static_cast<std::uint8_t>((t[i + 1] - '0') * 64 + (t[i + 2] - '0') * 8 + (t[i + 3] - '0')));
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The SQLSTATE classes of a server that lacks a statement: a feature it does
// not support, or syntax it does not know.
bool lacks_statement(const pg::Reply& r) { return r.state() == "0A000" || r.state() == "42601"; }

// Whether a write failed because the server cannot return the row written.
bool lacks_returning(const pg::Reply& r) {
  const char* primary = PQresultErrorField(r.r, PG_DIAG_MESSAGE_PRIMARY);
  return lacks_statement(r) && primary && std::string_view(primary).find("RETURNING") != std::string_view::npos;
}

constexpr int kPage = 20000;  // records a FETCH or a page of the keyset read brings

class PostgresStore final : public Store {
 public:
  PostgresStore(std::unique_ptr<pg::Connection> c, std::string conninfo, OpenOptions options, std::string record_source,
                RecordSourceKind kind)
      : c_(std::move(c)), conninfo_(std::move(conninfo)), options_(options), record_source_(std::move(record_source)),
        kind_(kind) {}
  // The keyed reads use the connection: they go first.
  ~PostgresStore() override { keyed_.reset(); }

  Result<KeyedTable*> keyed() override;
  Result<Loaded> load() override;
  Result<StoredRow> insert(const Rowset& rowset, std::span<const Assignment> values) override;
  Result<StoredRow> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) override;

 private:
  // Resolves a table record source once: the table and its primary key.
  Result<void> resolve();
  // The value of a cell and, in *exact, what it loses of the server's text
  // (see Rowset::exact_text).
  Value read(const PGresult* r, int row, int column, std::u16string* exact) const;
  // Appends the rows of `r` to `out`, making its columns from the first result.
  void take(const PGresult* r, Loaded& out);
  Result<void> read_by_cursor(const std::string& sql, Loaded& out, bool& lacks_cursors);
  Result<void> read_by_key(const std::string& sql, const std::vector<std::string>& key, Loaded& out);
  Result<void> read_streamed(const std::string& sql, Loaded& out);
  Error read_error(const PGresult* r) const {
    return c_->error(errc::source_failed, "The record source \"" + record_source_ + "\" cannot be read", r);
  }
  // Runs the INSERT or UPDATE `sql` with `params` (their texts; nothing
  // for Null) in a transaction of its own and returns the row it returned.
  Result<StoredRow> write(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                          const std::string& what, const std::string& none_stored);
  // Updates the record whose key columns hold `key` (their texts, as the
  // server reads them back exactly).
  Result<StoredRow> update_by_key(const std::vector<std::optional<std::string>>& key, std::span<const Assignment> values);

  std::unique_ptr<pg::Connection> c_;
  std::string conninfo_;
  OpenOptions options_;
  std::string record_source_;
  RecordSourceKind kind_;
  bool resolved_ = false;
  std::optional<pg::Table> table_found_;
  std::vector<std::string> key_names_;
  std::string table_;
  bool columns_known_ = false;
  std::vector<std::string> names_;
  std::vector<std::size_t> key_;
  std::vector<Oid> types_;
  std::unique_ptr<KeyedTable> keyed_;
};

Value PostgresStore::read(const PGresult* r, int row, int c, std::u16string* exact) const {
  exact->clear();
  if (PQgetisnull(r, row, c)) return Null{};
  const char* text = PQgetvalue(r, row, c);
  int len = PQgetlength(r, row, c);
  std::string_view t(text, static_cast<std::size_t>(len));
  Oid type = PQftype(r, c);
  switch (type) {
    case kBool: return t == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      std::int64_t v = 0;
      if (parse_integer(from_utf8(t), v)) return v;
      break;
    }
    case kFloat4:
    case kFloat8:
    case kNumeric: {
      double v = 0;
      if (!parse_number(from_utf8(t), v)) break;  // NaN and infinities stay text
      // A double holds a float exactly; a numeric may have more digits.
      if (type == kNumeric) *exact = from_utf8(exact_number_text(t, v));
      return v;
    }
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestamptz:
    case kTimetz: {
      Date d;
      if (!parse_date(from_utf8(t), d)) break;  // infinity, BC dates
      *exact = from_utf8(exact_date_text(t, d));
      return d;
    }
    case kBytea:
      if (std::optional<Bytes> bytes = bytea_bytes(t)) return std::move(*bytes);
      break;
    default: break;
  }
  return from_utf8(t);
}

// Text form of a parameter; nullptr for Null.
std::optional<std::string> param_text(const Value& v) {
  switch (v.index()) {
    case 1: return std::to_string(std::get<1>(v));
    case 2: return format_real(std::get<2>(v));
    case 3: return std::string(std::get<3>(v) ? "true" : "false");
    case 4: return to_utf8(std::get<4>(v));
    case 5: return format_date(std::get<5>(v));
    case 6: return "\\x" + hex_of(std::get<6>(v).data);
    default: return std::nullopt;
  }
}

void PostgresStore::take(const PGresult* r, Loaded& out) {
  const int columns = PQnfields(r);
  if (!columns_known_) {
    columns_known_ = true;
    std::vector<Column> cols;
    for (int c = 0; c < columns; ++c) {
      cols.push_back(Column{from_utf8(PQfname(r, c)), field_type(PQftype(r, c))});
      types_.push_back(PQftype(r, c));
      names_.push_back(quote_identifier(PQfname(r, c)));
    }
    out = Loaded{Rowset(std::move(cols)), static_cast<std::size_t>(columns)};
  }
  const int rows = PQntuples(r);
  std::u16string exact;
  for (int row = 0; row < rows; ++row)
    for (int c = 0; c < columns; ++c) {
      out.rowset.push(read(r, row, c, &exact));
      if (!exact.empty()) out.rowset.push_exact_text(exact);
    }
}

// Through a cursor, a batch at a time, so that no more than a batch is ever
// held twice.
Result<void> PostgresStore::read_by_cursor(const std::string& sql, Loaded& out, bool& lacks_cursors) {
  pg::Reply d = c_->run(pg::spelling().declare_cursor + " tessivar_rows NO SCROLL CURSOR FOR " + sql);
  if (d.status() != PGRES_COMMAND_OK) {
    lacks_cursors = PQstatus(c_->get()) == CONNECTION_OK && lacks_statement(d);
    return read_error(d.r);
  }
  const std::string fetch = "FETCH FORWARD " + std::to_string(kPage) + " FROM tessivar_rows";
  for (;;) {
    pg::Reply r(PQexec(c_->get(), fetch.c_str()));
    if (r.status() != PGRES_TUPLES_OK) return read_error(r.r);
    take(r.r, out);
    if (PQntuples(r.r) == 0) return {};
  }
}

// A table without a cursor: pages in the order of its key, each starting
// after the last key of the one before, all in the one read transaction.
Result<void> PostgresStore::read_by_key(const std::string& sql, const std::vector<std::string>& key, Loaded& out) {
  std::string order, after, marks;
  for (std::size_t i = 0; i < key.size(); ++i) {
    order += (i ? ", " : "") + quote_identifier(key[i]);
    marks += (i ? ", $" : "$") + std::to_string(i + 1);
  }
  const std::string limit = " LIMIT " + std::to_string(kPage);
  const std::string next = "SELECT * FROM " + table_ + " WHERE (" + order + ") > (" + marks + ") ORDER BY " + order + limit;
  pg::Reply r = c_->run(sql + limit);
  std::vector<int> key_columns;
  for (;;) {
    if (r.status() != PGRES_TUPLES_OK) return read_error(r.r);
    take(r.r, out);
    const int rows = PQntuples(r.r);
    if (rows < kPage) return {};
    if (key_columns.empty())
      for (const std::string& k : key)
        for (int c = 0; c < PQnfields(r.r); ++c)
          if (k == PQfname(r.r, c)) key_columns.push_back(c);
    // The last key as the server wrote it, so that it reads back exactly.
    std::vector<std::string> last;
    for (int c : key_columns) last.emplace_back(PQgetvalue(r.r, rows - 1, c));
    std::vector<const char*> params;
    for (const std::string& v : last) params.push_back(v.c_str());
    r = c_->run(next, params);
  }
}

// A query (or a table without key) without a cursor: the server sends the
// rows of one plain statement one by one, and each is taken as it comes.
Result<void> PostgresStore::read_streamed(const std::string& sql, Loaded& out) {
  PGconn* conn = c_->get();
  if (!PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) return read_error(nullptr);
  PQsetSingleRowMode(conn);
  std::optional<Error> failed;
  while (PGresult* next = PQgetResult(conn)) {
    pg::Reply r(next);
    if (failed) continue;  // the rest of the replies, before the connection is free
    if (r.status() == PGRES_SINGLE_TUPLE || r.status() == PGRES_TUPLES_OK)
      take(r.r, out);
    else
      failed = read_error(r.r);
  }
  if (failed) return *failed;
  return {};
}

Result<void> PostgresStore::resolve() {
  if (resolved_) return {};
  auto table = pg::resolve_table(*c_, record_source_);
  if (!table) return table.error();
  if (!table.value())
    return failure(errc::source_failed,
                      "The PostgreSQL server " + c_->shown() + " has no table " +
                          (record_source_.find('"') == std::string::npos ? quote_identifier(record_source_)
                                                                         : record_source_) +
                          ".");
  auto key = pg::primary_key(*c_, *table.value());
  if (!key) return key.error();
  table_ = table.value()->sql();
  table_found_ = std::move(table.value());
  key_names_ = std::move(key.value());
  resolved_ = true;
  return {};
}

Result<KeyedTable*> PostgresStore::keyed() {
  if (kind_ != RecordSourceKind::table) return static_cast<KeyedTable*>(nullptr);
  TSV_TRY(resolve());
  // Read by key only with a key of one integer column; any other table is
  // read whole, in the order of its key.
  if (key_names_.size() != 1) return static_cast<KeyedTable*>(nullptr);
  pg::Reply d = c_->run("SELECT * FROM " + table_ + " LIMIT 0");
  if (d.status() != PGRES_TUPLES_OK) return read_error(d.r);
  PostgresLink link;
  link.c = c_.get();
  link.table = *table_found_;
  std::optional<std::size_t> key_at;
  for (int c = 0; c < PQnfields(d.r); ++c) {
    const Oid type = PQftype(d.r, c);
    link.columns.push_back(Column{from_utf8(PQfname(d.r, c)), field_type(type)});
    link.types.push_back(type);
    link.names.push_back(quote_identifier(PQfname(d.r, c)));
    if (PQfname(d.r, c) == key_names_.front() && (type == kInt2 || type == kInt4 || type == kInt8))
      key_at = static_cast<std::size_t>(c);
  }
  if (!key_at) return static_cast<KeyedTable*>(nullptr);
  types_ = link.types;
  names_ = link.names;
  key_ = {*key_at};
  link.key = *key_at;
  link.connect = [this] { return pg::Connection::open(conninfo_, options_); };
  link.read = [this](const PGresult* r, int row, int column, std::u16string* exact) { return read(r, row, column, exact); };
  link.insert = [this](std::span<const Assignment> values) { return insert(Rowset(), values); };
  link.update = [this](std::int64_t k, std::span<const Assignment> values) {
    return update_by_key({std::to_string(k)}, values);
  };
  keyed_ = make_postgres_keyed(std::move(link));
  return keyed_.get();
}

Result<Loaded> PostgresStore::load() {
  std::string sql;
  std::vector<std::string> key_names;
  if (kind_ == RecordSourceKind::query) {
    sql = record_source_;
  } else {
    TSV_TRY(resolve());
    // A table has no order of its own on the server (an updated row moves),
    // so its records are read in the order of its primary key when it has one.
    key_names = key_names_;
    sql = "SELECT * FROM " + table_;
    for (std::size_t i = 0; i < key_names.size(); ++i) sql += (i ? ", " : " ORDER BY ") + quote_identifier(key_names[i]);
  }

  // Inside a read-only transaction: a host's query can read, whatever it
  // holds, but never change anything.
  TSV_TRY(c_->begin(pg::Access::read_only, errc::source_failed, "Starting a read"));
  struct EndRead {
    pg::Connection& c;
    ~EndRead() { c.rollback(); }
  } end_read{*c_};
  Loaded out;
  bool lacks_cursors = false;
  Result<void> read = read_by_cursor(sql, out, lacks_cursors);
  if (!read && lacks_cursors) {
    // A server that speaks the protocol without cursors: read in a fresh
    // transaction by the key, or as one stream.
    c_->rollback();
    TSV_TRY(c_->begin(pg::Access::read_only, errc::source_failed, "Starting a read"));
    read = key_names.empty() ? read_streamed(sql, out) : read_by_key(sql, key_names, out);
  }
  if (!read) return read.error();

  for (const std::string& name : key_names)
    for (std::size_t c = 0; c < out.rowset.column_count(); ++c)
      if (out.rowset.column(c).name == from_utf8(name)) key_.push_back(c);
  return out;
}

Result<StoredRow> PostgresStore::write(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                                       const std::string& what, const std::string& none_stored) {
  std::vector<const char*> values;
  for (const auto& t : params) values.push_back(t ? t->c_str() : nullptr);
  TSV_TRY(c_->begin(pg::Access::read_write, errc::write_refused, what));
  pg::Reply r = c_->run(sql, values);
  if (r.status() != PGRES_TUPLES_OK) {
    Error e = lacks_returning(r)
                  ? failure(errc::write_refused,
                               pg::sentence(what + ": the PostgreSQL server " + c_->shown() +
                                            " cannot hand back the record it stores (" + sql.substr(0, sql.find(' ')) +
                                            " ... RETURNING), which writing a record needs: " + c_->message(r.r)))
                  : c_->error(errc::write_refused, what, r.r);
    c_->rollback();
    return e;
  }
  if (PQntuples(r.r) != 1) {
    c_->rollback();
    return failure(errc::write_refused, what + ": " + none_stored + " on the PostgreSQL server " + c_->shown() + ".");
  }
  StoredRow row;
  for (int c = 0; c < PQnfields(r.r); ++c) row.values.push_back(read(r.r, 0, c, &row.exact.emplace_back()));
  TSV_TRY(c_->commit(errc::write_refused, what));
  return row;
}

Result<StoredRow> PostgresStore::insert(const Rowset&, std::span<const Assignment> values) {
  if (kind_ == RecordSourceKind::query)
    return failure(errc::write_refused, "The record source \"" + record_source_ +
                                               "\" is a query; only a table record source can be written. Nothing was saved.");
  std::vector<std::optional<std::string>> params;
  for (const Assignment& a : values) params.push_back(param_text(a.value));
  const std::string sql = insert_statement(SqlDialect::postgresql, table_, names_, values, " RETURNING *");
  return write(sql, params, "The new record was not saved", "the server kept no record of it");
}

Result<StoredRow> PostgresStore::update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) {
  if (kind_ == RecordSourceKind::query)
    return failure(errc::write_refused, "The record source \"" + record_source_ +
                                               "\" is a query; only a table record source can be written. Nothing was saved.");
  if (key_.empty())
    return failure(errc::write_refused, "The table " + table_ +
                                               " has no primary key, so a changed record cannot be written back. Nothing was saved.");
  if (values.empty()) return stored_row(rowset, row);
  std::vector<std::optional<std::string>> key;
  for (std::size_t k : key_) {
    // A key is matched by its exact text where the value lost some of it (a
    // numeric's digits, a time's fraction or zone).
    std::optional<std::u16string_view> exact = rowset.exact_text(row, k);
    key.push_back(exact ? to_utf8(*exact) : param_text(rowset.cell(row, k).to_value()));
  }
  return update_by_key(key, values);
}

Result<StoredRow> PostgresStore::update_by_key(const std::vector<std::optional<std::string>>& key,
                                               std::span<const Assignment> values) {
  std::vector<std::optional<std::string>> params;
  for (const Assignment& a : values) params.push_back(param_text(a.value));
  std::vector<KeyColumn> where;
  for (std::size_t i = 0; i < key_.size(); ++i) {
    where.push_back(KeyColumn{names_[key_[i]]});
    params.push_back(key[i]);
  }
  const std::string sql = update_statement(SqlDialect::postgresql, table_, names_, values, where, " RETURNING *");
  return write(sql, params, "The changed record was not saved", "the record no longer exists");
}

}  // namespace

Result<std::unique_ptr<Store>> open_postgres_store(const std::string& conninfo, const std::string& record_source,
                                                   const OpenOptions& options) {
  // Checked before anything reaches the server.
  auto kind = classify_record_source(record_source, SqlDialect::postgresql);
  if (!kind) return kind.error();
  auto connection = pg::Connection::open(conninfo, options);
  if (!connection) return connection.error();
  std::string rs(record_source);
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.back()))) rs.pop_back();
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.front()))) rs.erase(0, 1);
  return std::unique_ptr<Store>(
      std::make_unique<PostgresStore>(std::move(connection.value()), conninfo, options, rs, kind.value()));
}

}  // namespace tsv::data
