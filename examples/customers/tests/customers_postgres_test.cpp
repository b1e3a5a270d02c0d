// The demo customer form on a PostgreSQL database named on its command line:
// the same four actions, each with the scripted user, on a small table the
// test creates in the server that the data tests' fixture starts.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "demo_process.h"

namespace {

using namespace customers::testing;

std::string connection_text() {
  const char* file = std::getenv("TESSIVAR_PG_CONNECTION_FILE");
  if (!file || !*file) return {};
  std::string text = read_file(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class CustomersPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    conninfo_ = connection_text();
    ASSERT_FALSE(conninfo_.empty()) << "TESSIVAR_PG_CONNECTION_FILE names no connection (the CTest fixture sets it)";
    dir_ = fs::temp_directory_path() / ("customers-pg-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Outcome r = run_shell("TESSIVAR_REGISTRY=" + quote((dir_ / "registry").string()) + " " + quote(TESSIVAR_COMMAND) +
                          " register " TESSIVAR_LIBRARIES " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;

    db_ = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(db_), CONNECTION_OK) << PQerrorMessage(db_);
    table_ = "demo_customers_" + std::to_string(::getpid());
    exec("CREATE TABLE " + table_ +
         " (CustomerID integer PRIMARY KEY, LastName text, FirstName text, Company text, City text)");
    exec("INSERT INTO " + table_ + " VALUES "
         "(1, 'Brennan', 'Niamh', 'Brennan Books', 'Cork'),"
         "(2, 'Ó Súilleabháin', 'Siobhán', 'Harbour Optics', 'Dublin'),"
         "(3, 'Byrne', 'Conor', 'Byrne Wine Merchants', 'Galway'),"
         "(4, 'Brennan', 'Liam', 'Cork Cycles', 'Cork')");
  }
  void TearDown() override {
    if (db_) {
      if (!table_.empty()) exec("DROP TABLE IF EXISTS " + table_);
      PQfinish(db_);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void exec(const std::string& sql) {
    PGresult* result = PQexec(db_, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(db_);
    PQclear(result);
  }

  Outcome demo(const std::vector<std::string>& actions, const std::string& script) {
    std::string command = "LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen TESSIVAR_UI=scripted TESSIVAR_REGISTRY=" +
                          quote((dir_ / "registry").string()) + " TESSIVAR_UI_SCRIPT=" + quote(script) + " " +
                          quote(CUSTOMERS_COMMAND) + " " + quote(conninfo_) + " " + quote(table_);
    for (const std::string& a : actions) command += " --run " + quote(a);
    return run_shell(command + " 2>" + quote((dir_ / "err.txt").string()));
  }

  std::string conninfo_, table_;
  fs::path dir_;
  PGconn* db_ = nullptr;
};

TEST_F(CustomersPostgres, TheFourActionsLandOnTheirRecords) {
  // Sorted last names: BRENNAN, BRENNAN, BYRNE, Ó SÚILLEABHÁIN; cities: CORK,
  // CORK, DUBLIN, GALWAY ("du" scrolls to row 2); companies with "optics":
  // HARBOUR OPTICS only.
  Outcome r = demo({"name", "city", "keyword:optics", "find:BRENNAN"}, "select 2;dblclick|type du;select 2;enter|select 0;enter");
  ASSERT_EQ(r.status, 0) << read_file(dir_ / "err.txt");
  // PostgreSQL folds the unquoted column names to lower case; the controls
  // name their fields without regard to case.
  EXPECT_EQ(field(after(r.out, "name"), "customerid"), "3") << r.out;
  EXPECT_EQ(field(after(r.out, "city"), "customerid"), "2") << r.out;
  EXPECT_EQ(field(after(r.out, "keyword:optics"), "company"), "Harbour Optics") << r.out;
  const std::string found = after(r.out, "find:BRENNAN");
  EXPECT_EQ(field(found, "customerid"), "1") << found;
  EXPECT_NE(found.find("Found: True"), std::string::npos) << found;
}

}  // namespace
