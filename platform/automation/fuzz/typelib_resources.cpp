// Fuzzes the readers of a library's resource section: the section itself,
// and each version information and bitmap record found in it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tessivar/automation/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tsv::ResourceSet set;
  if (FAILED(tsv::parse_resources(data, size, set, nullptr))) return 0;
  for (const tsv::Resource& r : set.items) {
    if (r.type == tsv::kVersionResource) {
      tsv::VersionInfo info;
      (void)tsv::read_version_info(r.data.data(), r.data.size(), info, nullptr);
    } else if (r.type == tsv::kBitmapResource) {
      tsv::Bitmap b;
      if (SUCCEEDED(tsv::read_bitmap(r.data.data(), r.data.size(), b, nullptr)))
        for (std::uint32_t y = 0; y < b.height; ++y)
          for (std::uint32_t x = 0; x < b.width; ++x) (void)b.rgb(x, y);
    }
  }
  return 0;
}
