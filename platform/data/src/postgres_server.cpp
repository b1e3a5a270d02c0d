// The PostgreSQL connection, its transactions and the catalog queries.
#include "postgres_server.h"

#include <cstdlib>
#include <utility>

#include "tessivar/data/connection.h"

namespace tsv::data::pg {

namespace {

// libpq ends its messages with a newline. It has to go before sentence() looks at the last
// character, or "does not exist\n" would get its full stop on a line of its own.
void trim_end(std::string& s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
}


// Which server libpq chose from its environment, for messages.
std::string environment_shown(PGconn* conn) {
  // PQhost, PQport and PQdb report what the connection settled on, so this must run before
  // PQfinish. A part that is null or empty is left out, and a comma goes only after an earlier
  // part: with no host the result is "from the environment (port 5432, database shop)".
  std::string out = "from the environment";
  const char* host = conn ? PQhost(conn) : nullptr;
  const char* port = conn ? PQport(conn) : nullptr;
  const char* db = conn ? PQdb(conn) : nullptr;
  std::string parts;
  if (host && *host) parts += std::string("host ") + host;
  if (port && *port) parts += (parts.empty() ? "port " : ", port ") + std::string(port);
  if (db && *db) parts += (parts.empty() ? "database " : ", database ") + std::string(db);
  return parts.empty() ? out : out + " (" + parts + ")";
}

// What every transaction of the store sets: the forms the store reads dates,
// intervals and floats in, whatever the server's or the user's defaults.
constexpr std::string_view kSettings =
    "SET LOCAL DateStyle = 'ISO, MDY'; SET LOCAL IntervalStyle = 'postgres'; SET LOCAL extra_float_digits = 3";

}  // namespace

// Looks at the last character only, so trailing whitespace must be trimmed beforehand. An empty
// text becomes ".".
std::string sentence(std::string text) {
  if (text.empty() || (text.back() != '.' && text.back() != '?' && text.back() != '!')) text += '.';
  return text;
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& conninfo, const OpenOptions& options) {
  std::vector<std::string> secrets = connection_secrets(conninfo);
  // The arrays below hold bare pointers, so this string and `conninfo` must outlive the
  // PQconnectdbParams call.
  const std::string timeout = std::to_string(options.connect_timeout_s);
  // The text is expanded in place of dbname: it overrides what comes before
  // it, and what comes after overrides it. The encoding is ours to choose.
  std::vector<const char*> keys, values;
  // libpq reads its environment only for parameters it was not given. Passing connect_timeout here
  // would therefore hide a PGCONNECT_TIMEOUT that the user has set.
  const char* env_timeout = std::getenv("PGCONNECT_TIMEOUT");
  if (!env_timeout || !*env_timeout) keys.push_back("connect_timeout"), values.push_back(timeout.c_str());
  keys.push_back("fallback_application_name"), values.push_back("tessivar");
  // A server that goes away without a word (a machine or a network gone)
  // fails the statement waiting on it within half a minute instead of
  // hanging until the system gives up on the connection: keepalives, and a
  // limit on unacknowledged data. The text may set its own.
  static constexpr std::pair<const char*, const char*> kAlive[] = {
      {"keepalives", "1"}, {"keepalives_idle", "10"}, {"keepalives_interval", "5"}, {"keepalives_count", "3"},
      {"tcp_user_timeout", "30000"}};
  for (auto [key, value] : kAlive) keys.push_back(key), values.push_back(value);
  keys.push_back("dbname"), values.push_back(conninfo.c_str());
  keys.push_back("client_encoding"), values.push_back("UTF8");
  // libpq finds the end of the two arrays by a null keyword, not by a count.
  keys.push_back(nullptr), values.push_back(nullptr);
  // The final 1 makes libpq expand dbname as a connection string when it looks like one. An empty
  // dbname counts as not given, which leaves the choice to the environment.
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!conn) return failure(errc::source_failed, "There is no memory to connect to PostgreSQL.");
  std::string shown = conninfo.empty() ? environment_shown(conn) : redact_connection(conninfo);
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    std::string msg = PQerrorMessage(conn);
    PQfinish(conn);
    trim_end(msg);
    return failure(errc::source_failed,
                      sentence("The PostgreSQL server " + shown + " cannot be reached: " + redact_secrets(msg, secrets)));
  }
  // The constructor is private, which rules out std::make_unique. From here the Connection owns
  // `conn` and closes it in its destructor.
  return std::unique_ptr<Connection>(new Connection(conn, std::move(shown), std::move(secrets)));
}

