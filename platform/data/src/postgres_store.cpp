// The PostgreSQL store (libpq): a server, a table or SELECT read once.
//
// Records are read through a cursor inside a read-only transaction, so a
// host's SELECT can read but never change data. Tables are written back by
// their primary key with RETURNING, so the rowset holds what the server stored. Every message that
// could echo the connection text passes through the redaction of its secrets.
#include <libpq-fe.h>

#include <cstdlib>
#include <optional>

#include "store.h"
#include "tessivar/data/connection.h"

namespace tsv::data {

namespace {

// Type identifiers of the built-in types (pg_type.oid), fixed by the server.
enum : Oid {
  kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701,
  kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700,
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
    case kTimestamptz: return FieldType::date;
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

struct ResultHolder {
  PGresult* r = nullptr;
  explicit ResultHolder(PGresult* p) : r(p) {}
  ResultHolder(const ResultHolder&) = delete;
  ~ResultHolder() { PQclear(r); }
};

class PostgresStore final : public Store {
 public:
  PostgresStore(PGconn* conn, std::string redacted, std::vector<std::string> secrets, std::string record_source,
                RecordSourceKind kind)
      : conn_(conn), redacted_(std::move(redacted)), secrets_(std::move(secrets)),
        record_source_(std::move(record_source)), kind_(kind) {}
  ~PostgresStore() override { PQfinish(conn_); }

  Result<Loaded> load() override;
  Result<std::vector<Value>> insert(const Rowset& rowset, std::span<const Assignment> values) override;
  Result<std::vector<Value>> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) override;

 private:
  Error server_error(int number, const std::string& what, const PGresult* r) const {
    std::string msg = r ? PQresultErrorMessage(r) : "";
    if (msg.empty()) msg = PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (PQstatus(conn_) == CONNECTION_BAD) msg = "the connection to the server is lost (" + msg + ")";
    return make_error(number, redact_secrets(what + " on the PostgreSQL server " + redacted_ + ": " + msg + ".", secrets_));
  }
  Value read(const PGresult* r, int row, int column) const;
  Result<std::vector<Value>> write(const std::string& sql, const std::vector<Value>& params, const Rowset& rowset,
                                   const std::string& what);

  PGconn* conn_;
  std::string redacted_;
  std::vector<std::string> secrets_;
  std::string record_source_;
  RecordSourceKind kind_;
  std::string table_;
  std::vector<std::string> names_;
  std::vector<std::size_t> key_;
  std::vector<Oid> types_;
};

Value PostgresStore::read(const PGresult* r, int row, int c) const {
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
      if (parse_integer(utf16(t), v)) return v;
      break;
    }
    case kFloat4:
    case kFloat8:
    case kNumeric: {
      double v = 0;
      if (parse_number(utf16(t), v)) return v;
      break;  // NaN and infinities stay text
    }
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestamptz: {
      Date d;
      if (parse_date(utf16(t), d)) return d;
      break;  // infinity, BC dates
    }
    case kBytea:
      if (std::optional<Bytes> bytes = bytea_bytes(t)) return std::move(*bytes);
      break;
    default: break;
  }
  return utf16(t);
}

// Text form of a parameter; nullptr for Null.
std::optional<std::string> param_text(const Value& v) {
  switch (v.index()) {
    case 1: return std::to_string(std::get<1>(v));
    case 2: return format_real(std::get<2>(v));
    case 3: return std::string(std::get<3>(v) ? "true" : "false");
    case 4: return utf8(std::get<4>(v));
    case 5: return format_date(std::get<5>(v));
    case 6: return "\\x" + hex_of(std::get<6>(v).data);
    default: return std::nullopt;
  }
}

