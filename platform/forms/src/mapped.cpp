// Mapped memory for list rows.
#include "mapped.h"

namespace tsv::forms::detail {

void* map_bytes(std::size_t bytes) {
  // mmap refuses a zero length, so an empty request maps one byte; unmap_bytes makes the same
  // substitution.
  if (bytes == 0) bytes = 1;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void unmap_bytes(void* p, std::size_t bytes) {
  if (p != nullptr) munmap(p, bytes == 0 ? 1 : bytes);
}

std::shared_ptr<char16_t[]> map_units(std::size_t units) {
  const std::size_t bytes = units * sizeof(char16_t);
  auto* p = static_cast<char16_t*>(map_bytes(bytes));
  // The deleter carries the byte count, since munmap needs a length the pointer alone cannot give.
  return std::shared_ptr<char16_t[]>(p, [bytes](char16_t* q) { unmap_bytes(q, bytes); });
}

}  // namespace tsv::forms::detail
