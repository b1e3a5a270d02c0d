// SQLite stores that fail under a bound source: locked by another writer,
// read-only, full, corrupt, or deleted while bound. Each failure is a clear
// error; what was stored stays stored and the records already read stay as
// they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tessivar/data/source.h"

namespace tsv::data {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;

// Each test builds a database in a directory of its own with plain SQLite calls, binds a Source to
// it and brings on one fault. It then compares the error returned, the cells the Source still
// holds and, where the file is still readable, the rows read back over a separate SQLite
// connection. The order matters: the file is filled before it is locked, made read-only, damaged
// or deleted. TearDown relies on mounted_ and mount_ as mount_tmpfs left them.
class SqliteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tessivar-sqlite-faults-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The unmount comes before remove_all, which could not empty a read-only mount or remove a
    // busy mount point. MNT_DETACH works even while a file on it is still open.
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    std::error_code ec;
    // The read-only test can leave the directory at mode 0500, where its owner cannot delete
    // entries. The error_code overloads keep a failed cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // A table t(id INTEGER PRIMARY KEY, name TEXT) with `rows` rows named n1..
  static void create(const std::string& path, int rows, const std::string& padding = "") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // One transaction around all the inserts spares a commit to disk for each row.
    std::string sql = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); BEGIN;";
    for (int i = 1; i <= rows; ++i)
      sql += "INSERT INTO t VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + padding + "');";
    sql += "COMMIT;";
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // The names stored in t, in key order, read with SQLite itself.
  static std::vector<std::string> stored(const std::string& path) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    // A read-only open does not create a missing file, so looking at the store cannot change it.
    // If the open or the prepare fails, the result is an empty list.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT name FROM t ORDER BY id", -1, &st, nullptr);
      while (st && sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    }
    // SQLite hands out a handle even when the open fails, so it is closed on both paths.
    sqlite3_close(db);
    return names;
  }

  // Gives null after recording a failure, so callers assert the pointer before they use it.
  static std::unique_ptr<Source> open(const std::string& path, int busy_ms = 200) {
    auto r = Source::open("sqlite:" + path, "t", OpenOptions{busy_ms, 10});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r).value() : nullptr;
  }

  // A small tmpfs of `kilobytes` at dir_/mnt; false when mounting is not
  // permitted here.
  bool mount_tmpfs(int kilobytes) {
    mount_ = (dir_ / "mnt").string();
    fs::create_directories(mount_);
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    // Mounting needs privileges a test run may lack. On failure mounted_ stays false, TearDown
    // skips the unmount and the caller takes its fallback.
    mounted_ = ::mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }

  fs::path dir_;
  std::string mount_;
  bool mounted_ = false;
};

// Column 1 is name, as id is column 0. Rows count from 0 too, so update(0, kRename) changes the
// row with id 1.
const std::vector<Assignment> kRename{{1, Value{std::u16string(u"renamed")}}};

TEST_F(SqliteFaults, AnUpdateWhileAnotherWriterHoldsTheLockWaitsThenFailsAndLosesNothing) {
  const std::string path = (dir_ / "locked.db").string();
  create(path, 3);
  auto source = open(path, 300);
  ASSERT_TRUE(source);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once instead of at the first write. The source is opened before
  // this, so its records are already read. Changing row 3 here lets the last check show that
  // neither writer undid the other.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE t SET name = 'other' WHERE id = 3", nullptr, nullptr, nullptr),
            SQLITE_OK);

  auto refused = source->update(0, kRename);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, errc::write_refused);
  EXPECT_THAT(refused.error().message, HasSubstr("locked"));
  EXPECT_EQ(source->cell(0, 1)->text, u"n1") << "the record keeps its value";

  // The other writer's transaction commits whole; ours then goes through.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // The same source is used again: a refused write must leave it able to write once the lock is
  // gone.
  auto accepted = source->update(0, kRename);
  ASSERT_TRUE(accepted.ok()) << accepted.error().message;
  EXPECT_EQ(stored(path), (std::vector<std::string>{"renamed", "n2", "other"}));
}

TEST_F(SqliteFaults, AReadOnlyFileRefusesWritesAndKeepsItsRecords) {
  // Root writes through file modes, so a read-only tmpfs stands in for a
  // read-only disk where mounting is permitted.
  std::string path = (dir_ / "ro.db").string();
  const bool use_mount = mount_tmpfs(1024);
  if (use_mount) path = mount_ + "/ro.db";
  create(path, 3);
  if (use_mount) {
    // A remount changes the flags and keeps the contents, which is why the database is created
    // first.
    ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  } else {
    ASSERT_NE(::geteuid(), 0u) << "neither a read-only mount nor file modes can be used here";
    fs::permissions(path, fs::perms::owner_read);
    // The directory loses write permission too, because SQLite puts its journal beside the
    // database.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  std::printf("read-only store: %s\n", use_mount ? "tmpfs remounted read-only" : "file and directory mode 0400/0500");

  auto source = open(path);
  ASSERT_TRUE(source) << "a read-only file still opens for reading";
  EXPECT_EQ(*source->row_count(), 3u);
  auto found = source->find(u"name = 'n2'", 0, 1);
  ASSERT_TRUE(found.ok());
  // find gives a row position counted from 0, so n2, with id 2, is at 1.
  EXPECT_EQ(found.value(), 1);
  auto refused = source->update(0, kRename);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, errc::write_refused);
  EXPECT_THAT(refused.error().message, HasSubstr("read"));
  auto inserted = source->insert(std::vector<Assignment>{{1, Value{std::u16string(u"new")}}});
  EXPECT_FALSE(inserted.ok());
  EXPECT_EQ(*source->row_count(), 3u);
  EXPECT_EQ(source->cell(0, 1)->text, u"n1");
  EXPECT_EQ(stored(path), (std::vector<std::string>{"n1", "n2", "n3"}));
}

