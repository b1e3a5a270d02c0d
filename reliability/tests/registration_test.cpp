// The tests' own registration: every environment entry given to a test
// executable reaches each of its tests, whatever the entry holds. Tests name
// their registry, locale and user interface this way; one lost entry would
// run them against the wrong ones without a word.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Entry {
  const char* name;
  const char* value;
};

constexpr Entry kEntries[] = {
    {"TESSIVAR_REGISTRATION_FIRST", "first"},
    {"TESSIVAR_REGISTRATION_EQUALS", "a=b=c"},
    {"TESSIVAR_REGISTRATION_SPACES", "two words"},
    {"TESSIVAR_REGISTRATION_LAST", "last"},
};

TEST(Registration, EveryEnvironmentEntryReachesTheTest) {
  for (const Entry& e : kEntries) {
    const char* value = std::getenv(e.name);
    ASSERT_NE(value, nullptr) << e.name << " is not set";
    EXPECT_STREQ(value, e.value) << e.name;
  }
}

// A second case in the same suite sees them too.
TEST(Registration, EveryCaseOfTheSuiteSeesThem) {
  for (const Entry& e : kEntries) EXPECT_NE(std::getenv(e.name), nullptr) << e.name;
}

}  // namespace
