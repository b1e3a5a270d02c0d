// What TSV_VERIFY does when its condition does not hold.
#include <cstdio>
#include <cstdlib>

#include "tessivar/automation/result.h"

namespace tsv {

void verify_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "tessivar: %s:%d: VERIFY(%s) failed\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tsv