TEST_F(SqliteFaults, AFullDiskRefusesTheWriteAndKeepsWhatWasStored) {
  std::string path = (dir_ / "full.db").string();
  const bool use_mount = mount_tmpfs(512);
  if (use_mount) path = mount_ + "/full.db";
  create(path, 20);
  auto source = open(path);
  ASSERT_TRUE(source);
  // As UTF-8 this is 614400 bytes, more than both the 524288 of the tmpfs and the 262144 of the
  // file size limit.
  const std::u16string huge(600 * 1024, u'x');  // more than the disk holds
  const std::vector<Assignment> grow{{1, Value{huge}}};
  Result<void> refused;
  if (use_mount) {
    std::printf("full disk: a tmpfs of 512 KiB\n");
    refused = source->update(4, grow);
  } else {
    // Without mounting, a file size limit makes the disk full for this process.
    std::printf("full disk: RLIMIT_FSIZE of 256 KiB\n");
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With it ignored,
    // the write fails with EFBIG and SQLite can report it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{}, limit{256 * 1024, 256 * 1024};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // the old one could not be restored.
    limit.rlim_max = old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    refused = source->update(4, grow);
    // Restored before the assertions, since a failed one returns at once and would leave the limit
    // on the whole process.
    setrlimit(RLIMIT_FSIZE, &old);
  }
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, errc::write_refused);
  // The wording depends on the setup: no space left gives SQLite's "database or disk is full", a
  // write past the limit "disk I/O error".
  EXPECT_THAT(refused.error().message, AnyOf(HasSubstr("full"), HasSubstr("disk"), HasSubstr("I/O")));
  EXPECT_EQ(source->cell(4, 1)->text, u"n5");
  auto names = stored(path);
  ASSERT_EQ(names.size(), 20u) << "the store is still whole";
  EXPECT_EQ(names[4], "n5");
  // A small write still fits.
  auto small = source->update(4, kRename);
  EXPECT_TRUE(small.ok()) << small.error().message;
  EXPECT_EQ(stored(path)[4], "renamed");
}

struct Corruption {
  const char* name;
  // Changes the file of 400 rows.
  void (*damage)(const std::string& path);
  const char* message;  // part of the error
};

// Opening with both in and out keeps the rest of the file; out alone would empty it.
void overwrite(const std::string& path, std::streamoff at, std::size_t n) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  std::string junk(n, '\xA5');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The SQLite header is the first 100 bytes. With the default page size of 4096, "pages" overwrites
// bytes 4096 to 16383, which are pages 2 to 4, and leaves the header and schema on page 1
// readable, so the damage shows only when the table is read.
const Corruption kCorruptions[] = {
    {"header", [](const std::string& p) { overwrite(p, 0, 100); }, "not a database"},
    {"pages", [](const std::string& p) { overwrite(p, 4096, 3 * 4096); }, "malformed"},
    {"truncated", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }, "malformed"},
    {"text", [](const std::string& p) {
       std::ofstream(p, std::ios::binary | std::ios::trunc) << "name,city\nSmith,Paris\n";
     }, "not a database"},
};

TEST_F(SqliteFaults, ACorruptFileIsReportedNamingItAndNothingCrashes) {
  for (const Corruption& c : kCorruptions) {
    const std::string path = (dir_ / (std::string(c.name) + ".db")).string();
    // The padding brings 400 rows to roughly 20 KB, so the overwritten pages lie inside the file
    // and cutting it in half loses table data.
    create(path, 400, std::string(40, '.'));
    c.damage(path);
    auto r = Source::open("sqlite:" + path, "t");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, errc::source_failed) << c.name;
    EXPECT_THAT(r.error().message, HasSubstr(c.message)) << c.name;
    EXPECT_THAT(r.error().message, HasSubstr(path)) << c.name;
  }
}

TEST_F(SqliteFaults, AFileDeletedWhileBoundKeepsItsRecordsAndRefusesWrites) {
  const std::string path = (dir_ / "deleted.db").string();
  create(path, 3);
  auto source = open(path);
  ASSERT_TRUE(source);
  // On POSIX systems a removed file lives on for whoever has it open, so a write through an open
  // connection could succeed and still vanish.
  fs::remove(path);

  EXPECT_EQ(*source->row_count(), 3u);
  EXPECT_EQ(source->cell(2, 1)->text, u"n3");
  auto found = source->find(u"name = 'n3'", 0, 1);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), 2);
  // A write to a file that is gone would be lost: it must fail instead.
  auto refused = source->update(0, kRename);
  ASSERT_FALSE(refused.ok()) << "a write into a deleted file was reported as done";
  EXPECT_EQ(refused.error().code, errc::write_refused);
  EXPECT_FALSE(refused.error().message.empty());
  EXPECT_EQ(source->cell(0, 1)->text, u"n1");
  // SQLite's default open creates a missing file, which would turn the lost store into an empty
  // one.
  EXPECT_FALSE(fs::exists(path)) << "the write did not make a new, empty file";
  // Opening it again says it is missing.
  auto again = Source::open("sqlite:" + path, "t");
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error().message, HasSubstr(path));
}

}  // namespace
}  // namespace tsv::data
