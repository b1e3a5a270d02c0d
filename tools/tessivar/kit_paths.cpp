// The kit's folders for this copy of the command; see kit_paths.h.
#include "kit_paths.h"

#include <dlfcn.h>

#include <filesystem>

#include "tessivar/automation/apartment.h"

namespace tsv::tool {

// Locates the kit's libraries by asking the dynamic linker which file holds CoInitialize and
// taking that file's real folder, symbolic links resolved. It also tells whether the running
// program sits in the build's bin folder.
std::string kit_library_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CoInitialize), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path runtime = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string() : runtime.parent_path().string();
}

std::string kit_library(const std::string& file) { return file.empty() ? file : kit_library_directory() + "/" + file; }

bool running_from_build_tree() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe", ec).parent_path();
  // `ec` is tested first, because weakly_canonical overwrites it.
  return !ec && here == std::filesystem::weakly_canonical(TESSIVAR_BUILD_BIN_DIR, ec);
}

}  // namespace tsv::tool
