// The read limit: what TESSIVAR_READ_LIMIT may say, the default of half the
// machine's memory, and budgets charged from one thread or several.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "tessivar/automation/read_budget.h"

namespace tsv {
namespace {

// Checks how a setting's text becomes a ReadLimit, how a ReadBudget enforces it, and how a Scope
// hands that budget to code on the same thread. Most cases parse their limit from text and pass it
// to a budget, so they don't depend on the environment; charges then add rows and bytes until one
// throws ReadStopped. Catching that exception and comparing its text is how the tests tell which
// limit was hit.
constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;

// An upper bound rather than the exact default, since a smaller control group lowers the limit.
std::uint64_t half_the_machine() {
  return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 2;
}

TEST(ReadLimit, TheSettingGivesRowsBytesOrBoth) {
  struct Case {
    const char* text;
    // The units count in powers of 1024 whatever their spelling or case: "2 GB" is 2 * GiB, and
    // "1.5 gib" is 1024 + 512 = 1536 MiB.
    std::uint64_t rows, bytes;  // bytes 0: the default
  } cases[] = {
      {"250000 rows", 250000, 0},
      {"1 row", 1, 0},
      {"0 rows", 0, 0},
      {"512 MiB", kNoReadLimit, 512 * MiB},
      {"512MiB", kNoReadLimit, 512 * MiB},
      {"2 GB", kNoReadLimit, 2 * GiB},
      {"1.5 gib", kNoReadLimit, GiB + GiB / 2},
      {"100 bytes", kNoReadLimit, 100},
      {"64 KB", kNoReadLimit, 64 * KiB},
      {"1 TiB", kNoReadLimit, 1024 * GiB},
      {"250000 rows, 2 GiB", 250000, 2 * GiB},
      {" 2 GiB ,  10 rows ", 10, 2 * GiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ReadLimit limit = parse_read_limit(c.text);
    EXPECT_EQ(limit.error, "");
    EXPECT_EQ(limit.rows, c.rows);
    // The default differs between machines, so those cases check the flag instead of a number.
    if (c.bytes) {
      EXPECT_EQ(limit.bytes, c.bytes);
      EXPECT_FALSE(limit.bytes_by_default);
    } else {
      EXPECT_TRUE(limit.bytes_by_default);
    }
  }
  // Unset or blank: any number of rows in half of the machine's memory (or of
  // the control group's, when that is smaller).
  for (const char* text : {"", "   "}) {
    const ReadLimit limit = parse_read_limit(text);
    EXPECT_EQ(limit.error, "");
    EXPECT_EQ(limit.rows, kNoReadLimit);
    EXPECT_TRUE(limit.bytes_by_default);
    EXPECT_GT(limit.bytes, 0u);
    EXPECT_LE(limit.bytes, half_the_machine());
  }
}

TEST(ReadLimit, AnythingElseIsAnErrorThatStopsEveryRead) {
  // A bare number is refused because it could mean rows or bytes. The last two overflow 64 bits:
  // 99999999999999999999 is above 2^64 - 1, about 1.8e19, and 99999999999 TiB is about 1.1e23
  // bytes.
  for (const char* text : {"lots", "1000", "10 apples", "-5 rows", "1.5 rows", "10 rows, 20 rows", "1 GiB, 2 MiB",
                           "rows", ",", "10 rows,", "nan MiB", "1e3 rows", "99999999999999999999 rows",
                           "99999999999 TiB"}) {
    SCOPED_TRACE(text);
    const ReadLimit limit = parse_read_limit(text);
    EXPECT_EQ(limit.error, std::string("TESSIVAR_READ_LIMIT is \"") + text +
                               "\": give a number of rows (\"250000 rows\"), a size (\"512 MiB\"), or both "
                               "(\"250000 rows, 2 GiB\")");
    ReadBudget budget(limit);
    try {
      // Charging nothing can't pass a limit, so a throw here comes from the malformed setting
      // alone.
      budget.charge(0, 0);
      ADD_FAILURE() << "a read went ahead under a malformed setting";
    } catch (const ReadStopped& stopped) {
      EXPECT_EQ(stopped.what(), limit.error);
    }
  }
}

TEST(ReadLimit, FollowsTheSettingAsItChanges) {
  setenv("TESSIVAR_READ_LIMIT", "7 rows", 1);
  EXPECT_EQ(read_limit().rows, 7u);
  setenv("TESSIVAR_READ_LIMIT", "8 rows", 1);
  // A budget built without arguments takes the limit in force at that moment.
  EXPECT_EQ(ReadBudget().limit().rows, 8u);
  unsetenv("TESSIVAR_READ_LIMIT");
  EXPECT_EQ(read_limit().rows, kNoReadLimit);
}

// A charge past the limit counts nothing and says which limit and how much
// the read held.
TEST(ReadBudget, StopsAtTheLimitAndSaysWhy) {
  ReadBudget rows(parse_read_limit("10 rows"));
  rows.charge(4, 100);
  // 4 + 6 = 10 lands exactly on the limit, which is still allowed.
  rows.charge(6, 100);
  EXPECT_EQ(rows.rows_left(), 0u);
  try {
    rows.charge(1, 0);
    ADD_FAILURE() << "the eleventh row was taken";
  } catch (const ReadStopped& stopped) {
    EXPECT_STREQ(stopped.what(), "the read stopped at 10 rows, the limit that TESSIVAR_READ_LIMIT sets");
  }
  EXPECT_EQ(rows.rows(), 10u);
  // A refund lowers the current count, 10 - 3 = 7, and makes room again, but the peak stays at 10.
  rows.refund(3, 0);
  EXPECT_EQ(rows.rows(), 7u);
  EXPECT_EQ(rows.peak_rows(), 10u);
  EXPECT_EQ(rows.rows_left(), 3u);

  ReadBudget bytes(parse_read_limit("1 MiB"));
  bytes.charge(500, 600 * KiB);
  try {
    // 600 + 600 = 1200 KiB, shown as 1.2 MiB. The message includes the refused charge, hence 500 +
    // 1 = 501 rows.
    bytes.charge(1, 600 * KiB);
    ADD_FAILURE();
  } catch (const ReadStopped& stopped) {
    EXPECT_STREQ(stopped.what(),
                 "the read stopped after 501 rows, which take 1.2 MiB, the limit of 1 MiB that TESSIVAR_READ_LIMIT sets");
  }
  ReadLimit machine = parse_read_limit("");
  // A fixed size makes the expected text the same on every machine, while bytes_by_default stays
  // set and selects the wording for the default.
  machine.bytes = 2 * GiB;
  ReadBudget by_default(machine);
  try {
    by_default.charge(3, 3 * GiB);
    ADD_FAILURE();
  } catch (const ReadStopped& stopped) {
    EXPECT_STREQ(stopped.what(), "the read stopped after 3 rows, which take 3 GiB, half of this machine's memory; "
                                 "TESSIVAR_READ_LIMIT sets another limit");
  }
  EXPECT_EQ(out_of_memory_after(1), "out of memory after 1 row");
  EXPECT_EQ(out_of_memory_after(12345), "out of memory after 12345 rows");
}

// Readers on several threads share one budget: together they never hold
// more than the limit, and every row up to it is taken.
TEST(ReadBudget, ThreadsSharingOneBudgetNeverPassItsLimit) {
  ReadBudget budget(parse_read_limit("100000 rows"));
  std::vector<std::thread> threads;
  std::atomic<std::uint64_t> taken{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      try {
        for (;;) {
          // Throws before the addition below, so taken holds accepted rows only and must equal the
          // budget's own count.
          budget.charge(7, 1);
          taken += 7;
        }
      } catch (const ReadStopped&) {
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(budget.rows(), taken.load());
  EXPECT_LE(taken.load(), 100000u);
  // Leaves a margin of one charge of 7 for each of the 8 threads: more than 99944 rows must be
  // taken. Charges made strictly in turn would reach 14285 * 7 = 99995.
  EXPECT_GT(taken.load(), 100000u - 8 * 7);
}

TEST(ReadBudget, RowsetsOfOneReadShareTheScopesBudget) {
  auto budget = std::make_shared<ReadBudget>(parse_read_limit("5 rows"));
  {
    ReadBudget::Scope scope(budget);
    EXPECT_EQ(ReadBudget::current(), budget);
    {
      // An inner scope hides the outer one until it ends, then the outer budget is current again.
      auto inner = std::make_shared<ReadBudget>();
      ReadBudget::Scope nested(inner);
      EXPECT_EQ(ReadBudget::current(), inner);
    }
    EXPECT_EQ(ReadBudget::current(), budget);
    // Joined within the statement, so the captured reference stays valid.
    std::thread([&] { EXPECT_NE(ReadBudget::current(), budget) << "a scope is the thread's own"; }).join();
  }
  EXPECT_NE(ReadBudget::current(), budget);
}

}  // namespace
}  // namespace tsv
