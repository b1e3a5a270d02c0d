// Registers the built libraries into the test's registry before any test.
#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"

namespace {

class Libraries : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitialize(nullptr);
    tsv::engine::testing::register_libraries();
  }
  void TearDown() override { CoUninitialize(); }
};

const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

}  // namespace
