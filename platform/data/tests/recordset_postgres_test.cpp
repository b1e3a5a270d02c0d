// The recordset suite over a PostgreSQL source on the test server, directly
// and through the pooler in front of it.
#include "recordset_suite.h"

namespace tsv::data::testing {
INSTANTIATE_TEST_SUITE_P(Sources, RecordsetSuite, ::testing::Values(BackendKind::postgresql, BackendKind::postgresql_pooled),
                         [](const auto& info) { return backend_name(info.param); });
}
