// The version report of the tessivar command; see kit_version.h.
#include "kit_version.h"

#include <dlfcn.h>
#include <link.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tsv::tool {

namespace {

// The kit's shared libraries this process has loaded, by their real files
// (a versioned name such as libtessivar_data.so.1.0.0).
std::vector<std::string> loaded_kit_libraries() {
  std::vector<std::string> files;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("/libtessivar_") == std::string::npos) return 0;
        char* real = realpath(name.c_str(), nullptr);
        static_cast<std::vector<std::string>*>(data)->push_back(real ? real : name);
        std::free(real);
        return 0;
      },
      &files);
  return files;
}

}  // namespace

void print_kit_version(bool verbose) {
  std::printf("tessivar %s\n", TESSIVAR_VERSION);
  if (!verbose) return;
  for (const std::string& file : loaded_kit_libraries()) {
    const std::string base = file.substr(file.rfind('/') + 1);
    const std::size_t so = base.find(".so");
    const std::string version = so != std::string::npos && base.size() > so + 4 ? base.substr(so + 4) : "unversioned";
    std::printf("%s %s %s\n", base.substr(0, so).c_str(), version.c_str(), file.c_str());
  }
  UVersionInfo icu;
  char icu_text[U_MAX_VERSION_STRING_LENGTH];
  u_getVersion(icu);
  u_versionToString(icu, icu_text);
  std::printf("ICU %s\n", icu_text);
  std::printf("SQLite %s\n", sqlite3_libversion());
  // libpq comes with the data library; it is asked only when it is loaded.
  if (auto pq_version = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "PQlibVersion"))) {
    const int v = pq_version();
    std::printf("libpq %d.%d\n", v / 10000, v % 10000);
  }
}

}  // namespace tsv::tool
