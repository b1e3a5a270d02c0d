// The recordset behaviour suite, run against every kind of data source.
#pragma once

#include <gtest/gtest.h>

#include "backends.h"

namespace tsv::data::testing {

class RecordsetSuite : public ::testing::TestWithParam<BackendKind> {};

}  // namespace tsv::data::testing
