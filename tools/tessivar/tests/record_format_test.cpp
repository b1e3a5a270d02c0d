// The record a command prints, in each format, read back by small reference
// readers and compared with what the database holds: generated values full
// of commas, quotes, line breaks, control characters and non-ASCII text,
// Null beside the text "NULL" and the empty text; and, on a terminal, no
// control character reaching it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <random>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using tsv::testing::Outcome;

using Field = std::optional<std::string>;  // nullopt: Null
// Names and values run in parallel: values[i] belongs to names[i]. For records given to write, the
// ID column is left out, since write adds it; a record read back from JSON includes it.
struct Record {
  std::vector<std::string> names;
  std::vector<Field> values;
};

// RFC 4180: fields separated by commas, records by line breaks; a quoted
// field may hold anything, a quote in it doubled, an unquoted one neither
// quotes nor line breaks. An empty unquoted field is
// Null, "" the empty text.
std::vector<std::vector<Field>> read_csv(const std::string& text) {
  // Starting with one row means the first field has somewhere to go; an empty text therefore gives
  // one row without fields.
  std::vector<std::vector<Field>> rows(1);
  std::size_t i = 0;
  while (i < text.size()) {
    Field field;
    if (text[i] == '"') {
      std::string value;
      for (++i; i < text.size(); ++i) {
        // A doubled quote adds one quote and moves past both, with i++ here and ++i in the loop
        // head, so "a""b" in quotes reads as a"b. A quote not followed by another ends the field.
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') value += text[i++];
        else if (text[i] == '"') break;
        else value += text[i];
      }
      ++i;  // the closing quote
      field = value;
    } else {
      const std::size_t end = text.find_first_of(",\n", i);
      // When the separator follows at once the field stays Null. In "3,Brown,\n" the third pass
      // starts on the line break and so stores a Null for the last column.
      if (end != i) field = text.substr(i, end - i);
      // Unquoted text holds no quote and no CR (a reader may take a bare CR
      // for a line break).
      if (field && field->find_first_of("\"\r") != std::string::npos) ADD_FAILURE() << "unquoted: " << *field;
      i = end;
    }
    rows.back().push_back(field);
    if (i >= text.size()) break;
    // A line break opens a new row only if more text follows, so the one that ends the output does
    // not add an empty row. The caller's count of two rows, header and record, depends on this.
    if (text[i] == '\n' && i + 1 < text.size()) rows.emplace_back();
    ++i;
  }
  return rows;
}

// A flat JSON object of strings, whole numbers (read as their text) and
// nulls, in order.
bool read_json(const std::string& text, Record& out) {
  std::size_t i = 0;
  // Expects i on the opening quote and leaves it just behind the closing one, so names and values
  // can be read with the same helper. The text is appended to s, which the callers pass in empty.
  auto string = [&](std::string& s) {
    if (text[i++] != '"') return false;
    while (i < text.size() && text[i] != '"') {
      if (text[i] != '\\') {
        s += text[i++];
        continue;
      }
      const char e = text[++i];
      ++i;
      if (e == 'n') s += '\n';
      else if (e == 'r') s += '\r';
      else if (e == 't') s += '\t';
      else if (e != 'u') s += e;
      else {
        unsigned code = std::stoul(text.substr(i, 4), nullptr, 16);
        i += 4;
        if (code >= 0xd800 && code < 0xdc00 && text.compare(i, 2, "\\u") == 0) {
          code = 0x10000 + ((code - 0xd800) << 10) + (std::stoul(text.substr(i + 2, 4), nullptr, 16) - 0xdc00);
          i += 6;
        }
        if (code < 0x80) s += static_cast<char>(code);
        else if (code < 0x800) s += {static_cast<char>(0xc0 | code >> 6), static_cast<char>(0x80 | (code & 0x3f))};
        else
          s += {static_cast<char>(0xe0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3f)),
                static_cast<char>(0x80 | (code & 0x3f))};
      }
    }
    return text[i++] == '"';
  };
  if (text[i++] != '{') return false;
  while (text[i] != '}') {
    std::string name, value;
    if (!string(name) || text[i++] != ':') return false;
    out.names.push_back(name);
    // Only the bare word is Null; the text "null" would start with a quote and be read as a string
    // below.
    if (text.compare(i, 4, "null") == 0) {
      out.values.push_back(std::nullopt);
      i += 4;
    } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      const std::size_t end = text.find_first_not_of("0123456789", i);
      out.values.push_back(text.substr(i, end - i));
      i = end;
    } else {
      if (!string(value)) return false;
      out.values.push_back(value);
    }
    if (text[i] == ',') ++i;
  }
  // After the object exactly one line break must remain, so extra output behind the record counts
  // as a failure.
  return text.substr(i) == "}\n";
}