Connection::~Connection() { PQfinish(conn_); }

// The result's own message comes first, because the connection's message changes with each later
// call. The connection's is used when there is no result or the result carries no text.
std::string Connection::message(const PGresult* r) const {
  std::string msg = r ? PQresultErrorMessage(r) : "";
  if (msg.empty()) msg = PQerrorMessage(conn_);
  trim_end(msg);
  if (PQstatus(conn_) == CONNECTION_BAD) msg = "the connection to the server is lost (" + msg + ")";
  return redact_secrets(msg, secrets_);
}

Error Connection::error(ErrorCode code, const std::string& what, const PGresult* r) const {
  return failure(code, sentence(what + " on the PostgreSQL server " + shown_ + ": " + message(r)));
}

Result<void> Connection::begin(Access access, ErrorCode code, const std::string& what) {
  std::string sql = access == Access::read_only ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; " : "BEGIN; ";
  // The settings travel in the same PQexec as BEGIN, which saves round trips. SET LOCAL ends with
  // the transaction, so each new one has to start through here.
  sql += kSettings;
  Reply r(PQexec(conn_, sql.c_str()));
  if (r.status() != PGRES_COMMAND_OK) {
    // The error is built before rollback(), whose own PQexec would replace the connection's
    // message.
    Error e = error(code, what, r.r);
    rollback();
    return e;
  }
  return {};
}

Result<void> Connection::commit(ErrorCode code, const std::string& what) {
  Reply r(PQexec(conn_, "COMMIT"));
  // A transaction that failed on the way ends in a rollback, reported as done.
  const char* tag = PQcmdStatus(r.r);
  // COMMIT in a failed transaction still returns PGRES_COMMAND_OK, and only the command tag
  // "ROLLBACK" tells that nothing was kept. Checking the status alone would report lost writes as
  // stored.
  if (r.status() != PGRES_COMMAND_OK || (tag && std::string_view(tag) == "ROLLBACK")) {
    Error e = error(code, what, r.r);
    rollback();
    return e;
  }
  return {};
}

void Connection::rollback() {
  // Without an open transaction nothing is sent, so this can be called after any failure. The
  // outcome of ROLLBACK is ignored.
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
}

// Null parameter types let the server infer them, and the final 0 asks for results as text.
// PQexecParams takes a single statement, which is why begin() uses PQexec for its several.
Reply Connection::run(const std::string& sql, const std::vector<const char*>& params) const {
  return Reply(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                            params.empty() ? nullptr : params.data(), nullptr, nullptr, 0));
}

std::string Table::sql() const { return quote_identifier(schema) + "." + quote_identifier(name); }

