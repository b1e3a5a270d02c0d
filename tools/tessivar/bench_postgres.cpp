// The PostgreSQL test server and the benchmark's rows on it.
#include "bench_postgres.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>

namespace tsv::tool::bench {

namespace {

// Holds one libpq connection for a scope, so that an exception in load_people or run_sql still
// closes it.
struct Conn {
  PGconn* c;
  explicit Conn(const std::string& conninfo) : c(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(c) != CONNECTION_OK) {
      // PQconnectdb gives an object even for a failed connection, and the destructor does not run
      // when a constructor throws, so it is finished here. The message is copied first because
      // PQfinish frees the text it points to.
      std::string msg = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error("cannot connect to the PostgreSQL test server: " + msg);
    }
    // The server's notices ("table ... does not exist, skipping") are no news here.
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  }
  ~Conn() { PQfinish(c); }
};

// Takes over `r` and clears it on success and failure alike, so callers must not use it
// afterwards. A null result, which libpq gives when it is out of memory or cannot send, has the
// status of a fatal error and so throws too.
void expect(PGresult* r, ExecStatusType status, const char* what) {
  const bool ok = PQresultStatus(r) == status;
  std::string msg = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(std::string(what) + ": " + msg);
}

// Gives the first line without its newline, or empty text when the file cannot be opened;
// start_postgres takes empty text as a failure.
std::string read_connection(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

int run_script(const std::string& script, const std::string& action, const std::string& dir) {
  // Arguments of our own making: a script path and a directory in the cache.
  const std::string cmd = "'" + script + "' " + action + " '" + dir + "' >/dev/null 2>&1";
  // The status of std::system is a wait status, not an exit code. A shell that could not be
  // started or was ended by a signal counts as 1, so callers need only compare with 0.
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
}

// COPY's text form of a value: backslash, tab, newline and carriage return escaped.
void append_copy_text(std::string& out, const unsigned char* text, int bytes) {
  // Going byte by byte is enough for UTF-8: the bytes of its multi-byte characters are all 0x80 or
  // above and match none of the four cases. An unescaped tab would end the column and a newline
  // the row.
  for (int i = 0; i < bytes; ++i) {
    const char c = static_cast<char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

}  // namespace

PgServer start_postgres(const std::string& script, const std::string& dir) {
  PgServer s;
  // A server named by the environment wins over the script. `script` stays empty on this path, so
  // stop_postgres leaves that server running.
  if (const char* file = std::getenv("TESSIVAR_PG_CONNECTION_FILE"); file && *file) {
    s.connection_file = file;
    if (read_connection(file).empty()) s.why = std::string("no connection text in ") + file;
    return s;
  }
  if (script.empty() || !std::filesystem::exists(script)) {
    s.why = "no PostgreSQL test server (run from a checkout, which has scripts/pg-test-server, or give --pg-server)";
    return s;
  }
  if (run_script(script, "start", dir) != 0) {
    s.why = "the PostgreSQL test server did not start (" + script + " start " + dir + ")";
    return s;
  }
  // Set only after a successful start; after a failed one stop_postgres has nothing to do.
  s.script = script;
  s.dir = dir;
  s.connection_file = dir + "/connection";
  return s;
}

void stop_postgres(const PgServer& server) {
  if (!server.script.empty()) run_script(server.script, "stop", server.dir);
}

void run_sql(const std::string& conninfo, const std::string& sql) {
  Conn c(conninfo);
  PGresult* r = PQexec(c.c, sql.c_str());
  const auto status = PQresultStatus(r);
  // The status is already known to be wrong here, so expect is called to clear the result and
  // throw with the statement as the prefix.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) expect(r, PGRES_COMMAND_OK, sql.c_str());
  else PQclear(r);
}

// `table` goes into the SQL as written, so it must be a valid identifier. If a step throws during
// the copy, closing the connection abandons the COPY, and the new table stays behind empty.
void load_people(const std::string& conninfo, const Dataset& d, const std::string& table) {
  std::fprintf(stderr, "tessivar bench: copying %ld rows to PostgreSQL (%s)\n", d.rows, table.c_str());
  Conn c(conninfo);
  expect(PQexec(c.c, ("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                      " (ID integer PRIMARY KEY, Name text, City text)")
                         .c_str()),
         PGRES_COMMAND_OK, "create the table");
  expect(PQexec(c.c, ("COPY " + table + " FROM STDIN").c_str()), PGRES_COPY_IN, "start the copy");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(d.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + d.path);
  // Declared before the statement's guard and so destroyed after it: sqlite3_close refuses to
  // close a database that still has an unfinalized statement.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT ID, Name, City FROM People ORDER BY ID", -1, &st, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st_guard(st, sqlite3_finalize);
  std::string buffer;
  auto flush = [&] {
    if (PQputCopyData(c.c, buffer.data(), static_cast<int>(buffer.size())) != 1)
      throw std::runtime_error(std::string("copy: ") + PQerrorMessage(c.c));
    buffer.clear();
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    buffer += std::to_string(sqlite3_column_int64(st, 0));
    for (int col = 1; col <= 2; ++col) {
      buffer += '\t';
      // A bare \N is COPY's Null. A name that really reads \N goes through append_copy_text and
      // becomes \\N, so the two stay apart. Row 7 with a Null name and the city Oslo is sent as 7,
      // tab, \N, tab, Oslo, newline.
      if (sqlite3_column_type(st, col) == SQLITE_NULL) buffer += "\\N";
      else append_copy_text(buffer, sqlite3_column_text(st, col), sqlite3_column_bytes(st, col));
    }
    buffer += '\n';
    // Sends about 1 MiB at a time, which keeps memory bounded however many rows there are.
    if (buffer.size() > (1 << 20)) flush();
  }
  flush();
  // A null message ends the copy normally; a text here would make the server fail it.
  if (PQputCopyEnd(c.c, nullptr) != 1) throw std::runtime_error(std::string("copy: ") + PQerrorMessage(c.c));
  // Errors in the rows themselves surface in this result, not in the calls that sent them. Reading
  // on until null then ends the command.
  expect(PQgetResult(c.c), PGRES_COMMAND_OK, "finish the copy");
  while (PGresult* r = PQgetResult(c.c)) PQclear(r);
  // VACUUM cannot run inside a transaction block, so it is sent as a command of its own after the
  // copy is complete.
  expect(PQexec(c.c, ("VACUUM ANALYZE " + table).c_str()), PGRES_COMMAND_OK, "analyze the table");
}

// Rebuilds the text from libpq's own parsing, so a connection URI comes out in keyword form too.
// Text that libpq cannot parse gives two empty strings.
std::pair<std::string, std::string> without_password(const std::string& conninfo) {
  std::string rest, password;
  if (PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), nullptr)) {
    for (PQconninfoOption* o = parsed; o->keyword; ++o) {
      if (!o->val || !*o->val) continue;
      if (std::string(o->keyword) == "password") {
        password = o->val;
        continue;
      }
      std::string value = o->val, quoted;
      for (char ch : value) {
        // Within single quotes libpq needs a backslash before a quote or a backslash: it's becomes
        // 'it\'s'.
        if (ch == '\\' || ch == '\'') quoted += '\\';
        quoted += ch;
      }
      rest += std::string(rest.empty() ? "" : " ") + o->keyword + "='" + quoted + "'";
    }
    PQconninfoFree(parsed);
  }
  return {rest, password};
}

}  // namespace tsv::tool::bench
