// How a paged source reads and keeps its records: page size and cache
// bounds. Private to the data layer, its tests and its benchmarks; the
// settings are process-wide and are changed only while no source reads.
#pragma once

#include <cstddef>
#include <functional>

namespace tsv::data {

struct PagedSettings {
  std::size_t page_records = 256;       // records a page read brings
  std::size_t cache_pages = 32;         // pages kept at most
  std::size_t cache_bytes = 16u << 20;  // bytes of pages kept at most (the current page always stays)
  // Called, when set, by a PostgreSQL read through every record once its
  // snapshot is taken and again on each reader of a slice once it has begun,
  // before anything is read: a test commits a write there.
  std::function<void(unsigned reader)> reader_started;
};

PagedSettings& paged_settings();

}  // namespace tsv::data