Result<std::optional<Table>> resolve_table(const Connection& c, const std::string& record_source) {
  // The same source is spelled two ways: a.b becomes "a.b" as one name here, and "a"."b" from its
  // parts below. coalesce prefers the first, so a table whose name contains the dot wins.
  const std::string whole = quote_identifier(record_source);
  const std::optional<std::vector<std::string>> parts = parse_qualified_name(record_source);
  std::string read_as;
  if (parts)
    for (std::size_t i = 0; i < parts->size(); ++i) read_as += (i ? "." : "") + quote_identifier((*parts)[i]);

  Reply r = c.run(
      "SELECT n.nspname, c.relname, c.oid FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.oid = coalesce(pg_catalog.to_regclass($1), pg_catalog.to_regclass($2))",
      {whole.c_str(), parts ? read_as.c_str() : nullptr});
  if (r.status() == PGRES_TUPLES_OK) {
    // No row is a definite answer that the name means nothing. The information schema is asked
    // only when the statement itself failed.
    if (PQntuples(r.r) == 0) return std::optional<Table>();
    return std::optional<Table>(Table{PQgetvalue(r.r, 0, 0), PQgetvalue(r.r, 0, 1),
                                      static_cast<unsigned>(std::strtoul(PQgetvalue(r.r, 0, 2), nullptr, 10))});
  }
  if (PQstatus(c.get()) == CONNECTION_BAD) return c.error(errc::source_failed, "The table cannot be looked up", r.r);

  // Without to_regclass or the catalog: the tables the information schema
  // shows, an unqualified name taken from the first schema of the search path
  // that holds it.
  const std::string query =
      "SELECT t.table_schema, t.table_name FROM information_schema.tables t "
      "LEFT JOIN unnest(current_schemas(true)) WITH ORDINALITY AS s(name, n) ON s.name = t.table_schema "
      "WHERE t.table_name = $1 AND (($2::text IS NULL AND s.n IS NOT NULL) OR t.table_schema = $2) "
      "AND ($3::text IS NULL OR t.table_catalog = $3) ORDER BY s.n LIMIT 1";
  std::vector<std::vector<std::string>> candidates{{record_source}};
  if (parts) candidates.push_back(*parts);
  for (const auto& name : candidates) {
    std::vector<const char*> params{name.back().c_str(), nullptr, nullptr};
    // Parts are counted from the end: {db, s, t} gives $1 = t, $2 = s and $3 = db, while {t}
    // leaves the other two Null and searches the path.
    if (name.size() >= 2) params[1] = name[name.size() - 2].c_str();
    if (name.size() == 3) params[2] = name[0].c_str();
    Reply info = c.run(query, params);
    if (info.status() != PGRES_TUPLES_OK) return c.error(errc::source_failed, "The table cannot be looked up", info.r);
    // The zero oid sends primary_key() straight to the information schema.
    if (PQntuples(info.r) == 1) return std::optional<Table>(Table{PQgetvalue(info.r, 0, 0), PQgetvalue(info.r, 0, 1), 0});
  }
  return std::optional<Table>();
}

Result<std::vector<std::string>> primary_key(const Connection& c, const Table& table) {
  std::vector<std::string> names;
  if (table.oid != 0) {
    const std::string oid = std::to_string(table.oid);
    // indkey lists column numbers in key order, so an index on columns 3 and 1 yields column 3
    // first, whatever their order in the table.
    Reply r = c.run(
        "SELECT a.attname FROM pg_catalog.pg_index i JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid "
        "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = $1::oid AND i.indisprimary "
        "ORDER BY array_position(i.indkey, a.attnum)",
        {oid.c_str()});
    if (r.status() == PGRES_TUPLES_OK) {
      // A table without a primary key gives no rows and returns an empty list, without trying the
      // second query.
      for (int i = 0; i < PQntuples(r.r); ++i) names.push_back(PQgetvalue(r.r, i, 0));
      return names;
    }
    if (PQstatus(c.get()) == CONNECTION_BAD)
      return c.error(errc::source_failed, "The key of " + table.sql() + " cannot be read", r.r);
  }
  Reply r = c.run(
      "SELECT k.column_name FROM information_schema.table_constraints t "
      "JOIN information_schema.key_column_usage k ON k.constraint_schema = t.constraint_schema "
      "AND k.constraint_name = t.constraint_name AND k.table_schema = t.table_schema AND k.table_name = t.table_name "
      "WHERE t.constraint_type = 'PRIMARY KEY' AND t.table_schema = $1 AND t.table_name = $2 "
      "ORDER BY k.ordinal_position",
      {table.schema.c_str(), table.name.c_str()});
  if (r.status() != PGRES_TUPLES_OK) return c.error(errc::source_failed, "The key of " + table.sql() + " cannot be read", r.r);
  for (int i = 0; i < PQntuples(r.r); ++i) names.push_back(PQgetvalue(r.r, i, 0));
  return names;
}

Spelling& spelling() {
  // Built on first use and returned by reference, so a change is seen by every later caller.
  // Nothing locks it.
  static Spelling s;
  return s;
}

}  // namespace tsv::data::pg
