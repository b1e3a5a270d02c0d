// Registers the data, engine and control libraries into the test's registry
// before any test.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "control_fixture.h"
#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"

namespace {

class Libraries : public ::testing::Environment {
 public:
  void SetUp() override {
    // A registry of this process's own: tests run side by side in processes
    // of their own, and none sees another's registrations or removals.
    char pattern[] = "/tmp/tessivar-controls-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("TESSIVAR_REGISTRY", (dir_ + "/registry").c_str(), 1);
    CoInitialize(nullptr);
    tsv::engine::testing::register_libraries();
    tsv::controls::testing::register_controls();
  }
  void TearDown() override {
    CoUninitialize();
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};

const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

}  // namespace
