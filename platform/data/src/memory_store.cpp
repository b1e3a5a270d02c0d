// The memory store: rows built in code, or tables registered by name.
#include <map>
#include <mutex>

#include "store.h"

namespace tsv::data {

namespace {

struct MemoryTable {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
};

// Tables registered by name. The catalog is locked, since any thread may
// register or open; a table itself belongs to the sources of one thread.
std::map<std::u16string, std::shared_ptr<MemoryTable>>& catalog() {
  static std::map<std::u16string, std::shared_ptr<MemoryTable>> tables;
  return tables;
}
std::mutex catalog_lock;

class MemoryStore final : public Store {
 public:
  explicit MemoryStore(std::shared_ptr<MemoryTable> table) : table_(std::move(table)) {}

  Result<Loaded> load() override {
    Loaded out{Rowset(table_->columns), table_->columns.size()};
    for (const auto& row : table_->rows) out.rowset.append_row(row);
    return out;
  }

  Result<std::vector<Value>> insert(const Rowset&, std::span<const Assignment> values) override {
    std::vector<Value> row(table_->columns.size(), Null{});
    for (const Assignment& a : values) row[a.column] = a.value;
    TSV_TRY(check(row));
    table_->rows.push_back(row);
    return row;
  }

  Result<std::vector<Value>> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) override {
    std::vector<Value> next = rowset.row_values(row);
    for (const Assignment& a : values) next[a.column] = a.value;
    TSV_TRY(check(next));
    // Rows of a memory store are never removed, so the row number is the key.
    if (row < table_->rows.size()) table_->rows[row] = next;
    return next;
  }

 private:
  Result<void> check(const std::vector<Value>& row) const {
    for (std::size_t c = 0; c < row.size(); ++c)
      if (!table_->columns[c].nullable && kind_of(row[c]) == CellKind::null)
        return make_error(errc::write_refused, "The field \"" + utf8(table_->columns[c].name) +
                                                   "\" needs a value; the record was not saved.");
    return {};
  }

  std::shared_ptr<MemoryTable> table_;
};

}  // namespace

std::unique_ptr<Store> make_memory_store(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  auto table = std::make_shared<MemoryTable>(MemoryTable{std::move(columns), std::move(rows)});
  return std::make_unique<MemoryStore>(std::move(table));
}

Result<std::unique_ptr<Store>> open_memory_store(std::u16string_view name) {
  std::lock_guard lock(catalog_lock);
  auto it = catalog().find(std::u16string(name));
  if (it == catalog().end())
    return make_error(errc::source_failed, "There is no memory table named \"" + utf8(name) + "\".");
  return std::unique_ptr<Store>(std::make_unique<MemoryStore>(it->second));
}

void register_memory_table(std::u16string_view name, std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  std::lock_guard lock(catalog_lock);
  catalog()[std::u16string(name)] = std::make_shared<MemoryTable>(MemoryTable{std::move(columns), std::move(rows)});
}

void unregister_memory_table(std::u16string_view name) {
  std::lock_guard lock(catalog_lock);
  catalog().erase(std::u16string(name));
}

}  // namespace tsv::data
