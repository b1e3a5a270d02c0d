// Store: what a Source reads its records from and writes them to. One
// implementation per kind of database; private to the data layer.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records.h"
#include "tessivar/data/result.h"
#include "tessivar/data/rowset.h"
#include "tessivar/data/source.h"

namespace tsv::data {

// A record as the store holds it after a write: one value per rowset column
// (hidden key included), and for each the exact text the value loses, as
// Rowset::exact_text describes it ("" for none; no texts at all from a
// store that keeps none).
struct StoredRow {
  std::vector<Value> values;
  std::vector<std::u16string> exact;
};
// Row `row` of `rowset` as it stands, exact texts included.
StoredRow stored_row(const Rowset& rowset, std::size_t row);

struct Loaded {
  Rowset rowset;
  std::size_t visible = 0;  // the first `visible` columns are fields; the rest is the hidden key
};

class Store {
 public:
  virtual ~Store() = default;
  // The record source as a table read by key, when it is one with a usable
  // key; null when it must be read whole. Fails as opening it would (no
  // such table).
  virtual Result<KeyedTable*> keyed() { return static_cast<KeyedTable*>(nullptr); }
  // Runs the record source once and keeps every record.
  virtual Result<Loaded> load() = 0;
  // Inserts a record in one transaction and returns it as stored.
  virtual Result<StoredRow> insert(const Rowset& rowset, std::span<const Assignment> values) = 0;
  // Updates record `row` by its key in one transaction and returns it as stored.
  virtual Result<StoredRow> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) = 0;
};

std::unique_ptr<Store> make_memory_store(std::vector<Column> columns, std::vector<std::vector<Value>> rows);
// The registered memory table `table`; `named_by` (the record source, or
// memory:NAME) says in a failure where the name came from.
Result<std::unique_ptr<Store>> open_memory_store(std::u16string_view table, const std::string& named_by);
Result<std::unique_ptr<Store>> open_sqlite_store(const std::string& path, const std::string& record_source,
                                                 const OpenOptions& options);
Result<std::unique_ptr<Store>> open_postgres_store(const std::string& conninfo, const std::string& record_source,
                                                   const OpenOptions& options);

}  // namespace tsv::data
