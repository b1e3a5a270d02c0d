// The recordset suite over memory and SQLite sources: SQLite tables read a
// page at a time (with default pages, and with pages of two records read
// in slices), and read whole in rowid slices.
#include "recordset_suite.h"

namespace tsv::data::testing {
INSTANTIATE_TEST_SUITE_P(Sources, RecordsetSuite,
                         ::testing::Values(BackendKind::memory, BackendKind::sqlite, BackendKind::sqlite_paged,
                                           BackendKind::sqlite_sliced),
                         [](const auto& info) { return backend_name(info.param); });
}
