// A PostgreSQL table whose primary key is one integer column, read by key:
// what the keyed reads take from the store that opened it. Private to the
// data layer.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "records.h"
#include "tessivar/data/source.h"

namespace tsv::data {

struct PostgresLink {
  pg::Connection* c = nullptr;      // the store's own connection
  pg::Table table;                  // as the server resolved it
  std::vector<Column> columns;      // every column is a field; the key is one of them
  std::vector<std::string> names;   // quoted
  std::vector<Oid> types;           // the server's type of each column
  std::size_t key = 0;              // the key column
  // Another connection, opened as the store's own was (readers of slices).
  std::function<Result<std::unique_ptr<pg::Connection>>()> connect;
  // Field `column` of row `row` of a result as the store reads it, and what
  // it loses of the server's text (Rowset::exact_text).
  std::function<Value(const PGresult* r, int row, int column, std::u16string* exact)> read;
  // Writes, through the store, in a transaction each: the record as stored.
  std::function<Result<StoredRow>(std::span<const Assignment> values)> insert;
  std::function<Result<StoredRow>(std::int64_t key, std::span<const Assignment> values)> update;
};

std::unique_ptr<KeyedTable> make_postgres_keyed(PostgresLink link);

}  // namespace tsv::data
