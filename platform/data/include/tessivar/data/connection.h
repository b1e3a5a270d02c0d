// Connection texts: the one way every host names a data source in text, and
// the redaction that keeps secrets in them out of every message.
//
//   sqlite:PATH, or a path ending in .db, .sqlite or .sqlite3   SQLite file
//   postgresql://... or postgres://..., or key=value pairs       PostgreSQL (libpq)
//   "", postgresql: or postgres:                                  PostgreSQL as libpq's environment names it
//   memory:NAME, or memory: with the table's name as record source  tables registered in process
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/data/result.h"

namespace tsv::data {

enum class SourceKind { memory, sqlite, postgresql };

struct ConnectionText {
  SourceKind kind = SourceKind::memory;
  std::string target;  // the file path, the libpq text ("" for libpq's environment), or what follows "memory:"
};

// Classifies `text`; fails (errc::invalid_argument) on text that names no kind
// of source, saying which forms are understood. The error never repeats a
// password.
Result<ConnectionText> parse_connection(std::string_view text);

// The secrets (the values of password and sslpassword) that `text` carries:
// each as it is spelled in the text and, where that differs, as the client
// reads it (percent-decoded in a URI, unescaped in key=value text).
std::vector<std::string> connection_secrets(std::string_view text);

// `text` with the value of every password replaced by "********", and nothing
// else changed.
std::string redact_connection(std::string_view text);

// `message` with each of `secrets` replaced by "********" where it stands as a
// word of its own (not inside a longer run of letters and digits, nor inside
// a dotted name such as a host or an address); for the messages of a
// database client, which might echo part of a connection text. The server's
// report the client passes on ("SEVERITY:  text" to the end) is left whole.
std::string redact_secrets(std::string message, const std::vector<std::string>& secrets);

// How a record source reads: a table name or a statement of the host's that
// only reads (SELECT, or WITH ... SELECT).
enum class RecordSourceKind { table, query };
// Whose SQL a statement is written in: it decides how quotes and comments are
// read when a record source is checked.
enum class SqlDialect { sqlite, postgresql };
// Fails (errc::invalid_argument) on an empty record source, on a statement
// other than SELECT or WITH ... SELECT, on a WITH whose parts change data,
// and on text holding more than one statement; the same text gets the same
// message in either dialect.
Result<RecordSourceKind> classify_record_source(std::string_view record_source, SqlDialect dialect);

// A table name as PostgreSQL reads one: up to three names joined by dots,
// each either plain (its ASCII letters lower-cased) or in double quotes
// (kept as written, a doubled quote standing for one), blanks allowed around
// each. Nothing when `name` is not such a name.
std::optional<std::vector<std::string>> parse_qualified_name(std::string_view name);

// "name" with embedded double quotes doubled: an SQL identifier that cannot
// change what the statement does.
std::string quote_identifier(std::string_view name);

}  // namespace tsv::data
