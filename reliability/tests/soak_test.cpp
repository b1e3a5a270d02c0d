// A soak: many searches (every one of the eight, the scripted user picking a
// row) and many Find1 calls in one process, over a memory source and a
// SQLite file that are reopened now and then, made as a host that tests
// itself makes them: scripts queued through the scripted user's public
// interface, nothing of the transcript ever cleared, half of the run with
// the transcript going to a file (TESSIVAR_UI_LOG). After a warm-up,
// resident memory, open descriptors and loaded libraries stay flat; at the
// end every object is released and the libraries may be unloaded.
//
// TESSIVAR_SOAK_COUNT sets the number of searches and of Find1 calls
// (400 by default); the figures are printed.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/loader.h"
#include "tessivar/forms/text.h"

namespace tsv::engine::testing {
namespace {

using data::Value;

class Libraries : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitialize(nullptr);
    register_libraries();
  }
  void TearDown() override { CoUninitialize(); }
};
const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

struct Usage {
  long rss_kb = 0;
  int fds = 0;
  int libraries = 0;
  std::set<std::string> library_paths;
};

std::string newly_loaded(const Usage& before, const Usage& after) {
  std::string out;
  for (const auto& p : after.library_paths)
    if (!before.library_paths.count(p)) out += " " + p;
  return out;
}

Usage usage() {
  // Freed memory the allocator still holds at the top of its heaps is given
  // back first, so that the figure is what the process really keeps: without
  // it the figure jumped by a whole freed database page cache (some 2 MB) or
  // not from one run to the next, whatever the process kept.
  malloc_trim(0);
  Usage u;
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  u.rss_kb = resident * (sysconf(_SC_PAGESIZE) / 1024);
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++u.fds;
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> libs;
  for (std::string line; std::getline(maps, line);) {
    auto slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) libs.insert(line.substr(slash));
  }
  u.libraries = static_cast<int>(libs.size());
  u.library_paths = std::move(libs);
  return u;
}

// AddressSanitizer keeps freed memory in quarantine, so resident memory says
// nothing about leaks there (its leak checker does).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

int soak_count() {
  const char* s = std::getenv("TESSIVAR_SOAK_COUNT");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 400;
}

// As many rows as a show lists: enough that keeping what each show listed
// would show in resident memory within the default run.
constexpr int kRows = 1000;

std::u16string u16(const std::string& s) { return tsv::from_utf8(s); }

// Names NAME0000..NAME0999 (listed in that order), TextField t0000..,
// City c0000..
Table soak_table() {
  Table t{{u"Name", u"TextField", u"City"}, {}};
  char buf[16];
  for (int i = 0; i < kRows; ++i) {
    std::snprintf(buf, sizeof buf, "%04d", i);
    t.rows.push_back({Value(u"NAME" + u16(buf)), Value(u"t" + u16(buf)), Value(u"c" + u16(buf))});
  }
  return t;
}

std::string tag(int row) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "t%04d", row);
  return buf;
}

HRESULT can_unload(const char* path) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return S_OK;  // already unloaded
  auto fn = reinterpret_cast<DllCanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
  HRESULT hr = fn ? fn() : E_FAIL;
  dlclose(lib);
  return hr;
}