Result<Loaded> PostgresStore::load() {
  std::string sql;
  std::vector<std::string> key_names;
  if (kind_ == RecordSourceKind::query) {
    sql = record_source_;
  } else {
    table_ = quote_identifier(record_source_);
    // A table has no order of its own on the server (an updated row moves),
    // so its records are read in the order of its primary key when it has one.
    const char* param = table_.c_str();
    ResultHolder k(PQexecParams(conn_,
                                "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = $1::regclass AND i.indisprimary "
                                "ORDER BY array_position(i.indkey, a.attnum)",
                                1, nullptr, &param, nullptr, nullptr, 0));
    if (PQresultStatus(k.r) != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(k.r, PG_DIAG_SQLSTATE);
      if (state && (std::string_view(state) == "42P01" || std::string_view(state) == "3F000"))
        return make_error(errc::source_failed, "The PostgreSQL server " + redacted_ + " has no table " + table_ + ".");
      return server_error(errc::source_failed, "The key of " + table_ + " cannot be read", k.r);
    }
    for (int i = 0; i < PQntuples(k.r); ++i) key_names.push_back(PQgetvalue(k.r, i, 0));
    sql = "SELECT * FROM " + table_;
    for (std::size_t i = 0; i < key_names.size(); ++i) sql += (i ? ", " : " ORDER BY ") + quote_identifier(key_names[i]);
  }

  // The records are read through a cursor in batches, so that no more than a
  // batch is ever held twice, inside a read-only transaction: a host's query
  // can read, whatever it holds, but never change anything.
  ResultHolder begin(PQexec(conn_, "BEGIN READ ONLY"));
  if (PQresultStatus(begin.r) != PGRES_COMMAND_OK) return server_error(errc::source_failed, "Starting a read", begin.r);
  struct EndRead {
    PGconn* conn;
    ~EndRead() { PQclear(PQexec(conn, "ROLLBACK")); }
  } end_read{conn_};
  const std::string declare = "DECLARE tessivar_rows NO SCROLL CURSOR FOR " + sql;
  ResultHolder d(PQexecParams(conn_, declare.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  if (PQresultStatus(d.r) != PGRES_COMMAND_OK)
    return server_error(errc::source_failed, "The record source \"" + record_source_ + "\" cannot be read", d.r);

  Loaded out;
  int columns = -1;
  for (;;) {
    ResultHolder r(PQexec(conn_, "FETCH FORWARD 20000 FROM tessivar_rows"));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
      return server_error(errc::source_failed, "Reading the records of \"" + record_source_ + "\" failed", r.r);
    if (columns < 0) {
      columns = PQnfields(r.r);
      std::vector<Column> cols;
      for (int c = 0; c < columns; ++c) {
        cols.push_back(Column{utf16(PQfname(r.r, c)), field_type(PQftype(r.r, c))});
        types_.push_back(PQftype(r.r, c));
        names_.push_back(quote_identifier(PQfname(r.r, c)));
      }
      out = Loaded{Rowset(std::move(cols)), static_cast<std::size_t>(columns)};
    }
    const int rows = PQntuples(r.r);
    if (rows == 0) break;
    for (int row = 0; row < rows; ++row)
      for (int c = 0; c < columns; ++c) out.rowset.push(read(r.r, row, c));
  }

  for (const std::string& name : key_names)
    for (int c = 0; c < columns; ++c)
      if (out.rowset.column(c).name == utf16(name)) key_.push_back(static_cast<std::size_t>(c));
  return out;
}

Result<std::vector<Value>> PostgresStore::write(const std::string& sql, const std::vector<Value>& params,
                                                const Rowset& rowset, const std::string& what) {
  std::vector<std::optional<std::string>> texts;
  for (const Value& v : params) texts.push_back(param_text(v));
  std::vector<const char*> values;
  for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
  // One statement: the server runs it as one transaction.
  ResultHolder r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0));
  if (PQresultStatus(r.r) != PGRES_TUPLES_OK) return server_error(errc::write_refused, what, r.r);
  if (PQntuples(r.r) != 1)
    return make_error(errc::write_refused, what + ": the record no longer exists on the PostgreSQL server " + redacted_ + ".");
  std::vector<Value> row;
  for (std::size_t c = 0; c < rowset.column_count(); ++c) row.push_back(read(r.r, 0, static_cast<int>(c)));
  return row;
}

