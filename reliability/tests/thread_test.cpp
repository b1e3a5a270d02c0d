// Eight threads at once, each in its own apartment with its own engines and
// dialogs, 200 searches each: half over memory sources of their own, half
// over one SQLite file that they share (each with a SELECT of its own rows).
// Two of them also call an engine of the main thread through marshaled
// proxies while they search. Every result is the one the user picked, and
// no dialog ever lists or hands back another thread's rows.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/marshal.h"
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

constexpr int kThreads = 8;
constexpr int kRows = 40;

int searches_per_thread() {
  const char* s = std::getenv("TESSIVAR_THREAD_SEARCHES");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 200;
}

std::u16string u16(const std::string& s) { return tsv::from_utf8(s); }

// Thread t's rows: Name "T<t>-NNN", TextField the same, so that what a pick
// leaves current names the row and its thread.
std::string row_name(int thread, int row) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%d-%03d", thread, row);
  return buf;
}

Table rows_of(int thread) {
  Table t{{u"Name", u"TextField"}, {}};
  for (int r = 0; r < kRows; ++r) t.rows.push_back({Value(u16(row_name(thread, r))), Value(u16(row_name(thread, r)))});
  return t;
}

std::string prefix_of(std::string_view name) { return std::string(name.substr(0, name.find('-') + 1)); }

TEST(Threads, EightApartmentsSearchAtOnceAndNeverSeeEachOthersRows) {
  const int per_thread = searches_per_thread();
  reset_user();
  // The shared SQLite file holds every thread's rows.
  Table all{{u"Name", u"TextField"}, {}};
  for (int t = 0; t < kThreads; ++t)
    for (auto& row : rows_of(t).rows) all.rows.push_back(row);
  const std::string shared = "sqlite:" + write_sqlite(all);

  // An engine of the main thread, reached by two of the threads through proxies.
  auto main_engine = create_engine();
  auto people_source = open_source(SourceKind::memory, people());
  MarshaledInterface marshaled[2];
  ASSERT_EQ(marshal_interface(IID__Tessivar, main_engine.get(), marshaled[0]), S_OK);
  ASSERT_EQ(marshal_interface(IID__Tessivar, main_engine.get(), marshaled[1]), S_OK);
  ComPtr<IRowSource> held = people_source;  // kept on its own thread; the proxies only pass text
  std::atomic<int> finished{0};
  std::atomic<int> proxied_calls{0};

  std::mutex results_lock;
  std::map<std::string, std::multiset<std::string>> picked;  // prefix -> what each pick left current
  std::vector<std::string> failures;
  std::latch start(kThreads);
  auto fail = [&](std::string what) {
    std::lock_guard<std::mutex> g(results_lock);
    failures.push_back(std::move(what));
  };

  auto body = [&](int t) {
    CoInitialize(nullptr);
    {
      ComPtr<IRowSource> source;
      if (t % 2 == 0) {
        source = open_source(SourceKind::memory, rows_of(t));
      } else {
        auto s = data::open_data_source(shared, "SELECT * FROM T WHERE Name LIKE 'T" + std::to_string(t) + "-%'");
        if (s.ok()) source = s.value();
      }
      auto engine = create_engine();
      ComPtr<_Tessivar> proxy;
      if (t >= kThreads - 2) unmarshal_interface(marshaled[t - (kThreads - 2)], IID__Tessivar, proxy.put_void());
      start.arrive_and_wait();
      if (!source || !engine) {
        fail("thread " + std::to_string(t) + ": no source or engine");
      } else {
        SearchArgs args;
        args.number = 0;
        args.number2 = 1;
        std::multiset<std::string> mine;
        for (int i = 0; i < per_thread; ++i) {
          // Scripts are taken by whichever show comes next, so every pushed
          // script picks a row that any thread's list has.
          user(("select " + std::to_string((i * 7 + t) % kRows) + ";enter").c_str());
          run(engine.get(), kAllMethods[(i + t) % 8], args, source.get());
          const std::string got = current(engine.get());
          if (prefix_of(got) != "T" + std::to_string(t) + "-") fail("thread " + std::to_string(t) + " got " + got);
          mine.insert(got.substr(0, 6));
          if (proxy && i % 10 == 0) {
            // Moves on the main thread's engine, by proxy. Both proxies drive
            // the same engine, so each call's own outcome is checked: it
            // succeeds and a record of the people table is current.
            HRESULT moved = (i / 10) % 2 ? proxy->MoveFirst() : proxy->MoveLast();
            Bstr text;
            HRESULT read = proxy->get_TextField(text.put());
            ++proxied_calls;
            if (moved != S_OK) fail("proxied move: " + to_utf8(error_description(moved)));
            if (read != S_OK || text.utf8().empty() || text.utf8()[0] != 'r')
              fail("proxied TextField: " + text.utf8() + " " + to_utf8(error_description(read)));
          }
        }
        std::lock_guard<std::mutex> g(results_lock);
        picked["T" + std::to_string(t) + "-"].merge(mine);
      }
      proxy.reset();
    }
    CoUninitialize();
    ++finished;
  };

  // The main thread binds its engine to the people table first.
  {
    BSTR value = alloc_bstr(u"Oslo"), field = alloc_bstr(u"City");
    VARIANT_BOOL r = 0;
    ASSERT_EQ(main_engine->Find1(&value, &field, Variant::unknown(held.get()).get(), &r), S_OK);
    SysFreeString(value);
    SysFreeString(field);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  apartment_run_until([&] { return finished.load() == kThreads; }, std::chrono::minutes(10));
  for (auto& th : threads) th.join();
  apartment_dispatch_pending();

  for (const auto& f : failures) ADD_FAILURE() << f;
  EXPECT_EQ(proxied_calls.load(), 2 * ((per_thread + 9) / 10));

  // Every show listed one thread's rows only, all of them.
  auto shows = records("show");
  EXPECT_EQ(shows.size(), static_cast<std::size_t>(kThreads * per_thread));
  for (const auto& show : shows) {
    ASSERT_EQ(show.rows.size(), static_cast<std::size_t>(kRows));
    const std::string prefix = prefix_of(to_utf8(show.rows.front()));
    for (const auto& row : show.rows) ASSERT_EQ(prefix_of(to_utf8(row)), prefix) << "a list mixed two threads' rows";
  }
  // What each close handed back is what its thread found current.
  std::map<std::string, std::multiset<std::string>> handed;
  for (const auto& close : records("close")) {
    ASSERT_EQ(close.how, "pick");
    for (const auto& [name, value] : close.published)
      if (name == "listdata") handed[prefix_of(to_utf8(value))].insert(to_utf8(value).substr(0, 6));
  }
  EXPECT_EQ(handed, picked) << "a pick reached another thread";
  EXPECT_TRUE(records("msgbox").empty());
  std::printf("threads: %d threads, %zu searches, %d calls by proxy to the main thread\n", kThreads,
              shows.size(), proxied_calls.load());
  reset_user();
}

}  // namespace
}  // namespace tsv::engine::testing