TEST(Soak, SearchesAndFindsKeepMemoryDescriptorsAndLibrariesFlat) {
  const int count = soak_count();
  const int warmup = std::max(50, count / 10);
  const Table table = soak_table();
  const std::string db = "sqlite:" + write_sqlite(table);
  auto open = [&](int i) -> ComPtr<IRowSource> {
    if (i % 2 == 0) return open_source(SourceKind::memory, table);
    auto s = data::open_data_source(db, "T");
    EXPECT_TRUE(s.ok());
    return s.ok() ? s.value() : ComPtr<IRowSource>();
  };

  // The second half writes the transcript to a file, as a host's test run
  // with TESSIVAR_UI_LOG does; the warm-up ends in the first half, so the
  // file's lines must not cost memory either.
  const std::string log = std::filesystem::temp_directory_path() / ("tessivar-soak-" + std::to_string(getpid()) + ".jsonl");
  std::filesystem::remove(log);
  Usage warm{};
  int searches = 0, finds = 0, wrong = 0;
  const auto started = std::chrono::steady_clock::now();
  {
    ComPtr<_Tessivar> engine;
    ComPtr<IRowSource> sources[2];
    SearchArgs args;
    args.number = 0;
    args.number2 = 2;
    for (int i = 0; i < count; ++i) {
      if (i == warmup) warm = usage();
      if (i == count / 2) setenv("TESSIVAR_UI_LOG", log.c_str(), 1);
      // A new engine every 100 calls, sources reopened every 50.
      if (i % 100 == 0) engine = create_engine();
      if (i % 50 == 0) {
        sources[0] = open(0);
        sources[1] = open(1);
      }
      ASSERT_TRUE(engine && sources[0] && sources[1]);
      IRowSource* source = sources[i % 2].get();

      // A search: the user picks a row.
      const Method m = kAllMethods[i % 8];
      const int row = (i * 7 + i / 8) % kRows;
      ASSERT_TRUE(forms::scripted::push("select " + std::to_string(row) + ";enter").ok());
      run(engine.get(), m, args, source);
      ++searches;
      const std::string got = current(engine.get());
      if (got != tag(row)) {
        ++wrong;
        ADD_FAILURE() << "search " << i << " (" << method_name(m) << ", row " << row << "): " << got;
      }

      // A Find1 of another row by its City.
      const int other = (i * 13 + 5) % kRows;
      BSTR value = alloc_bstr(u"c" + u16(tag(other).substr(1)));
      BSTR field = alloc_bstr(u"City");
      VARIANT_BOOL found = 0;
      HRESULT hr = engine->Find1(&value, &field, Variant::unknown(source).get(), &found);
      SysFreeString(value);
      SysFreeString(field);
      ++finds;
      if (hr != S_OK || current(engine.get()) != tag(other)) {
        ++wrong;
        ADD_FAILURE() << "Find1 " << i << ": " << to_utf8(error_description(hr)) << " " << current(engine.get());
      }
      if (wrong > 10) break;
    }
  }
  unsetenv("TESSIVAR_UI_LOG");
  const Usage end = usage();
  // Every show of the second half reached the file: show, two steps, close.
  std::ifstream lines(log);
  int logged = 0;
  for (std::string line; std::getline(lines, line);) ++logged;
  std::filesystem::remove(log);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("soak: %d searches and %d Find1 calls in %.1f s; after %d: %ld kB resident, %d descriptors, %d libraries;"
              " at the end: %ld kB, %d descriptors, %d libraries (%+.1f%% memory)\n",
              searches, finds, seconds, warmup, warm.rss_kb, warm.fds, warm.libraries, end.rss_kb, end.fds,
              end.libraries, 100.0 * static_cast<double>(end.rss_kb - warm.rss_kb) / static_cast<double>(warm.rss_kb));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(logged, 4 * (searches - count / 2)) << "lines in the transcript file";
  EXPECT_TRUE(forms::scripted::transcript().empty()) << "the transcript kept what no one asked it to keep";
  if (kMemoryIsMeaningful) {
    EXPECT_LE(end.rss_kb, warm.rss_kb + warm.rss_kb / 20) << "resident memory grew by more than 5 percent";
  }
  EXPECT_LE(end.fds, warm.fds) << "descriptors leak";
  EXPECT_EQ(end.libraries, warm.libraries) << "libraries were loaded and kept:" << newly_loaded(warm, end);

  // Everything the loop made is released: both servers may be unloaded.
  EXPECT_EQ(can_unload(TESSIVAR_ENGINE_PATH), S_OK) << "engine objects are still alive";
  EXPECT_EQ(can_unload(TESSIVAR_DATA_PATH), S_OK) << "recordsets or data sources are still alive";
  CoFreeUnusedLibraries();
}

}  // namespace
}  // namespace tsv::engine::testing
