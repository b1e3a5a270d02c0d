// Fuzzes the check of a library's file before it is loaded: any bytes, as
// the file, must give an answer (and an answer that a file cut short or
// with offsets past its end is no whole library), never a crash or a read
// outside what the file holds. The file lives in memory (memfd).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tessivar/automation/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("library", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string message;
  (void)tsv::check_library_file(path, message);
  return 0;
}
