// A PostgreSQL table read by its integer primary key: pages of a few hundred
// records on the store's own connection, each read in one statement; the
// reads through every record (its keys, a find, the columns a walk lists) in
// batches by key inside one read-only transaction (no cursor, which not
// every server speaking the protocol has), a large table in key slices on
// connections of their own at once that share its snapshot, so that every
// slice sees one state of the table. Every read is a transaction of the
// store's session settings (postgres_server.h), as a pooler needs.
//
// A find reads the key and the compared field from the given record on, in
// key order, and asks the data layer's own comparison of each, so that it
// finds exactly the record the criterion matches. For text equality on a
// text column the server first narrows them down to the literal's case
// variants (narrowing.h) but for ASCII letter case: by lower() where the
// column's collation lowers ASCII letters plainly and alone, so that an index
// on lower(column) serves, else by a translate() of the ASCII letters.
#include "postgres_keyed.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>

#include "narrowing.h"
#include "paged_settings.h"
#include "slices.h"
#include "store.h"

namespace tsv::data {

namespace {

// Records a batch of a read through every record brings, and on a reader
// of a slice (each batch a result that reader's thread allocates, kept small).
constexpr int kBatch = 20000;
constexpr int kReaderBatch = 4096;
// A read through every record is cut into slices read at once from this
// span of keys on.
constexpr std::uint64_t kParallelFromKeys = 1 << 16;

std::int64_t key_of(const PGresult* r, int row, int column) {
  std::int64_t v = 0;
  const char* t = PQgetvalue(r, row, column);
  std::from_chars(t, t + PQgetlength(r, row, column), v);
  return v;
}

// The rowid range `lowest`..`highest` cut into `parts` equal parts; part `i`.
std::pair<std::int64_t, std::int64_t> part_of(std::int64_t lowest, std::int64_t highest, std::size_t parts, std::size_t i) {
  const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
  auto at = [&](std::size_t part) { return static_cast<std::uint64_t>(static_cast<unsigned __int128>(span) * part / parts); };
  return {static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + at(i) + (i == 0 ? 0 : 1)),
          static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + at(i + 1))};
}

class PostgresKeyed final : public KeyedTable {
 public:
  explicit PostgresKeyed(PostgresLink link)
      : link_(std::move(link)), c_(*link_.c), table_(link_.table.sql()), key_name_(link_.names[link_.key]) {}

  const std::vector<Column>& columns() const override { return link_.columns; }
  std::size_t visible() const override { return link_.columns.size(); }
  std::size_t key_column() const override { return link_.key; }
  // The server tells no cheap state of a table: what was learned holds
  // until this source writes.
  Result<std::uint64_t> version() override { return std::uint64_t{0}; }

  Result<void> page(std::int64_t key, bool inclusive, int direction, std::size_t limit, Rowset& out,
                    std::vector<std::int64_t>& keys) override {
    const char* op = direction > 0 ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
    const std::string sql = "SELECT * FROM " + table_ + " WHERE " + key_name_ + " " + op + " $1::bigint ORDER BY " + key_name_ +
                            (direction > 0 ? "" : " DESC") + " LIMIT " + std::to_string(limit);
    const std::string from = std::to_string(key);
    return in_read(c_, [&]() -> Result<void> {
      pg::Reply r = c_.run(sql, {from.c_str()});
      if (r.status() != PGRES_TUPLES_OK) return c_.error(errc::source_failed, "Reading the records of " + table_ + " failed", r.r);
      if (static_cast<std::size_t>(PQnfields(r.r)) != link_.columns.size())
        return failure(errc::source_failed, "The columns of " + table_ + " changed since it was opened; open it again.");
      std::u16string exact;
      for (int row = 0; row < PQntuples(r.r); ++row) {
        for (std::size_t c = 0; c < link_.columns.size(); ++c) {
          out.push(link_.read(r.r, row, static_cast<int>(c), &exact));
          if (!exact.empty()) out.push_exact_text(exact);
        }
        keys.push_back(key_of(r.r, row, static_cast<int>(link_.key)));
      }
      return {};
    });
  }

