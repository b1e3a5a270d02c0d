// Test support: caps the address space of a test's child process a little
// above what it maps now, as `ulimit -v` would, so that a read beyond that
// runs out of memory there and then.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace tsv::data::testing {

// Sets the soft RLIMIT_AS to what the process maps now plus `more` bytes;
// returns the soft limit it had before.
inline rlim_t cap_address_space(std::size_t more) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  const rlim_t before = limit.rlim_cur;
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + more;
  setrlimit(RLIMIT_AS, &limit);
  return before;
}

// Sets the soft RLIMIT_AS back to `soft`.
inline void restore_address_space(rlim_t soft) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = soft;
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace tsv::data::testing
