// What `tessivar bench` measures over: deterministic SQLite tables of people
// (ID, Name, City), cached between runs, and the figures one measured case
// hands back to the run that started it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tsv::tool::bench {

// A generated table "People" and what is known about it.
struct Dataset {
  std::string path;        // the SQLite file
  std::string names_path;  // the non-Null names, UTF-8, one a line
  long rows = 0;
  long names = 0;          // non-Null names
  long keyword_rows = 0;   // names containing the keyword
  std::string keyword;     // lower case, ASCII
  std::string last_name;   // held by the last record only
};

// Creates (or finds in `cache_dir`) the table of `rows` rows. Names are 8 to
// 30 characters, about half of them with accented letters, one in a hundred
// Null; 3,000 distinct cities, one in forty Null; three in a thousand names
// contain the keyword; the last record's name is held by no other record.
// The same `rows` always gives the same file.
Dataset dataset(const std::string& cache_dir, long rows);

// A copy of the table of `d` with an index on Name that ignores ASCII case
// (COLLATE NOCASE), made once beside it; its path.
std::string indexed_copy(const Dataset& d);

// One measured case's figures, passed from the measuring process as
// "key=value" words on one line.
using Figures = std::map<std::string, double>;
std::string format_figures(const Figures& figures);
Figures parse_figures(const std::string& line);

}  // namespace tsv::tool::bench