// Runs `program` with its standard output on a pseudo-terminal; what the
// terminal received.
std::string run_on_terminal(const std::string& program, std::vector<std::string> args) {
  // By convention the first argument of a process is its own name, and execv takes the path from
  // there too.
  args.insert(args.begin(), program);
  int master = -1;
  // In the child, the pseudo-terminal becomes standard input, output and error, so the command
  // sees a terminal as a user's shell would provide it, and error messages also end up in the
  // returned text.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change before execv; the list has
    // to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test process.
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  // Reading goes on until the child's side is closed, which Linux reports as an error, not as an
  // end of file; either ends the loop. It must come before waitpid, because a child with much to
  // print could block on a full terminal buffer.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  close(master);
  waitpid(pid, nullptr, 0);
  return seen;
}

// Only the engine and the data library are registered, as these tests search tables directly and
// use no form or control.
class RecordFormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessivar-format-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = new fs::path(pattern);
    ::setenv("TESSIVAR_REGISTRY", (*dir_ / "registry").c_str(), 1);
    Outcome r = run({"register", TESSIVAR_ENGINE_PATH, TESSIVAR_DATA_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static Outcome run(std::vector<std::string> args) {
    return tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), *dir_);
  }

  // A table T of `records` with a key column ID (1, 2, ...) first.
  static std::string write(const std::vector<Record>& records) {
    // Numbers the database files, so repeated calls within the suite never create table T in a
    // file that already has one.
    static int counter = 0;
    const std::string path = (*dir_ / ("t" + std::to_string(counter++) + ".db")).string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string create = "CREATE TABLE T(ID INTEGER", insert = "INSERT INTO T VALUES(?";
    // Column names come from the first record, so the list must not be empty and the records must
    // share their names. Generated names contain quotes, commas and line breaks; they are
    // therefore quoted, with an inner quote doubled.
    for (const std::string& name : records.front().names) {
      std::string quoted = "\"";
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      create += ", " + quoted + "\" TEXT";
      insert += ",?";
    }
    EXPECT_EQ(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr), SQLITE_OK);
    for (std::size_t r = 0; r < records.size(); ++r) {
      // SQLite numbers parameters from 1. The key takes the first, so value c goes to c + 2, and
      // record r is found later under ID r + 1.
      sqlite3_bind_int(stmt, 1, static_cast<int>(r + 1));
      for (std::size_t c = 0; c < records[r].values.size(); ++c) {
        const Field& v = records[r].values[c];
        // The explicit length keeps a zero byte inside the text, which the terminal test needs; a
        // length of -1 would stop there. SQLITE_TRANSIENT makes SQLite take its own copy.
        if (v) sqlite3_bind_text(stmt, static_cast<int>(c + 2), v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(stmt, static_cast<int>(c + 2));
      }
      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      // A statement must be reset before it can take the next row's values; the old bindings are
      // then all overwritten.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return "sqlite:" + path;
  }

  static fs::path* dir_;
};
fs::path* RecordFormatTest::dir_ = nullptr;

