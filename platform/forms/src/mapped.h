// Memory mapped from the system for list rows, and given back to it when
// freed: rows made on a worker thread then leave nothing resident in that
// thread's heap. Internal to the runtime.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace tsv::forms::detail {

// `count` objects' worth of mapped, zeroed memory (whole pages).
void* map_bytes(std::size_t bytes);
void unmap_bytes(void* p, std::size_t bytes);

// `units` text units mapped, freed by unmapping them.
std::shared_ptr<char16_t[]> map_units(std::size_t units);

// An allocator of mapped memory, for the vectors of rows a worker builds.
template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(map_bytes(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { unmap_bytes(p, n * sizeof(T)); }
  friend bool operator==(const MappedAllocator&, const MappedAllocator&) { return true; }
};

}  // namespace tsv::forms::detail
