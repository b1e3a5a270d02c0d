// The benchmark's tables, generated from a fixed seed so that every run and
// every machine measures the same rows.
#include "bench_data.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tsv::tool::bench {
namespace {

// Bump when the generator changes, so cached files are made afresh.
constexpr int kVersion = 1;
constexpr const char* kKeyword = "quor";
constexpr int kCities = 3000;

// splitmix64: the same numbers on every platform and library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The remainder keeps the result in 0..n-1. n must not be zero, since that would divide by zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// No syllable holds a 'q' or a digit, so the keyword occurs only where it is
// put and the last record's name (with a digit) nowhere else.
constexpr std::array<const char*, 40> kPlain = {
    "ka",  "lo",  "mi",  "ne",  "ra",  "to",  "vi",  "sa",  "de",  "mar", "tin", "bel", "gor", "han",
    "lin", "ber", "son", "sen", "man", "ric", "al",  "an",  "el",  "in",  "or",  "us",  "dan", "fel",
    "gra", "hol", "kir", "lum", "nor", "pet", "ros", "sta", "tur", "val", "wen", "zel"};
constexpr std::array<const char*, 20> kAccented = {
    "mü", "lé", "čo", "ñá", "øy", "ås", "žu", "ść", "ęł", "ró", "çe", "gö", "bä", "íl", "ūn", "ša", "fè", "dø", "ké", "œu"};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "mü" is three bytes but
// counts as 2.
std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string capitalized(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// A word of `syllables` syllables, the first always plain (so it can be
// capitalized simply); `accent` replaces one later syllable by an accented one.
std::string word(Random& random, int syllables, bool accent) {
  std::string w = kPlain[random.below(kPlain.size())];
  // An accent needs at least two syllables, otherwise below(0) is called. With three syllables the
  // draw is 0 or 1, giving position 1 or 2; -1 matches no position in the loop.
  const int accented_at = accent ? 1 + static_cast<int>(random.below(static_cast<std::size_t>(syllables - 1))) : -1;
  for (int i = 1; i < syllables; ++i)
    w += i == accented_at ? kAccented[random.below(kAccented.size())] : kPlain[random.below(kPlain.size())];
  return capitalized(w);
}

std::string person(Random& random) {
  for (;;) {
    const bool accent = random.below(2) == 0;
    // This draw happens only when accent is true. Adding, removing or reordering draws shifts
    // every later value, so such a change alters the tables and needs a new kVersion.
    const bool accent_first = accent && random.below(2) == 0;
    std::string first = word(random, 2 + static_cast<int>(random.below(2)), accent_first);
    std::string last = word(random, 2 + static_cast<int>(random.below(3)), accent && !accent_first);
    // About 3 names in 1000 get the keyword, in lower case and after capitalization, at the end of
    // the last name.
    if (random.below(1000) < 3) last += kKeyword;
    std::string name = first + " " + last;
    while (characters(name) < 8) name += kPlain[random.below(kPlain.size())];
    if (characters(name) <= 30) return name;
  }
}

// The set rejects duplicates while the vector keeps the order of drawing, which the seeded row
// generator then indexes into.
std::vector<std::string> cities(Random& random) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  const char* prefixes[] = {"", "", "", "San ", "Bad ", "Nové ", "Port ", "Saint-"};
  while (out.size() < static_cast<std::size_t>(kCities)) {
    std::string c = prefixes[random.below(8)] + word(random, 2 + static_cast<int>(random.below(2)), random.below(3) == 0);
    if (seen.insert(c).second) out.push_back(c);
  }
  return out;
}

// Accepts the three result codes that mean success, for plain calls and for steps alike. Without a
// handle the text comes from the code alone.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// What only a full pass over the rows can tell: how many names are not NULL, and how many of those
// contain the keyword. dataset() stores both beside the table.
struct Meta {
  long names = 0, keyword_rows = 0;
};

// Depends on the row count alone, so dataset() can name the last record without opening a cached
// table. For 1000 rows, 1000 % 97 = 30 gives "Última Zeta 30".
std::string last_name_of(long rows) { return "Última Zeta " + std::to_string(rows % 97); }

Meta generate(const std::string& path, const std::string& names_path, long rows) {
  // The row count is part of the seed, so a smaller table is not simply the beginning of a larger
  // one.
  Random random{0x7E55'1CA5'0000'0000ull + static_cast<std::uint64_t>(rows)};
  const std::vector<std::string> city = cities(random);
  const std::string tmp = path + ".tmp", names_tmp = names_path + ".tmp";
  // An interrupted run may have left this file behind, and CREATE TABLE would fail on its existing
  // table.
  std::filesystem::remove(tmp);
  sqlite3* db = nullptr;
  check(sqlite3_open(tmp.c_str(), &db), db, "create the database");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  // Giving up the journal and syncing buys speed; a build that breaks off leaves only a .tmp file,
  // which the next one deletes. BEGIN puts all inserts into one transaction.
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE People (ID INTEGER PRIMARY KEY, Name TEXT, City TEXT); BEGIN",
                     nullptr, nullptr, nullptr),
        db, "create the table");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO People (Name, City) VALUES (?, ?)", -1, &insert, nullptr), db,
        "prepare the insert");
  // Declared after the connection's guard, so it is destroyed first: sqlite3_close refuses to
  // close while a statement is still open.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert_guard(insert, sqlite3_finalize);
  std::ofstream names(names_tmp, std::ios::binary | std::ios::trunc);
  Meta meta;
  for (long i = 0; i < rows; ++i) {
    const bool last = i == rows - 1;
    std::string name = last ? last_name_of(rows) : person(random);
    // The last row is exempt, so the record that last_name_of() names is always there to be found.
    const bool null_name = !last && random.below(100) == 0;
    const bool null_city = random.below(40) == 0;
    const std::string& c = city[random.below(city.size())];
    if (null_name) {
      sqlite3_bind_null(insert, 1);
    } else {
      // SQLite must copy this text, because name dies with the iteration while the binding
      // outlasts sqlite3_reset. The city below needs no copy, as its vector outlives the
      // statement.
      sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      names << name << '\n';
      ++meta.names;
      if (name.find(kKeyword) != std::string::npos) ++meta.keyword_rows;
    }
    if (null_city)
      sqlite3_bind_null(insert, 2);
    else
      sqlite3_bind_text(insert, 2, c.c_str(), static_cast<int>(c.size()), SQLITE_STATIC);
    check(sqlite3_step(insert), db, "insert a row");
    sqlite3_reset(insert);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  // The statement goes before the connection, and both before the rename, so the file is closed
  // when it gets its final name.
  insert_guard.reset();
  guard.reset();
  // Closing flushes the stream, so the test after it also catches a write that failed late.
  names.close();
  if (!names) throw std::runtime_error("cannot write " + names_tmp);
  std::filesystem::rename(names_tmp, names_path);
  std::filesystem::rename(tmp, path);
  return meta;
}

}  // namespace