  Result<std::size_t> count() override {
    std::size_t n = 0;
    TSV_TRY(in_read(c_, [&]() -> Result<void> {
      pg::Reply r = c_.run("SELECT count(*) FROM " + table_);
      if (r.status() != PGRES_TUPLES_OK)
        return c_.error(errc::source_failed, "The records of " + table_ + " cannot be counted", r.r);
      n = static_cast<std::size_t>(key_of(r.r, 0, 0));
      return {};
    }));
    return n;
  }

  Result<KeyRuns> keys() override {
    KeyRuns all;
    TSV_TRY(in_read(c_, [&]() -> Result<void> {
      return batches(c_, key_name_, "", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                     1, {}, kBatch, [&](const PGresult* r) -> Result<bool> {
                       for (int row = 0; row < PQntuples(r); ++row) all.push(key_of(r, row, 0));
                       return true;
                     });
    }));
    return all;
  }

  Result<std::optional<std::int64_t>> find(const Criterion& criterion, std::size_t column, std::int64_t from,
                                           int direction) override {
    const std::optional<TextEquality> equality = TextEquality::of(criterion);
    const bool text = link_.columns[column].type == FieldType::text;
    std::string narrowed;
    std::string array;
    TSV_TRY(in_read(c_, [&]() -> Result<void> {
      if (!equality || !text || !text_column(column)) return {};
      auto variants = equality->variants(kMostVariants);
      if (!variants) return {};
      auto plain = lowers_plainly(column);
      if (!plain) return plain.error();
      if (plain.value()) {
        // The variants as the server lowers them, which is how an index on
        // lower() holds them.
        auto lowered = server_lowered(*variants);
        if (!lowered) return lowered.error();
        *variants = std::move(lowered.value());
        narrowed = "lower(" + link_.names[column] + ") = ANY($3::text[])";
      } else {
        narrowed = "translate(" + link_.names[column] +
                   ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') = ANY($3::text[])";
      }
      array = array_literal(*variants);
      return {};
    }));
    std::optional<std::int64_t> found;
    Rowset scratch = Rowset::buffer({link_.columns[column]}, 256);
    auto each = [&](const PGresult* r) -> Result<bool> {
      for (int row = 0; row < PQntuples(r); ++row) {
        if (equality && text && !PQgetisnull(r, row, 1) &&
            !equality->may_match(std::string_view(PQgetvalue(r, row, 1), static_cast<std::size_t>(PQgetlength(r, row, 1)))))
          continue;
        scratch.clear();
        std::u16string exact;
        scratch.push(link_.read(r, row, 1, &exact));
        if (criterion.matches(scratch.cell(0, 0))) {
          found = key_of(r, row, 0);
          return false;
        }
      }
      return true;
    };
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min(), highest = std::numeric_limits<std::int64_t>::max();
    // Few candidates come of a narrowed read: small batches, so that the
    // first is found without reading on.
    TSV_TRY(in_read(c_, [&]() -> Result<void> {
      return batches(c_, key_name_ + ", " + link_.names[column], narrowed, direction > 0 ? from : lowest,
                     direction > 0 ? highest : from, direction, array, narrowed.empty() ? kBatch : 256, each);
    }));
    return found;
  }

  Result<ColumnRead> read_columns(std::int64_t from, std::span<const std::size_t> columns, ColumnSink& sink,
                                  KeyRuns* keys) override;

  Result<FieldType> integer_type(std::size_t column) override { return link_.columns[column].type; }

  Result<StoredRow> insert(std::span<const Assignment> values) override { return link_.insert(values); }
  Result<StoredRow> update(std::int64_t key, std::span<const Assignment> values) override {
    if (!values.empty()) return link_.update(key, values);
    // Nothing to write: the record as it stands.
    Rowset one = Rowset::buffer(link_.columns, 64);
    std::vector<std::int64_t> keys;
    TSV_TRY(page(key, true, 1, 1, one, keys));
    if (keys.empty() || keys.front() != key)
      return failure(errc::write_refused, "The changed record was not saved: the record no longer exists on the "
                                             "PostgreSQL server " + c_.shown() + ".");
    return stored_row(one, 0);
  }

