// What the PostgreSQL store asks of a server besides its records: the
// connection, transactions that carry the session settings the store reads
// by, and the catalog (what a table name means, which columns are its primary
// key). Nothing here is set for a whole session, so the store runs the same
// behind a pooler that hands each transaction to another server session.
// Private to the data layer; a Connection belongs to one thread.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessivar/data/result.h"
#include "tessivar/data/source.h"

namespace tsv::data::pg {

// A PGresult, cleared when it goes.
struct Reply {
  PGresult* r = nullptr;
  explicit Reply(PGresult* p) : r(p) {}
  Reply(Reply&& o) noexcept : r(o.r) { o.r = nullptr; }
  Reply(const Reply&) = delete;
  Reply& operator=(Reply&& o) noexcept {
    std::swap(r, o.r);
    return *this;
  }
  ~Reply() { PQclear(r); }
  ExecStatusType status() const { return PQresultStatus(r); }
  // The SQLSTATE of a failure ("" when there is none).
  std::string_view state() const {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
  }
};

enum class Access { read_only, read_write };

// `text` with a full stop at its end, unless it ends as a sentence already
// (as a server's message may).
std::string sentence(std::string text);

class Connection {
 public:
  // Connects with `conninfo` (a URI, key=value text, or "" for libpq's
  // environment), as the text says, with no startup parameter a pooler could
  // refuse: the encoding (UTF-8), the application name unless the text gives
  // one ("tessivar"), a connect timeout unless the text or the environment
  // gives one, and, unless the text says otherwise, TCP keepalives and a
  // 30-second limit on unacknowledged sends, so that a server gone silent
  // fails the statement that waits on it. Fails with a message that never
  // shows a password.
  static Result<std::unique_ptr<Connection>> open(const std::string& conninfo, const OpenOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* get() const { return conn_; }
  // The server as messages name it: the connection text with its passwords
  // hidden, or what the environment chose.
  const std::string& shown() const { return shown_; }

  // The server's (or libpq's) message about `r`, or about the connection,
  // scrubbed of the text's passwords.
  std::string message(const PGresult* r) const;
  // "<what> on the PostgreSQL server <shown>: <message>."
  Error error(ErrorCode code, const std::string& what, const PGresult* r) const;

  // Starts a transaction and sets in it (SET LOCAL) what the store reads
  // values by: ISO dates, the postgres interval style, floats in full. A
  // read-only one sees one state of the database throughout.
  Result<void> begin(Access access, ErrorCode code, const std::string& what);
  Result<void> commit(ErrorCode code, const std::string& what);
  // Ends the transaction, if any, without keeping anything.
  void rollback();

  // Runs `sql` with text parameters (nullptr for Null).
  Reply run(const std::string& sql, const std::vector<const char*>& params = {}) const;

 private:
  Connection(PGconn* conn, std::string shown, std::vector<std::string> secrets)
      : conn_(conn), shown_(std::move(shown)), secrets_(std::move(secrets)) {}

  PGconn* conn_;
  std::string shown_;
  std::vector<std::string> secrets_;
};

// A table, as the server resolved its name.
struct Table {
  std::string schema, name;
  unsigned oid = 0;  // 0 when resolved without the system catalog
  // Schema and name, each quoted: what the store's statements say.
  std::string sql() const;
};

// Resolves a table record source: first as one name, as the kit always has
// taken it (in the search path); else read as PostgreSQL reads a table name
// (schema-qualified, double quotes keep letter case) and resolved as the
// server resolves it (to_regclass). Through the information schema where the
// server lacks the function or lets the user not read its catalog. Nothing
// when no table (or view) of that name is visible.
Result<std::optional<Table>> resolve_table(const Connection& c, const std::string& record_source);

// The columns of the table's primary key in key order (none without one):
// from the system catalog (pg_index), or from the information schema where
// the server lacks that or lets the user not read it.
Result<std::vector<std::string>> primary_key(const Connection& c, const Table& table);

// How the store spells the statement that not every server speaking the
// protocol knows and no privilege can take away: a test spells it as no
// server knows it, to see the store read without a cursor. Process-wide;
// change it only while no source opens.
struct Spelling {
  std::string declare_cursor = "DECLARE";
};
Spelling& spelling();

}  // namespace tsv::data::pg
