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

  Result<StoredRow> insert(const Rowset&, std::span<const Assignment> values) override {
    std::vector<Value> row(table_->columns.size(), Null{});
    for (const Assignment& a : values) row[a.column] = a.value;
    TSV_TRY(check(row));
    table_->rows.push_back(row);
    return StoredRow{row, {}};
  }

  Result<StoredRow> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) override {
    std::vector<Value> next = rowset.row_values(row);
    for (const Assignment& a : values) next[a.column] = a.value;
    TSV_TRY(check(next));
    // Rows of a memory store are never removed, so the row number is the key.
    if (row < table_->rows.size()) table_->rows[row] = next;
    return StoredRow{next, {}};
  }

 private:
  // Refuses a Null where the column needs a value, and brings each value to
  // its column's type as a database would (a text "42" into a number column
  // becomes 42); a value that does not fit is refused.
  Result<void> check(std::vector<Value>& row) const {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Column& col = table_->columns[c];
      Value& v = row[c];
      if (kind_of(v) == CellKind::null) {
        if (!col.nullable)
          return failure(errc::write_refused, "The field \"" + to_utf8(col.name) + "\" needs a value; the record was not saved.");
        continue;
      }
      if (!coerce(col.type, v)) {
        const std::string text = v.index() == 6 ? hex_of(std::get<6>(v).data) : to_utf8(to_text(Rowset::cell_of(v)));
        return failure(errc::write_refused, "The field \"" + to_utf8(col.name) + "\" cannot hold the value \"" + text +
                                                   "\"; the record was not saved.");
      }
    }
    return {};
  }

  static bool coerce(FieldType type, Value& v) {
    // Bytes go only into a binary column, and a binary column takes nothing else.
    if (kind_of(v) == CellKind::bytes || type == FieldType::binary)
      return kind_of(v) == CellKind::bytes && type == FieldType::binary;
    const Cell cell = Rowset::cell_of(v);
    switch (type) {
      case FieldType::small_int:
      case FieldType::integer:
      case FieldType::big_int: {
        if (cell.kind == CellKind::integer) return true;
        if (cell.kind == CellKind::boolean) return v = std::int64_t{cell.integer ? -1 : 0}, true;
        double d = cell.real;
        std::int64_t i = 0;
        if (cell.kind == CellKind::text && parse_integer(cell.text, i)) return v = i, true;
        if (cell.kind == CellKind::text && !parse_number(cell.text, d)) return false;
        if (cell.kind == CellKind::date) return false;
        if (d != static_cast<double>(static_cast<std::int64_t>(d))) return false;
        return v = static_cast<std::int64_t>(d), true;
      }
      case FieldType::real:
      case FieldType::numeric: {
        double d = 0;
        if (cell.kind == CellKind::real) return true;
        if (cell.kind == CellKind::integer) return v = static_cast<double>(cell.integer), true;
        if (cell.kind == CellKind::text && parse_number(cell.text, d)) return v = d, true;
        return false;
      }
      case FieldType::boolean:
        if (cell.kind == CellKind::boolean) return true;
        if (cell.kind == CellKind::integer) return v = cell.integer != 0, true;
        return false;
      case FieldType::date: {
        Date d;
        if (cell.kind == CellKind::date) return true;
        if (cell.kind == CellKind::text && parse_date(cell.text, d)) return v = d, true;
        return false;
      }
      case FieldType::text:
        if (cell.kind != CellKind::text) v = to_text(cell);
        return true;
      case FieldType::binary: break;  // above
    }
    return true;
  }

  std::shared_ptr<MemoryTable> table_;
};

}  // namespace

std::unique_ptr<Store> make_memory_store(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  auto table = std::make_shared<MemoryTable>(MemoryTable{std::move(columns), std::move(rows)});
  return std::make_unique<MemoryStore>(std::move(table));
}

Result<std::unique_ptr<Store>> open_memory_store(std::u16string_view name, const std::string& named_by) {
  std::lock_guard lock(catalog_lock);
  auto it = catalog().find(std::u16string(name));
  if (it == catalog().end())
    return failure(errc::source_failed, "There is no memory table named \"" + to_utf8(name) + "\" (named by " +
                                               named_by + "); memory tables are those the host registered in its "
                                               "own process.");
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
