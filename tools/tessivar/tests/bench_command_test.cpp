// tessivar bench on a small table: it runs every case, prints one row per
// case in its table and the same as well-formed JSON, keeps its generated
// tables between runs, and refuses what it cannot measure. No timing is
// checked; the figures are the benchmark's business.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <variant>
#include <vector>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;

// Checks the bench command by running the built program and reading what it prints. The suite
// setup makes one table run and then one JSON run over the same cache, and three tests only read
// those two saved outcomes; the others start runs of their own in the same temporary directory.
// The JSON goes through JsonReader, which builds a tree of Json values or throws. The row count is
// a string, as it is passed as an argument and compared with printed text.
constexpr const char* kRows = "3000";

using tsv::testing::Outcome;
using tsv::testing::slurp;

// --- A small JSON reader: enough to check the output is well formed and to
// look at its values. Throws on anything malformed. ---

struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
// One JSON value. Arrays and objects sit behind shared pointers because Json is still incomplete
// where the variant is declared; copying a Json therefore shares its children. The accessors throw
// std::bad_variant_access on a value of another kind, which gtest reports as a failure.
struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>> v;
  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool is_number() const { return std::holds_alternative<double>(v); }
  bool is_bool() const { return std::holds_alternative<bool>(v); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  double number() const { return std::get<double>(v); }
  const std::string& string() const { return std::get<std::string>(v); }
  const JsonArray& array() const { return *std::get<std::shared_ptr<JsonArray>>(v); }
  const JsonObject& object() const { return *std::get<std::shared_ptr<JsonObject>>(v); }
};

// A recursive descent reader over text it only refers to, so the string must outlive it. value()
// recurses into containers and string() reads keys and texts; each leaves i_ just past what it
// read.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  Json document() {
    // A valid value followed by anything but white space fails, so a stray line printed after the
    // JSON is caught.
    Json j = value();
    space();
    if (i_ != s_.size()) fail("text after the document");
    return j;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " at offset " + std::to_string(i_));
  }
  void space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Skips white space even when the character is not there, and consumes the character only when
  // it is.
  bool take(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }
  Json value() {
    space();
    if (i_ >= s_.size()) fail("unexpected end");
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      auto object = std::make_shared<JsonObject>();
      if (!take('}')) {
        do {
          // string() skips no white space itself. After a comma another key is demanded, so
          // {"a":1,} fails on the closing brace.
          space();
          std::string key = string();
          expect(':');
          // emplace leaves an existing key alone and says so, which makes a repeated key an error
          // instead of a lost value.
          if (!object->emplace(key, value()).second) fail("duplicate key " + key);
        } while (take(','));
        expect('}');
      }
      return Json{object};
    }
    if (c == '[') {
      ++i_;
      auto array = std::make_shared<JsonArray>();
      if (!take(']')) {
        // In [1,] the comma calls for another value, and value() fails on the bracket.
        do array->push_back(value());
        while (take(','));
        expect(']');
      }
      return Json{array};
    }
    if (c == '"') return Json{string()};
    // The three words are tried before the number, since std::stod would throw on them.
    for (const auto& [word, j] : {std::pair{"true", Json{true}}, std::pair{"false", Json{false}},
                                  std::pair{"null", Json{nullptr}}}) {
      if (s_.compare(i_, std::strlen(word), word) == 0) {
        i_ += std::strlen(word);
        return j;
      }
    }
    std::size_t used = 0;
    double d = 0;
    try {
      // At most 40 characters are copied, so the rest of the document is not copied for every
      // number; used then says how many belong to the number, 4 for "3000,".
      d = std::stod(s_.substr(i_, 40), &used);
    } catch (const std::exception&) {
      fail("not a value");
    }
    i_ += used;
    return Json{d};
  }
  std::string string() {
    if (i_ >= s_.size() || s_[i_] != '"') fail("expected a string");
    ++i_;
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (static_cast<unsigned char>(s_[i_]) < 0x20) fail("control character in a string");
      if (s_[i_] == '\\') {
        // Steps onto the character after the backslash. It is stored as it stands below, so an
        // escaped quote does not end the string and an escaped line break comes out as the letter
        // n.
        ++i_;
        if (i_ >= s_.size()) break;
        if (s_[i_] == 'u') {
          // i_ is on the u, so the fourth digit is at i_ + 4, and a step of 5 passes them all. The
          // character becomes a question mark, so texts with such escapes cannot be compared by
          // their real content.
          if (i_ + 4 >= s_.size()) fail("short \\u escape");
          out += '?';
          i_ += 5;
          continue;
        }
        if (std::string("\"\\/bfnrt").find(s_[i_]) == std::string::npos) fail("bad escape");
      }
      out += s_[i_++];
    }
    if (i_ >= s_.size()) fail("unterminated string");
    ++i_;
    return out;
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

class BenchCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessivar-bench-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = new fs::path(pattern);
    cache_ = new fs::path(*dir_ / "cache");
    // One table run and one JSON run, shared by the tests that read them.
    table_ = new Outcome(run({"bench", "--sizes", kRows, "--repetitions", "1", "--prefixes", "20", "--cache",
                              cache_->string()}));
    // Has to run second: the cache is filled by then, which KeepsTheGeneratedTablesBetweenRuns
    // relies on.
    json_ = new Outcome(run({"bench", "--json", "--sizes", kRows, "--repetitions", "1", "--prefixes", "20",
                             "--cache", cache_->string()}));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete table_;
    delete json_;
    delete cache_;
    delete dir_;
  }

  static Outcome run(std::vector<std::string> args) {
    return tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), *dir_);
  }

  static inline fs::path* dir_ = nullptr;
  static inline fs::path* cache_ = nullptr;
  static inline Outcome* table_ = nullptr;
  static inline Outcome* json_ = nullptr;
};

// The cases every run measures (Qt and fzf may be skipped, but keep a row).
const char* const kCases[] = {
    "bare minimum, one column",
    "bare minimum, keyword",
    "bare minimum, two columns",
    "SearchOne ready",
    "SearchOne total (pick)",
    "SearchKeywordOne ready",
    "SearchKeywordOne total (pick)",
    "SearchTwo ready",
    "SearchTwo total (pick)",
    "SearchProgressiveOne ready",
    "SearchProgressiveOne total (pick)",
    "Find1 (last record)",
    "type-ahead first key (index)",
    "type-ahead key, median",
    "type-ahead key, worst",
    "linear scan key, median",
    "linear scan key, worst",
    "filter first key (folding)",
    "filter key, median",
    "filter key, worst",
    "1-thread scan of folded rows, median",
    "1-thread scan of folded rows, worst",
};

TEST_F(BenchCommandTest, PrintsOneTableRowPerCase) {
  ASSERT_EQ(table_->status, 0) << table_->err;
  std::istringstream lines(table_->out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0].rfind("tessivar bench on ", 0), 0u) << all[0];
  std::istringstream header(all[1]);
  std::vector<std::string> columns{std::istream_iterator<std::string>(header), {}};
  for (const char* c : {"case", "rows", "median", "ms", "ratio", "vs", "peak", "MiB", "target", "met"})
    EXPECT_NE(std::find(columns.begin(), columns.end(), c), columns.end()) << c;
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    // rfind(name, 0) == 0 holds only for a match at the start of the line. No case name is the
    // beginning of another, and a new one must keep that, or the wrong row could be read.
    auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; });
    ASSERT_NE(it, all.end());
    // After the name: the rows, then the median in milliseconds.
    std::istringstream rest(it->substr(std::string(name).size()));
    std::string rows, ms;
    rest >> rows >> ms;
    EXPECT_EQ(rows, kRows);
    EXPECT_NO_THROW((void)std::stod(ms)) << *it;
  }
  EXPECT_EQ(table_->out.find("did not run"), std::string::npos) << table_->out;
  EXPECT_EQ(table_->out.find("landed on another row"), std::string::npos) << table_->out;
}

