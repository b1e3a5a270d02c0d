// The statements that write a record to a SQL store, for SQLite and
// PostgreSQL alike: INSERT and UPDATE built from a table's quoted name, its
// columns' quoted names and the assigned columns. Values never enter the
// text: each stands as a placeholder ("?" in SQLite, "$1", "$2", ... in
// PostgreSQL), bound by the caller in the order the placeholders appear:
// the assigned values first, then the key's.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/data/connection.h"
#include "tessivar/data/source.h"

namespace tsv::data {

// A column of the WHERE clause that names the record: its quoted name and how
// it is compared ("=" or, where a Null key must match Null, "IS").
struct KeyColumn {
  std::string name;
  std::string_view comparison = "=";
};

// INSERT INTO table (assigned columns) VALUES (placeholders), or DEFAULT
// VALUES when nothing is assigned; then `returning` (" RETURNING *", ...).
std::string insert_statement(SqlDialect dialect, std::string_view table, const std::vector<std::string>& names,
                             std::span<const Assignment> values, std::string_view returning);

// UPDATE table SET each assigned column = placeholder WHERE each key column
// compared with a placeholder, joined by AND; then `returning`. Callers
// write nothing when nothing is assigned.
std::string update_statement(SqlDialect dialect, std::string_view table, const std::vector<std::string>& names,
                             std::span<const Assignment> values, std::span<const KeyColumn> key,
                             std::string_view returning);

}  // namespace tsv::data
