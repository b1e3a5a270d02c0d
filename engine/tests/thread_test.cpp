// Threads: each thread has its own engines and its own dialogs; an engine is
// called on its own thread, or from another through a marshaled proxy.
#include <atomic>
#include <latch>
#include <thread>

#include "engine_fixture.h"
#include "tessivar/forms/text.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/marshal.h"

namespace tsv::engine::testing {
namespace {

using data::Value;

// Two threads each build their own table, source and engine and run the same search at once. The
// recorded shows are then checked without assuming which thread's dialog came first.
TEST(Threads, EachThreadSearchesWithItsOwnDialogs) {
  reset_user();
  // Both shows take the same script, whichever comes first.
  user("select 0;enter");
  user("select 0;enter");
  // Each thread waits here until both have finished their setup, so that the two searches overlap.
  std::latch start(2);
  // Each thread writes only its own element, and the main thread reads them after both joins, so
  // no lock is needed.
  std::string found[2];
  auto search = [&](int i, std::u16string prefix) {
    on_fresh_thread([&] {
      Table t{{u"Name", u"TextField"}, {}};
      // The names run from ALPHA1000 to ALPHA1199, all of one length, so text order equals row
      // order. The first row is n = 0, whose TextField is ALPHA0.
      for (int n = 0; n < 200; ++n)
        t.rows.push_back({Value(prefix + tsv::from_utf8(std::to_string(1000 + n))),
                          Value(prefix + tsv::from_utf8(std::to_string(n)))});
      auto ds = open_source(SourceKind::memory, t);
      auto engine = create_engine();
      SearchArgs args;
      args.number = 0;
      start.arrive_and_wait();
      run(engine.get(), Method::SearchOne, args, ds.get());
      found[i] = current(engine.get());
    });
  };
  std::thread a(search, 0, u"ALPHA"), b(search, 1, u"BRAVO");
  a.join();
  b.join();
  EXPECT_EQ(found[0], "ALPHA0");
  EXPECT_EQ(found[1], "BRAVO0");
  auto shows = records("show");
  ASSERT_EQ(shows.size(), 2u);
  for (const auto& show : shows) {
    ASSERT_EQ(show.rows.size(), 200u) << "a dialog holds only its own thread's rows";
    // The prefix comes from the show's own first row, as either thread may have been recorded
    // first. ALPHA and BRAVO both have five letters.
    const std::u16string prefix = show.rows.front().substr(0, 5);
    for (const auto& row : show.rows) EXPECT_EQ(row.substr(0, 5), prefix);
  }
  EXPECT_TRUE(records("msgbox").empty());
}

TEST(Threads, AnotherThreadReachesTheEngineOnlyThroughAProxy) {
  reset_user();
  auto engine = create_engine();
  auto ds = open_source(SourceKind::memory, people());
  {
    BSTR value = alloc_bstr(u"Oslo"), field = alloc_bstr(u"City");
    VARIANT_BOOL r = 0;
    // This find on the owner thread sets the state that the proxy must see later: a match, from
    // which MoveNext leads to "r5".
    ASSERT_EQ(engine->Find1(&value, &field, Variant::unknown(ds.get()).get(), &r), S_OK);
    SysFreeString(value);
    SysFreeString(field);
  }
  MarshaledInterface marshaled;
  ASSERT_EQ(marshal_interface(IID__Tessivar, engine.get(), marshaled), S_OK);

  std::atomic<bool> done{false};
  // Each result starts with a value that its check below rejects, so a failed unmarshal cannot
  // pass unnoticed.
  HRESULT direct = S_OK, proxied_found = E_FAIL, proxied_move = E_FAIL, proxied_text = E_FAIL, failed_find = S_OK;
  VARIANT_BOOL found = 0;
  std::string text, failure;
  std::thread other([&] {
    CoInitialize(nullptr);
    VARIANT_BOOL f = 0;
    // The flag goes into a separate f, so this call cannot set the found that is checked for the
    // proxy.
    direct = engine->get_Found1(&f);  // the raw pointer, off its thread
    ComPtr<_Tessivar> proxy;
    if (SUCCEEDED(unmarshal_interface(marshaled, IID__Tessivar, proxy.put_void()))) {
      proxied_found = proxy->get_Found1(&found);
      proxied_move = proxy->MoveNext();
      Bstr t;
      proxied_text = proxy->get_TextField(t.put());
      text = t.utf8();
      // A failure comes back with its error information.
      BSTR value = alloc_bstr(u"x"), field = alloc_bstr(u"City");
      VARIANT_BOOL r = 0;
      failed_find = proxy->Find1(&value, &field, Variant().get(), &r);
      failure = to_utf8(error_description(failed_find));
      SysFreeString(value);
      SysFreeString(field);
    }
    // The proxy must be released before CoUninitialize ends this thread's apartment.
    proxy.reset();
    CoUninitialize();
    done = true;
  });
  // The owner thread serves the calls queued for it.
  apartment_run_until([&] { return done.load(); }, std::chrono::seconds(30));
  // Joining before serving the queue would deadlock, because the other thread's proxied calls wait
  // for this one to answer them.
  other.join();
  apartment_dispatch_pending();  // the proxy's last release, posted as the thread ended
  EXPECT_EQ(direct, RPC_E_WRONG_THREAD);
  EXPECT_EQ(proxied_found, S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(proxied_move, S_OK);
  EXPECT_EQ(proxied_text, S_OK);
  EXPECT_EQ(text, "r5");
  EXPECT_TRUE(FAILED(failed_find));
  EXPECT_FALSE(failure.empty());
  EXPECT_NE(failure, to_utf8(hresult_text(failed_find))) << "the recordset's own description";
}

}  // namespace
}  // namespace tsv::engine::testing
