// The recordset suite over PostgreSQL sources on the test server: tables
// read a page at a time, with default pages and with pages of two records,
// and through the pooler in front of the server.
#include "recordset_suite.h"

namespace tsv::data::testing {
INSTANTIATE_TEST_SUITE_P(Sources, RecordsetSuite,
                         ::testing::Values(BackendKind::postgresql, BackendKind::postgresql_paged,
                                           BackendKind::postgresql_pooled),
                         [](const auto& info) { return backend_name(info.param); });
}