TEST_F(BenchCommandTest, PrintsTheSameAsWellFormedJson) {
  ASSERT_EQ(json_->status, 0) << json_->err;
  Json doc;
  ASSERT_NO_THROW(doc = JsonReader(json_->out).document()) << json_->out;
  const JsonObject& top = doc.object();
  ASSERT_TRUE(top.at("machine").is_string());
  EXPECT_EQ(top.at("repetitions").number(), 1);
  ASSERT_EQ(top.at("sizes").array().size(), 1u);
  EXPECT_EQ(top.at("sizes").array()[0].number(), std::stod(kRows));
  // Holds pointers into doc, which has to outlive the map.
  std::map<std::string, const JsonObject*> by_case;
  for (const Json& r : top.at("results").array()) {
    const JsonObject& o = r.object();
    for (const char* key : {"case", "rows", "median_ms", "ratio", "against", "peak_mib", "bytes_per_row",
                            "bytes_per_row_max", "target", "met", "note"})
      EXPECT_TRUE(o.count(key)) << key;
    EXPECT_TRUE(o.at("met").is_bool() || o.at("met").is_null());
    EXPECT_EQ(o.at("rows").number(), std::stod(kRows));
    by_case[o.at("case").string()] = &o;
  }
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    // Stops the test when a case is missing; without it operator[] here and below would insert a
    // null pointer, which is then dereferenced.
    ASSERT_TRUE(by_case.count(name));
    const JsonObject& o = *by_case[name];
    ASSERT_TRUE(o.at("median_ms").is_number());
    EXPECT_GE(o.at("median_ms").number(), 0);
  }
  // Searches are set against their bare minimum; the type-ahead keys against
  // the scan, and every key lands on the scan's row.
  EXPECT_EQ(by_case["SearchOne ready"]->at("against").string(), "bare minimum");
  EXPECT_TRUE(by_case["SearchOne ready"]->at("ratio").is_number());
  EXPECT_EQ(by_case["type-ahead key, median"]->at("against").string(), "linear scan");
  EXPECT_NE(by_case["type-ahead key, median"]->at("note").string().find("same row as the scan"), std::string::npos);
  EXPECT_EQ(by_case["filter key, worst"]->at("against").string(), "1-thread scan");
  EXPECT_NE(by_case["filter key, worst"]->at("note").string().find("the same rows as the scan"), std::string::npos);
  EXPECT_TRUE(by_case["SearchOne total (pick)"]->at("peak_mib").is_number());
}

TEST_F(BenchCommandTest, KeepsTheGeneratedTablesBetweenRuns) {
  ASSERT_EQ(table_->status, 0) << table_->err;
  ASSERT_EQ(json_->status, 0) << json_->err;
  // The first run made the table; the second found it.
  EXPECT_NE(table_->err.find("generating 3000 rows"), std::string::npos) << table_->err;
  EXPECT_EQ(json_->err.find("generating"), std::string::npos) << json_->err;
  // The file names spell out the row count, so they must change together with kRows; the same goes
  // for the message above and the next test.
  EXPECT_TRUE(fs::exists(*cache_ / "people-3000-v1.db"));
  EXPECT_TRUE(fs::exists(*cache_ / "people-3000-v1.names"));
}

TEST_F(BenchCommandTest, TheSameSizeGivesTheSameTable) {
  const fs::path other = *dir_ / "other-cache";
  // An empty cache forces a fresh table, to be compared with that of the suite setup. The
  // measuring is cut down to one prefix, no Qt and /bin/true in place of fzf, because only the
  // names file matters.
  Outcome o = run({"bench", "--sizes", kRows, "--repetitions", "1", "--prefixes", "1", "--no-qt", "--fzf",
                   "/bin/true", "--cache", other.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(other / "people-3000-v1.names"), slurp(*cache_ / "people-3000-v1.names"));
}

TEST_F(BenchCommandTest, RefusesWhatItCannotMeasure) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--sizes", "1"}, "at least 2 rows"},
      {{"--sizes", "2000", "--engine", "relative/Tessivar.so"}, "absolute path"},
      {{"--sizes", "2000", "--engine", "/nonexistent/Tessivar.so"}, "cannot load"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"bench", "--cache", (*dir_ / "refused").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // A refusal has to come before any part of the table is printed.
    EXPECT_EQ(o.out, "");
  }
  // Zero repetitions only has to fail; neither the exact status nor the message is pinned.
  EXPECT_NE(run({"bench", "--repetitions", "0"}).status, 0);
}

}  // namespace
