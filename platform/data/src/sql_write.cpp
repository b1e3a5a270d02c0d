// INSERT and UPDATE statements for the SQL stores.
#include "sql_write.h"

namespace tsv::data {

namespace {

// Hands out the placeholders of one statement in order.
class Placeholders {
 public:
  explicit Placeholders(SqlDialect dialect) : dialect_(dialect) {}
  // SQLite numbers its "?" by position, while PostgreSQL needs the number written out, so the
  // third call gives "$3". The order of calls is the order of binding.
  std::string next() { return dialect_ == SqlDialect::sqlite ? "?" : "$" + std::to_string(++count_); }

 private:
  SqlDialect dialect_;
  int count_ = 0;
};

}  // namespace

// Columns appear in the order of `values`, not of the table: assigning columns 2 and 0 of a, b, c
// gives "(c, a) VALUES ($1, $2)" in PostgreSQL.
std::string insert_statement(SqlDialect dialect, std::string_view table, const std::vector<std::string>& names,
                             std::span<const Assignment> values, std::string_view returning) {
  std::string sql = "INSERT INTO " + std::string(table);
  if (values.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    Placeholders marks(dialect);
    std::string columns, placeholders;
    for (const Assignment& a : values) {
      if (!columns.empty()) columns += ", ", placeholders += ", ";
      columns += names[a.column];
      placeholders += marks.next();
    }
    sql += " (" + columns + ") VALUES (" + placeholders + ")";
  }
  return sql += returning;
}

std::string update_statement(SqlDialect dialect, std::string_view table, const std::vector<std::string>& names,
                             std::span<const Assignment> values, std::span<const KeyColumn> key,
                             std::string_view returning) {
  // One counter serves both clauses: with two assignments and one key column, SET takes $1 and $2
  // and WHERE takes $3.
  Placeholders marks(dialect);
  std::string sql = "UPDATE " + std::string(table) + " SET ";
  for (std::size_t i = 0; i < values.size(); ++i)
    sql += (i ? ", " : "") + names[values[i].column] + " = " + marks.next();
  // The first key column brings the WHERE, so `key` must not be empty if the update is to stay
  // with one record.
  for (std::size_t i = 0; i < key.size(); ++i)
    sql += (i ? " AND " : " WHERE ") + key[i].name + " " + std::string(key[i].comparison) + " " + marks.next();
  return sql += returning;
}

}  // namespace tsv::data
