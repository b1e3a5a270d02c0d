// Registers the data, engine and control libraries into the test's registry
// before any test.
#include "control_fixture.h"
#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"

namespace {

class Libraries : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitialize(nullptr);
    tsv::engine::testing::register_libraries();
    tsv::controls::testing::register_controls();
  }
  void TearDown() override { CoUninitialize(); }
};

const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

}  // namespace
