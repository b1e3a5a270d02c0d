// The recordset suite over a PostgreSQL source on the test server.
#include "recordset_suite.h"

namespace tsv::data::testing {
INSTANTIATE_TEST_SUITE_P(Sources, RecordsetSuite, ::testing::Values(BackendKind::postgresql),
                         [](const auto& info) { return backend_name(info.param); });
}
