// What `tessivar --version` prints: the kit's version and, with --verbose,
// every library of the kit the command has loaded (its file and version)
// and the versions of the libraries underneath (ICU, SQLite, libpq).
#pragma once

namespace tsv::tool {

// Prints "tessivar VERSION" and, when `verbose`, a line per loaded library.
void print_kit_version(bool verbose);

}  // namespace tsv::tool