 private:
  // Case variants a find has the server look up at most; beyond, it reads
  // every record's field.
  static constexpr std::size_t kMostVariants = 512;

  // Whether the column is of type text or varchar (whose values are texts as
  // stored; char(n) compares without its padding on the server).
  bool text_column(std::size_t column) const {
    const Oid type = link_.types.empty() ? 0 : link_.types[column];
    return type == 25 || type == 1043;
  }

  // Whether lower() on the column lowers ASCII letters plainly, one by one
  // (not a Turkic or Lithuanian collation): its collation is the database's,
  // and the database's lower() passes a probe of those letters. Not where
  // the catalog cannot tell the collation. REQUIRES: inside a read.
  Result<bool> lowers_plainly(std::size_t column) {
    if (lowers_plainly_.size() != link_.columns.size()) lowers_plainly_.assign(link_.columns.size(), -1);
    if (lowers_plainly_[column] >= 0) return lowers_plainly_[column] == 1;
    bool plain = false;
    if (link_.table.oid != 0) {
      const std::string oid = std::to_string(link_.table.oid);
      const std::string name = to_utf8(link_.columns[column].name);
      // In a savepoint: a catalog the user may not read fails only this.
      c_.run("SAVEPOINT tessivar_collation");
      pg::Reply r = c_.run(
          "SELECT (SELECT attcollation FROM pg_catalog.pg_attribute WHERE attrelid = $1::oid AND attname = $2) = 100 "
          "AND lower('ABCDEFGHIJKLMNOPQRSTUVWXYZ' || chr(73) || chr(769) || chr(73) || chr(775)) = "
          "'abcdefghijklmnopqrstuvwxyz' || chr(105) || chr(769) || chr(105) || chr(775)",
          {oid.c_str(), name.c_str()});
      if (PQstatus(c_.get()) == CONNECTION_BAD)
        return c_.error(errc::source_failed, "The collation of " + table_ + " cannot be read", r.r);
      if (r.status() == PGRES_TUPLES_OK) {
        plain = std::string_view(PQgetvalue(r.r, 0, 0)) == "t";
        c_.run("RELEASE SAVEPOINT tessivar_collation");
      } else {
        c_.run("ROLLBACK TO SAVEPOINT tessivar_collation");
      }
    }
    lowers_plainly_[column] = plain ? 1 : 0;
    return plain;
  }

  // `texts` lowered by the server, as an index on lower() holds them.
  // REQUIRES: inside a read.
  Result<std::vector<std::u16string>> server_lowered(const std::vector<std::u16string>& texts) const {
    const std::string array = array_literal(texts);
    pg::Reply r = c_.run("SELECT lower(x) FROM unnest($1::text[]) x", {array.c_str()});
    if (r.status() != PGRES_TUPLES_OK)
      return c_.error(errc::source_failed, "Searching the records of " + table_ + " failed", r.r);
    std::vector<std::u16string> out;
    for (int i = 0; i < PQntuples(r.r); ++i)
      out.push_back(from_utf8(std::string_view(PQgetvalue(r.r, i, 0), static_cast<std::size_t>(PQgetlength(r.r, i, 0)))));
    return out;
  }