// Returns the cached table if its figures can be read and both files exist, otherwise generates
// it. The .meta file is written last, so its presence marks a finished build.
Dataset dataset(const std::string& cache_dir, long rows) {
  if (rows < 2) throw std::invalid_argument("a table needs at least 2 rows");
  std::filesystem::create_directories(cache_dir);
  const std::string stem = cache_dir + "/people-" + std::to_string(rows) + "-v" + std::to_string(kVersion);
  Dataset d;
  d.path = stem + ".db";
  d.names_path = stem + ".names";
  d.rows = rows;
  d.keyword = kKeyword;
  d.last_name = last_name_of(rows);
  const std::string meta_path = stem + ".meta";
  Meta meta;
  std::ifstream in(meta_path);
  if (in >> meta.names >> meta.keyword_rows && std::filesystem::exists(d.path) &&
      std::filesystem::exists(d.names_path)) {
    d.names = meta.names;
    d.keyword_rows = meta.keyword_rows;
    return d;
  }
  std::fprintf(stderr, "tessivar bench: generating %ld rows in %s\n", rows, d.path.c_str());
  meta = generate(d.path, d.names_path, rows);
  {
    // The inner block closes the stream, so the figures are written out before the rename.
    std::ofstream out(meta_path + ".tmp", std::ios::trunc);
    out << meta.names << ' ' << meta.keyword_rows << '\n';
  }
  std::filesystem::rename(meta_path + ".tmp", meta_path);
  d.names = meta.names;
  d.keyword_rows = meta.keyword_rows;
  return d;
}

// Cuts off ".db", so d.path must end in it: "people-1000-v1.db" becomes
// "people-1000-v1-nocase.db". Existence alone is enough for reuse, because the copy gets this name
// only after indexing.
std::string indexed_copy(const Dataset& d) {
  const std::string path = d.path.substr(0, d.path.size() - 3) + "-nocase.db";
  if (std::filesystem::exists(path)) return path;
  std::fprintf(stderr, "tessivar bench: indexing a copy of %ld rows in %s\n", d.rows, path.c_str());
  const std::string tmp = path + ".tmp";
  std::filesystem::copy_file(d.path, tmp, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  check(sqlite3_open(tmp.c_str(), &db), db, "open the copy");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  // NOCASE folds only the ASCII letters, so accented ones still compare by exact case.
  check(sqlite3_exec(db, "CREATE INDEX People_Name ON People (Name COLLATE NOCASE)", nullptr, nullptr, nullptr), db,
        "index the copy");
  guard.reset();
  std::filesystem::rename(tmp, path);
  return path;
}

std::string format_figures(const Figures& figures) {
  std::ostringstream out;
  // 17 significant digits let a double read back as exactly the same value.
  out.precision(17);
  bool first = true;
  for (const auto& [key, value] : figures) {
    if (!first) out << ' ';
    first = false;
    out << key << '=' << value;
  }
  return out.str();
}

// Reads what format_figures() writes, so keys may hold neither spaces nor '='. Words without '='
// are skipped, a repeated key keeps its last value, and std::stod throws if no number follows the
// '='.
Figures parse_figures(const std::string& line) {
  Figures f;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    auto eq = word.find('=');
    if (eq == std::string::npos) continue;
    f[word.substr(0, eq)] = std::stod(word.substr(eq + 1));
  }
  return f;
}

}  // namespace tsv::tool::bench