// Texts made of the characters that trouble each format.
std::vector<Record> generated_records(std::size_t count, std::size_t fields) {
  const std::vector<std::string> pieces{"a", "Z", " ", ",", "\"", "\r", "\n", "\r\n", "\t", "\\", "'",
                                        ";", "é", "ß", "日本", "😀", "NULL", "\x1b", "\x7f", "\xc2\x85"};
  // A fixed seed gives the same records on each run, so a failure can be repeated. The standard
  // defines this generator's sequence but not that of its distributions, which is a reason to keep
  // the plain remainder.
  std::mt19937 random(20260117);
  auto text = [&](std::size_t max) {
    std::string s;
    for (std::size_t n = random() % (max + 1); n > 0; --n) s += pieces[random() % pieces.size()];
    return s;
  };
  std::vector<Record> records(count);
  std::vector<std::string> names;
  // The number keeps the names apart whatever text follows: no piece contains a digit, so F1 with
  // its text can never equal F10 with its own.
  for (std::size_t f = 0; f < fields; ++f) names.push_back("F" + std::to_string(f) + text(3));
  for (Record& r : records) {
    r.names = names;
    for (std::size_t f = 0; f < fields; ++f) {
      // Of eight kinds, 0 gives Null and 1 the empty text; the other six give up to six pieces,
      // which may also come out empty. Null and empty text thus both turn up often enough to be
      // confused if a format fails to separate them.
      const unsigned kind = random() % 8;
      r.values.push_back(kind == 0 ? Field() : kind == 1 ? Field("") : Field(text(6)));
    }
  }
  return records;
}

// A round trip: 4 records of 25 generated fields are stored, fetched by ID and read back from CSV
// and JSON. The readers are written here independently of the command, so a mistake in its quoting
// is not hidden by the same mistake in reading.
TEST_F(RecordFormatTest, CsvAndJsonGiveBackEveryValueAndTellNullFromText) {
  const std::vector<Record> records = generated_records(4, 25);
  const std::string source = write(records);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::vector<std::string> find{"find", source, "T", "--field", "ID", "--value", std::to_string(r + 1)};
    std::vector<Field> expected{std::to_string(r + 1)};
    expected.insert(expected.end(), records[r].values.begin(), records[r].values.end());
    // Names are held as Field so that the CSV header, itself a row of fields, can be compared
    // without conversion.
    std::vector<Field> names{"ID"};
    names.insert(names.end(), records[r].names.begin(), records[r].names.end());

    std::vector<std::string> args = find;
    args.insert(args.end(), {"--format", "csv"});
    Outcome csv = run(args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = read_csv(csv.out);
    ASSERT_EQ(rows.size(), 2u) << csv.out;
    EXPECT_EQ(rows[0], names) << csv.out;
    EXPECT_EQ(rows[1], expected) << csv.out;

    args = find;
    args.push_back("--json");
    Outcome json = run(args);
    ASSERT_EQ(json.status, 0) << json.err;
    Record read;
    ASSERT_TRUE(read_json(json.out, read)) << json.out;
    EXPECT_EQ(std::vector<Field>(read.names.begin(), read.names.end()), names);
    EXPECT_EQ(read.values, expected) << json.out;
    // JSON forbids raw control characters inside strings. The line break is let through because
    // one ends the output.
    for (unsigned char c : json.out) EXPECT_FALSE(c < 0x20 && c != '\n') << "a raw control character in JSON";

    Outcome lines = run(find);
    ASSERT_EQ(lines.status, 0) << lines.err;
    std::string want;
    // The plain format is compared as a whole and not parsed: values may contain line breaks, so
    // its lines cannot be split back into fields reliably.
    for (std::size_t f = 0; f < names.size(); ++f) want += *names[f] + ": " + expected[f].value_or("(Null)") + "\n";
    EXPECT_EQ(lines.out, want) << "not a terminal: the values as they are";
  }
}

