// The body of every resource generator: reads its bitmaps, writes the
// library's resource blob.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "resource_writer.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/files.h"

namespace tsv {

// Parses the command line, loading each bitmap as its option is met, then builds the whole
// resource blob in memory and writes it in one step at the end. An error in the arguments or a
// bitmap thus ends the run before the output is touched. The exit code is 2 for wrong usage, 1 for
// a file that cannot be read or written, and 0 on success.
int resource_generator_main(int argc, char** argv, const LibraryDesc& lib) {
  std::string output, product;
  std::vector<std::pair<std::uint32_t, Bitmap>> bitmaps;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument by advancing the loop index, so it must be called once per
    // option. A missing value ends the process.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--output") {
      output = value();
    } else if (a == "--product") {
      product = value();
    } else if (a == "--bitmap") {
      std::string spec = value();
      auto eq = spec.find('=');
      char* end = nullptr;
      unsigned long id = eq == std::string::npos ? 0 : std::strtoul(spec.c_str(), &end, 10);
      // The number has to end exactly at the '=': "12x=a.bmp" is refused because parsing stops at
      // the x. The range test matters where unsigned long has 64 bits, as the id is narrowed to 32
      // below.
      if (eq == std::string::npos || end != spec.c_str() + eq || id > 0xffffffffu) {
        std::fprintf(stderr, "%s: --bitmap wants NUMBER=FILE, not %s\n", argv[0], spec.c_str());
        return 2;
      }
      Bitmap b;
      std::string error;
      const std::string file = spec.substr(eq + 1);
      // The match is case-sensitive, so "A.BMP" is read as a text bitmap.
      const bool bmp = file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0;
      if (FAILED(bmp ? read_bmp_file(file, b, &error) : read_bitmap_text_file(file, b, &error))) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
      }
      bitmaps.emplace_back(static_cast<std::uint32_t>(id), std::move(b));
    } else {
      std::fprintf(stderr, "usage: %s --output FILE --product NAME [--bitmap NUMBER=FILE]...\n", argv[0]);
      return 2;
    }
  }
  if (output.empty() || product.empty()) {
    std::fprintf(stderr, "usage: %s --output FILE --product NAME [--bitmap NUMBER=FILE]...\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> blob = write_resources(library_resources(lib, from_utf8(product), bitmaps));
  std::string error;
  // The view points into `blob`, which has to stay alive and unchanged during the call.
  if (!replace_file(output, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()), error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tsv
