// Result<T>, TSV_TRY, TSV_HR_TRY and TSV_VERIFY: values and failures passed
// up, moved rather than copied, and checks that hold in every build.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"

namespace tsv {
namespace {

// Runs values and failures up through short call chains and checks what arrives at the top.
// number() is the source of failure: it refuses negative input, and twice_plus, check and boxed
// pass that on with TSV_TRY. two_calls does the same for plain HRESULTs. The remaining tests cover
// the hand-over to the thread's error information and the checks that end the process.
constexpr ErrorCode kNotThere{runtime_hresult(3265)};
constexpr ErrorCode kBadArgument{runtime_hresult(3001)};
constexpr ErrorCode kBadCriterion{runtime_hresult(3001), 1};

Result<int> number(int n) {
  if (n < 0) return failure(kBadArgument, "The number " + std::to_string(n) + " is negative.");
  return n;
}

// Counts how the steps of a chain went: which ran, and what came out.
Result<int> twice_plus(int n, int& steps) {
  // A failure returns from this function at once, before the counter moves. With n = 3, a is 3, b
  // is 6 and the sum 9 after two steps; with -4, steps stays 0.
  const int a = TSV_TRY(number(n));
  ++steps;
  const int b = TSV_TRY(number(a * 2));
  ++steps;
  return a + b;
}

Status check(int n) {
  // The value is dropped; only the possible early return matters.
  TSV_TRY(number(n));
  return {};
}

// The early return happens inside the argument, so nothing is allocated for a negative n.
Result<std::unique_ptr<int>> boxed(int n) { return std::make_unique<int>(TSV_TRY(number(n))); }

TEST(Result, TryYieldsTheValueOrPassesTheFailureUpAndStops) {
  int steps = 0;
  Result<int> good = twice_plus(3, steps);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 9);
  EXPECT_EQ(steps, 2);

  steps = 0;
  Result<int> bad = twice_plus(-4, steps);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(bad.error().code, kBadArgument);
  EXPECT_EQ(bad.error().message, "The number -4 is negative.");

  EXPECT_TRUE(check(1).ok());
  EXPECT_EQ(check(-1).error().message, "The number -1 is negative.");
}

TEST(Result, TryMovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> made = boxed(5);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(**made, 5);
  // The pointer can only be moved, so value() is called on an rvalue to hand it out.
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 5);
  EXPECT_FALSE(boxed(-5).ok());
}

TEST(Result, CodesReportedAlikeAreToldApartByTheirCondition) {
  EXPECT_EQ(kBadArgument.hr, kBadCriterion.hr);
  EXPECT_NE(kBadArgument, kBadCriterion);
  EXPECT_NE(kBadArgument, kNotThere);
  EXPECT_EQ(failure("no code").code, ErrorCode{E_FAIL});
  EXPECT_EQ(failure("no code").code.hr, E_FAIL);
}

HRESULT two_calls(HRESULT first, HRESULT second, int& calls) {
  auto call = [&calls](HRESULT hr) {
    ++calls;
    return hr;
  };
  TSV_HR_TRY(call(first));
  TSV_HR_TRY(call(second));
  // Ending with S_FALSE rather than S_OK tells reaching the end apart from returning one of the
  // calls' S_OK.
  return S_FALSE;
}

TEST(Result, HrTryReturnsTheFirstFailedResultAndLetsSuccessCodesThrough) {
  struct Case {
    HRESULT first, second, result;
    int calls;
  } cases[] = {
      {S_OK, S_OK, S_FALSE, 2},
      {S_FALSE, S_OK, S_FALSE, 2},
      {E_POINTER, S_OK, E_POINTER, 1},
      {S_OK, DISP_E_TYPEMISMATCH, DISP_E_TYPEMISMATCH, 2},
  };
  for (const Case& c : cases) {
    int calls = 0;
    EXPECT_EQ(two_calls(c.first, c.second, calls), c.result);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(Result, ReportingAnErrorMakesItTheCallersErrorInformation) {
  EXPECT_EQ(report_error(failure(kNotThere, "The records have no field \"Größe\"."), u"Test.Source"),
            kNotThere.hr);
  // Passing S_OK shows that the texts come from the stored error and not from a failure code.
  ErrorDetails details = take_error(S_OK);
  EXPECT_EQ(details.description, u"The records have no field \"Größe\".");
  EXPECT_EQ(details.source, u"Test.Source");
}

// The checks hold in the build the test runs in, whatever NDEBUG says.
TEST(ResultDeathTest, ReadingAValueThatIsNotThereEndsTheProcessInEveryBuild) {
  // This style runs the test program afresh for each death check instead of continuing in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<int> bad = number(-1);
  EXPECT_DEATH((void)bad.value(), "VERIFY\\(ok\\(\\)\\) failed");
  Result<int> good = number(1);
  EXPECT_DEATH((void)good.error(), "VERIFY\\(!ok\\(\\)\\) failed");
  // The pattern accepts any line number, so moving the test does not break it.
  EXPECT_DEATH(TSV_VERIFY(1 + 1 == 3), "values_result_test.cpp:[0-9]+: VERIFY\\(1 \\+ 1 == 3\\) failed");
}

}  // namespace
}  // namespace tsv
