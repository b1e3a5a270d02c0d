// The recordset suite over memory and SQLite sources.
#include "recordset_suite.h"

namespace tsv::data::testing {
INSTANTIATE_TEST_SUITE_P(Sources, RecordsetSuite, ::testing::Values(BackendKind::memory, BackendKind::sqlite),
                         [](const auto& info) { return backend_name(info.param); });
}
