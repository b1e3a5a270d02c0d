// Connection texts: the one way every host names a data source in text, and
// the redaction that keeps secrets in them out of every message.
//
//   sqlite:PATH, or a path ending in .db, .sqlite or .sqlite3   SQLite file
//   postgresql://... or postgres://..., or key=value pairs       PostgreSQL (libpq)
//   memory:NAME, or memory: with the table's name as record source  tables registered in process
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tessivar/data/result.h"

namespace tsv::data {

enum class SourceKind { memory, sqlite, postgresql };

struct ConnectionText {
  SourceKind kind = SourceKind::memory;
  std::string target;  // the file path, the libpq text, or what follows "memory:"
};

// Classifies `text`; fails (errc::invalid_argument) on text that names no kind
// of source, saying which forms are understood. The error never repeats a
// password.
Result<ConnectionText> parse_connection(std::string_view text);

// The secrets (passwords) that `text` carries, as they are spelled in it.
std::vector<std::string> connection_secrets(std::string_view text);

// `text` with every password replaced by "********".
std::string redact_connection(std::string_view text);

// `message` with each of `secrets` replaced by "********"; for messages of a
// database client that might echo part of a connection text.
std::string redact_secrets(std::string message, const std::vector<std::string>& secrets);

// How a record source reads: a table name (quoted as an identifier when it
// reaches SQL) or a SELECT statement of the host's.
enum class RecordSourceKind { table, query };
// Fails (errc::invalid_argument) on an empty record source and on a statement
// other than SELECT.
Result<RecordSourceKind> classify_record_source(std::string_view record_source);

// "name" with embedded double quotes doubled: an SQL identifier that cannot
// change what the statement does.
std::string quote_identifier(std::string_view name);

}  // namespace tsv::data