TEST_F(RecordFormatTest, NullAndTheTextNullDifferInEveryFormat) {
  // Row 1 sets the text "NULL" beside a real Null, and row 2 the empty text beside the text
  // "(Null)", the word the plain format prints for Null.
  const std::string source = write({{{"Name", "Note"}, {Field("NULL"), Field()}}, {{"Name", "Note"}, {Field(""), Field("(Null)")}}});
  struct Case {
    std::string id;
    std::vector<std::string> format;
    std::string out;
  } cases[] = {
      {"1", {}, "ID: 1\nName: NULL\nNote: (Null)\n"},
      {"1", {"--format", "lines"}, "ID: 1\nName: NULL\nNote: (Null)\n"},
      {"1", {"--format", "csv"}, "ID,Name,Note\n1,NULL,\n"},
      {"1", {"--format", "json"}, "{\"ID\":1,\"Name\":\"NULL\",\"Note\":null}\n"},
      {"2", {"--format", "csv"}, "ID,Name,Note\n2,\"\",(Null)\n"},
      {"2", {"--json"}, "{\"ID\":2,\"Name\":\"\",\"Note\":\"(Null)\"}\n"},
  };
  // CSV tells them apart by quoting: row 1 ends in an empty field for Null, while row 2 writes its
  // empty text as two quotes. JSON uses the bare word null against a quoted string.
  for (const Case& c : cases) {
    std::vector<std::string> args{"find", source, "T", "--field", "ID", "--value", c.id};
    args.insert(args.end(), c.format.begin(), c.format.end());
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out) << c.id << " " << (c.format.empty() ? "" : c.format.back());
  }
  // --json names a format too, so giving it together with --format is refused even though either
  // would be accepted alone.
  Outcome both = run({"find", source, "T", "--field", "ID", "--value", "1", "--json", "--format", "csv"});
  EXPECT_EQ(both.status, 2);
  Outcome unknown = run({"find", source, "T", "--field", "ID", "--value", "1", "--format", "xml"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--format"), std::string::npos) << unknown.err;
}

TEST_F(RecordFormatTest, OnATerminalNoControlCharacterReachesIt) {
  // Every control character (C0, DEL, C1) in a value and in a field name.
  std::string all;
  // Starts at 0, so the text begins with a zero byte; appending by character keeps it, where a C
  // string would end.
  for (unsigned c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  all += '\x7f';
  // In UTF-8 the codes 0x80 to 0x9f are the byte 0xc2 followed by the code itself.
  for (unsigned c = 0x80; c < 0xa0; ++c) all += {'\xc2', static_cast<char>(c)};
  const std::string title = "\x1b]0;owned\x07";
  const std::string source = write({{{"N\x1b[2Jame", "Note", "Title"}, {Field(all), Field("back\\slash é"), Field(title)}}});
  for (const char* format : {"lines", "csv", "json"}) {
    const std::string seen = run_on_terminal(
        TESSIVAR_COMMAND, {"find", source, "T", "--field", "ID", "--value", "1", "--format", format});
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(seen[i]);
      // The terminal's own line ends are CR LF.
      const bool line_end = (c == '\r' && i + 1 < seen.size() && seen[i + 1] == '\n') || (c == '\n' && i > 0 && seen[i - 1] == '\r');
      // The terminal turns the command's line feed into CR LF, so the two are accepted only as a
      // pair; either one alone would have come from the data.
      EXPECT_FALSE((c < 0x20 && !line_end) || c == 0x7f) << format << ": byte " << int(c) << " at " << i << " in\n" << seen;
      // A second byte below 0xa0 after 0xc2 is a C1 control. The é in the Note is 0xc3 0xa9 and is
      // not touched by this.
      EXPECT_FALSE(c == 0xc2 && i + 1 < seen.size() && static_cast<unsigned char>(seen[i + 1]) < 0xa0)
          << format << ": a C1 control at " << i;
    }
    // JSON has escapes of its own, so the spellings below do not apply to it; the byte checks
    // above do.
    if (std::string(format) != "json") {
      EXPECT_NE(seen.find("\\x1b]0;owned\\x07"), std::string::npos) << seen;
      EXPECT_NE(seen.find("N\\x1b[2Jame"), std::string::npos) << seen;
      EXPECT_NE(seen.find("back\\\\slash é"), std::string::npos) << "a backslash is escaped too: " << seen;
      EXPECT_NE(seen.find("\\x00\\x01"), std::string::npos) << seen;
      EXPECT_NE(seen.find("\\t\\n\\x0b\\x0c\\r"), std::string::npos) << seen;
      EXPECT_NE(seen.find("\\x7f\\u0080\\u0081"), std::string::npos) << seen;
    }
  }
}

}  // namespace