  // A text[] parameter of `texts`: each element quoted, its quotes and
  // backslashes escaped.
  static std::string array_literal(const std::vector<std::u16string>& texts) {
    std::string out = "{";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) out += ',';
      out += '"';
      for (char c : to_utf8(texts[i])) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    }
    return out + "}";
  }

  // Runs `body` inside a read-only transaction of the store's settings on
  // `c`, ended after it however it ends (memory running out included: a
  // transaction left open would hold every later read to its snapshot),
  // unless one is open already.
  static Result<void> in_read(pg::Connection& c, const std::function<Result<void>()>& body) {
    if (PQtransactionStatus(c.get()) == PQTRANS_INTRANS) return body();
    TSV_TRY(c.begin(pg::Access::read_only, errc::source_failed, "Starting a read"));
    struct End {
      pg::Connection& c;
      ~End() { c.rollback(); }
    } end{c};
    return body();
  }

  // Reads `select` (the key first) of the records with keys from `first` to
  // `last`, both included, `narrowed` (a condition, or "") holding, in key
  // order by `direction`, in batches of `batch` records each starting past
  // the last key of the one before, until `each` returns false or the
  // records end. `array` is the condition's parameter $3. REQUIRES: inside a
  // read, so that every batch sees one state of the table.
  Result<void> batches(pg::Connection& c, const std::string& select, const std::string& narrowed, std::int64_t first,
                       std::int64_t last, int direction, const std::string& array, int batch,
                       const std::function<Result<bool>(const PGresult*)>& each) const {
    const std::string sql = "SELECT " + select + " FROM " + table_ + " WHERE " + key_name_ + " BETWEEN $1::bigint AND $2::bigint" +
                            (narrowed.empty() ? "" : " AND " + narrowed) + " ORDER BY " + key_name_ +
                            (direction > 0 ? "" : " DESC") + " LIMIT " + std::to_string(batch);
    std::int64_t low = first, high = last;
    for (;;) {
      const std::string a = std::to_string(low), b = std::to_string(high);
      std::vector<const char*> params{a.c_str(), b.c_str()};
      if (!narrowed.empty()) params.push_back(array.c_str());
      pg::Reply r = c.run(sql, params);
      if (r.status() != PGRES_TUPLES_OK)
        return c.error(errc::source_failed, "Reading the records of " + table_ + " failed", r.r);
      const int rows = PQntuples(r.r);
      if (rows == 0) return {};
      auto more = each(r.r);
      if (!more) return more.error();
      if (!more.value() || rows < batch) return {};
      const std::int64_t at = key_of(r.r, rows - 1, 0);
      if (direction > 0) {
        if (at == std::numeric_limits<std::int64_t>::max()) return {};
        low = at + 1;
      } else {
        if (at == std::numeric_limits<std::int64_t>::min()) return {};
        high = at - 1;
      }
    }
  }

  PostgresLink link_;
  pg::Connection& c_;
  std::string table_;     // as statements name it
  std::string key_name_;  // quoted
  std::vector<int> lowers_plainly_;  // per column: -1 not yet known, 0 no, 1 yes
};