Result<std::vector<Value>> PostgresStore::insert(const Rowset& rowset, std::span<const Assignment> values) {
  if (kind_ == RecordSourceKind::query)
    return make_error(errc::write_refused, "The record source \"" + record_source_ +
                                               "\" is a query; only a table record source can be written. Nothing was saved.");
  std::string sql = "INSERT INTO " + table_;
  std::vector<Value> params;
  if (values.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string cols, marks;
    for (const Assignment& a : values) {
      if (!params.empty()) cols += ", ", marks += ", ";
      params.push_back(a.value);
      cols += names_[a.column];
      marks += "$" + std::to_string(params.size());
    }
    sql += " (" + cols + ") VALUES (" + marks + ")";
  }
  sql += " RETURNING *";
  return write(sql, params, rowset, "The new record was not saved");
}

Result<std::vector<Value>> PostgresStore::update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) {
  if (kind_ == RecordSourceKind::query)
    return make_error(errc::write_refused, "The record source \"" + record_source_ +
                                               "\" is a query; only a table record source can be written. Nothing was saved.");
  if (key_.empty())
    return make_error(errc::write_refused, "The table " + table_ +
                                               " has no primary key, so a changed record cannot be written back. Nothing was saved.");
  if (values.empty()) return rowset.row_values(row);
  std::string sql = "UPDATE " + table_ + " SET ";
  std::vector<Value> params;
  for (const Assignment& a : values) {
    if (!params.empty()) sql += ", ";
    params.push_back(a.value);
    sql += names_[a.column] + " = $" + std::to_string(params.size());
  }
  for (std::size_t i = 0; i < key_.size(); ++i) {
    params.push_back(rowset.cell(row, key_[i]).to_value());
    sql += (i ? " AND " : " WHERE ") + names_[key_[i]] + " = $" + std::to_string(params.size());
  }
  sql += " RETURNING *";
  return write(sql, params, rowset, "The changed record was not saved");
}

}  // namespace

Result<std::unique_ptr<Store>> open_postgres_store(const std::string& conninfo, const std::string& record_source,
                                                   const OpenOptions& options) {
  auto kind = classify_record_source(record_source);
  if (!kind) return kind.error();
  std::string redacted = redact_connection(conninfo);
  std::vector<std::string> secrets = connection_secrets(conninfo);
  std::string timeout = std::to_string(options.connect_timeout_s);
  // Later entries win: the text may set its own timeout, but the encoding and
  // the date style are ours. Server settings the text gives in its own
  // "options" (a statement timeout, say) are kept ahead of ours.
  std::string server_options = "-c DateStyle=ISO,MDY -c IntervalStyle=postgres";
  if (PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), nullptr)) {
    for (PQconninfoOption* o = parsed; o->keyword; ++o)
      if (std::string_view(o->keyword) == "options" && o->val && *o->val)
        server_options = std::string(o->val) + " " + server_options;
    PQconninfoFree(parsed);
  }
  const char* keys[] = {"connect_timeout", "dbname", "client_encoding", "options", nullptr};
  const char* values[] = {timeout.c_str(), conninfo.c_str(), "UTF8", server_options.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn) return make_error(errc::source_failed, "There is no memory to connect to PostgreSQL.");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    PQfinish(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return make_error(errc::source_failed,
                      redact_secrets("The PostgreSQL server " + redacted + " cannot be reached: " + msg + ".", secrets));
  }
  std::string rs(record_source);
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.back()))) rs.pop_back();
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.front()))) rs.erase(0, 1);
  return std::unique_ptr<Store>(std::make_unique<PostgresStore>(conn, redacted, secrets, rs, kind.value()));
}

}  // namespace tsv::data
