// PostgreSQL faults on a real server of this test's own: a restart between
// binding and finding, a refused connection, a wrong password and a
// statement that runs past its timeout. Each is a clear error that never
// shows the password, or, for records already read, no error at all.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "tessivar/data/connection.h"
#include "tessivar/data/source.h"

namespace tsv::data {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PostgresFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TESSIVAR_PG_DIR");
    ASSERT_TRUE(dir && *dir) << "TESSIVAR_PG_DIR is not set (the CTest fixture sets it)";
    dir_ = dir;
    std::ifstream in(dir_ + "/connection");
    std::getline(in, conninfo_);
    ASSERT_FALSE(conninfo_.empty()) << "no server in " << dir_;
    password_ = connection_secrets(conninfo_).at(0);
    PGconn* c = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PQclear(PQexec(c, "DROP TABLE IF EXISTS t; CREATE TABLE t (id integer PRIMARY KEY, name text);"
                      "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    PQfinish(c);
  }

  std::string stored(int id) const {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    PGresult* r = PQexec(c, ("SELECT name FROM t WHERE id = " + std::to_string(id)).c_str());
    std::string name = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "?";
    PQclear(r);
    PQfinish(c);
    return name;
  }

  // Restarts the server in place: same port, same password.
  int restart() const {
    std::ifstream in(dir_ + "/location");
    std::string home;
    std::getline(in, home);
    const std::string as = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
    const std::string cmd = "bindir=\"$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)\" && " + as +
                            "\"$bindir/pg_ctl\" -D '" + home + "/cluster' -m fast -w -t 30 restart >/dev/null 2>&1";
    return std::system(cmd.c_str());
  }

  std::string dir_, conninfo_, password_;
};

TEST_F(PostgresFaults, ARestartBetweenBindAndFindKeepsTheRecordsAndWritesFailClearlyOrLand) {
  auto r = Source::open(conninfo_, "t");
  ASSERT_TRUE(r.ok()) << r.error().message;
  Source& s = *r.value();
  ASSERT_EQ(restart(), 0);

  auto found = s.find(u"name = 'b'", 0, 1);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(found.value(), 1);
  EXPECT_EQ(s.cell(2, 1)->text, u"c");
  // The connection the source held died with the old server: a write
  // either fails saying so or lands, and the store agrees with the outcome.
  auto write = s.update(0, std::vector<Assignment>{{1, Value{std::u16string(u"z")}}});
  if (write.ok()) {
    EXPECT_EQ(stored(1), "z");
    EXPECT_EQ(s.cell(0, 1)->text, u"z");
  } else {
    std::printf("a write after the restart: %s\n", write.error().message.c_str());
    EXPECT_EQ(write.error().code, errc::write_refused);
    EXPECT_THAT(write.error().message, HasSubstr("connection"));
    EXPECT_THAT(write.error().message, Not(HasSubstr(password_)));
    EXPECT_EQ(stored(1), "a");
    EXPECT_EQ(s.cell(0, 1)->text, u"a");
  }
  // A source opened after the restart works as before.
  auto again = Source::open(conninfo_, "t");
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(*again.value()->row_count(), 3u);
}

// A port on which nothing listens.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

struct OpenFault {
  const char* what;
  std::string connection;
  std::string record_source;
  std::string message;  // part of the error
};

TEST_F(PostgresFaults, RefusedConnectionsWrongPasswordsAndTimeoutsAreClearErrorsWithoutThePassword) {
  const std::string refused =
      std::regex_replace(conninfo_, std::regex("port=[0-9]+"), "port=" + std::to_string(closed_port()));
  const std::string wrong = std::regex_replace(conninfo_, std::regex("password=[^ ]+"), "password=Wr0ngSecret42");
  const std::vector<OpenFault> cases{
      {"connection refused", refused, "t", "cannot be reached"},
      {"wrong password", wrong, "t", "password"},
      {"statement timeout", conninfo_ + " options='-c statement_timeout=200'",
       "SELECT name, pg_sleep(3) AS pause FROM t", "statement timeout"},
  };
  for (const OpenFault& c : cases) {
    auto r = Source::open(c.connection, c.record_source);
    ASSERT_FALSE(r.ok()) << c.what;
    std::printf("%s: %s\n", c.what, r.error().message.c_str());
    EXPECT_EQ(r.error().code, errc::source_failed) << c.what;
    EXPECT_THAT(r.error().message, HasSubstr(c.message)) << c.what;
    EXPECT_THAT(r.error().message, Not(HasSubstr(password_))) << c.what;
    EXPECT_THAT(r.error().message, Not(HasSubstr("Wr0ngSecret42"))) << c.what;
  }
}

}  // namespace
}  // namespace tsv::data