Result<ColumnRead> PostgresKeyed::read_columns(std::int64_t from, std::span<const std::size_t> columns, ColumnSink& sink,
                                               KeyRuns* keys) {
  // One snapshot for every reader: the store's connection takes it and
  // exports it; readers of their own import it.
  TSV_TRY(c_.begin(pg::Access::read_only, errc::source_failed, "Starting a read"));
  struct EndRead {
    pg::Connection& c;
    ~EndRead() { c.rollback(); }
  } end_read{c_};
  std::string snapshot;
  {
    pg::Reply r = c_.run("SELECT pg_catalog.pg_export_snapshot()");
    if (r.status() == PGRES_TUPLES_OK) snapshot = PQgetvalue(r.r, 0, 0);
  }
  if (snapshot.empty()) {
    // A server without exported snapshots: one reader, in a transaction again.
    c_.rollback();
    TSV_TRY(c_.begin(pg::Access::read_only, errc::source_failed, "Starting a read"));
  }
  const std::string start = std::to_string(from);
  pg::Reply range = c_.run("SELECT min(" + key_name_ + "), max(" + key_name_ + ") FROM " + table_ + " WHERE " +
                               key_name_ + " >= $1::bigint",
                           {start.c_str()});
  if (range.status() != PGRES_TUPLES_OK)
    return c_.error(errc::source_failed, "The records of " + table_ + " cannot be read", range.r);
  ColumnRead read;
  if (PQgetisnull(range.r, 0, 0)) {
    read.complete = true;
    return read;
  }
  if (paged_settings().reader_started) paged_settings().reader_started(0);
  const std::int64_t lowest = key_of(range.r, 0, 0), highest = key_of(range.r, 0, 1);
  const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);

  // Readers of their own for a large table, each in a transaction of the
  // same snapshot; any that cannot be had leaves the read to this connection.
  unsigned wanted = snapshot.empty() || span < kParallelFromKeys
                        ? 1u
                        : static_cast<unsigned>(std::min<std::uint64_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u),
                                                                        span / (kParallelFromKeys / 4)));
  std::vector<std::unique_ptr<pg::Connection>> readers;
  if (wanted > 1) {
    std::vector<std::unique_ptr<pg::Connection>> opened(wanted);
    std::vector<char> ready(wanted, 0);
    std::vector<std::thread> threads;
    // Connecting takes the time: at once, each on a thread.
    for (unsigned i = 0; i < wanted; ++i)
      threads.emplace_back([&, i] {
        auto c = link_.connect();
        if (!c) return;
        opened[i] = std::move(c.value());
        ready[i] = opened[i]->begin(pg::Access::read_only, errc::source_failed, "Starting a read").ok();
      });
    for (auto& t : threads) t.join();
    for (unsigned i = 0; i < wanted; ++i) {
      if (!ready[i]) continue;
      if (paged_settings().reader_started) paged_settings().reader_started(i);
      // Before anything is read in the reader's transaction.
      pg::Reply r = opened[i]->run("SET TRANSACTION SNAPSHOT '" + snapshot + "'");
      ready[i] = r.status() == PGRES_COMMAND_OK;
    }
    if (std::all_of(ready.begin(), ready.end(), [](char r) { return r != 0; })) readers = std::move(opened);
  }
  const unsigned workers = readers.empty() ? 1u : static_cast<unsigned>(readers.size());
  const std::size_t parts = workers == 1 ? std::clamp<std::uint64_t>(span / 65536 + 1, 1, 64) : std::size_t{workers} * 4;

  std::string list = key_name_;
  for (std::size_t c : columns) list += ", " + link_.names[c];
  std::vector<Column> read_columns;
  for (std::size_t c : columns) read_columns.push_back(link_.columns[c]);
  std::vector<ColumnBlock> state;
  state.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) state.emplace_back(read_columns);
  std::vector<KeyRuns> part_keys(keys ? parts : 0);
  std::vector<std::size_t> part_rows(parts, 0);
  SliceWork work;
  work.slices = parts;
  work.workers = workers;
  work.work = [&](unsigned worker, std::size_t part, const std::atomic<bool>& stop) -> Result<void> {
    pg::Connection& c = readers.empty() ? c_ : *readers[worker];
    ColumnBlock& block = state[worker];
    const auto [first, last] = part_of(lowest, highest, parts, part);
    std::u16string exact;
    Result<void> r = batches(c, list, "", first, last, 1, {}, kReaderBatch, [&](const PGresult* res) -> Result<bool> {
      for (int row = 0; row < PQntuples(res); ++row) {
        for (std::size_t k = 0; k < columns.size(); ++k)
          block.rows().push(link_.read(res, row, static_cast<int>(k) + 1, &exact));
        if (keys) part_keys[part].push(key_of(res, row, 0));
        if (block.full()) TSV_TRY(block.hand_over(sink, part, part_rows[part]));
      }
      return !stop.load(std::memory_order_relaxed);
    });
    if (!r.ok()) {
      block.rows().clear();
      return r;
    }
    return block.hand_over(sink, part, part_rows[part]);
  };
  work.done = [&](std::size_t part) {
    read.records += part_rows[part];
    if (keys) keys->append(std::move(part_keys[part]));
    return sink.slice_done(part);
  };
  auto handed = run_slices(work);
  for (auto& c : readers) c->rollback();
  if (!handed) return handed.error();
  read.complete = handed.value() == parts;
  return read;
}

}  // namespace

std::unique_ptr<KeyedTable> make_postgres_keyed(PostgresLink link) { return std::make_unique<PostgresKeyed>(std::move(link)); }

}  // namespace tsv::data
