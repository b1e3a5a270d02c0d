// tessivar bench on PostgreSQL: the throw-away test server, and the same
// generated rows loaded into it with COPY.
#pragma once

#include <string>
#include <utility>

#include "bench_data.h"

namespace tsv::tool::bench {

struct PgServer {
  std::string connection_file;  // holds the connection text, readable by this user only
  std::string script, dir;      // set when this run started the server (it stops it)
  std::string why;              // why there is none
  bool ok() const { return why.empty(); }
};

// The server whose connection file TESSIVAR_PG_CONNECTION_FILE names (the
// test suite's), else a throw-away one started with `script` (the kit's
// scripts/pg-test-server) in `dir`; `why` says why there is none.
PgServer start_postgres(const std::string& script, const std::string& dir);
void stop_postgres(const PgServer& server);

// Makes `table` afresh (ID integer primary key, Name, City) and copies the
// rows of `d` into it with COPY. Throws on failure.
void load_people(const std::string& conninfo, const Dataset& d, const std::string& table);
// Runs one statement. Throws on failure.
void run_sql(const std::string& conninfo, const std::string& sql);

// The connection text without its password, and the password, so that a
// program run beside the kit (psql) gets it in its environment rather than
// on its command line.
std::pair<std::string, std::string> without_password(const std::string& conninfo);

}  // namespace tsv::tool::bench
