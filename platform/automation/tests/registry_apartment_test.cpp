// Apartments: entering and leaving, the queue of posted calls, and what
// happens to calls when an apartment ends.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/apartment_call.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"

namespace tsv {
namespace {

// The zero timeout makes this a snapshot that never blocks. The event bits are checked as well as
// the count, because poll also returns 1 when a descriptor only has an error or hang-up to report.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Runs `body` on a new thread and waits for it.
template <class F>
void on_thread(F body) {
  // An apartment belongs to a thread, so a new thread gives each body a start with nothing
  // entered, whatever earlier tests did. Joining before returning is what lets bodies capture the
  // caller's locals by reference.
  std::thread t(body);
  t.join();
}

TEST(Apartment, CallsBeforeCoInitializeFailWithNotInitialized) {
  on_thread([] {
    EXPECT_EQ(current_apartment(), 0u);
    EXPECT_EQ(require_apartment(), CO_E_NOTINITIALIZED);
    EXPECT_NE(error_description(CO_E_NOTINITIALIZED).find(u"CoInitialize"), std::u16string::npos);
    // The pointer starts as a non-null dummy, so finding it null afterwards proves that the
    // failing call cleared it rather than left it alone.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoGetClassObject(GUID_NULL, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(apartment_wake_fd(), -1);
  });
}

TEST(Apartment, EntriesNestAndTheLastLeaveEndsIt) {
  on_thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    ApartmentId id = current_apartment();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // Zero asks for the multithreaded model, which a thread already in a single-threaded apartment
    // cannot have. The refusal adds no entry: the two successes above bring the count to 2, it
    // stays 2 here, and the two leaves below take it to 1 and then 0.
    EXPECT_EQ(CoInitializeEx(nullptr, 0), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_EQ(current_apartment(), id);
    EXPECT_EQ(require_apartment(), S_OK);
    CoUninitialize();
    EXPECT_EQ(current_apartment(), 0u);
    // An identity outlives its apartment as a plain value, so posting to a stale one has to fail
    // with a code rather than reach a queue that is gone.
    EXPECT_EQ(apartment_post(id, [] {}), RPC_E_DISCONNECTED);
    CoUninitialize();  // one too many does nothing

    // S_OK rather than S_FALSE shows that the surplus leave did not push the count below zero or
    // leave an entry behind.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_NE(current_apartment(), id) << "a new apartment has a new identity";
    CoUninitialize();
  });
}

TEST(Apartment, EachThreadHasItsOwn) {
  ApartmentId a = 0, b = 0;
  on_thread([&] {
    CoInitialize(nullptr);
    a = current_apartment();
    // The inner thread enters while the outer apartment is still open, so both identities are in
    // use at once and must differ.
    on_thread([&] {
      CoInitialize(nullptr);
      b = current_apartment();
      CoUninitialize();
    });
    CoUninitialize();
  });
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
}

TEST(ApartmentQueue, TheWakeDescriptorIsReadableExactlyWhileCallsAreQueued) {
  on_thread([] {
    CoInitialize(nullptr);
    int fd = apartment_wake_fd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd));
    int ran = 0;
    // The thread posts to its own apartment, the case where running the call directly would be
    // easiest. It must still wait for a dispatch.
    ASSERT_EQ(apartment_post(current_apartment(), [&] { ++ran; }), S_OK);
    ASSERT_EQ(apartment_post(current_apartment(), [&] { ++ran; }), S_OK);
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(ran, 0) << "posting never runs a call at once";
    // One dispatch serves both queued calls, and the descriptor goes quiet only once the queue is
    // empty.
    apartment_dispatch_pending();
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(readable(fd));
    CoUninitialize();
  });
}

TEST(ApartmentQueue, CallsFromSeveralThreadsAllRunOnTheOwnerInPostingOrder) {
  constexpr int kPosters = 4;
  constexpr int kCallsEach = 500;
  on_thread([] {
    CoInitialize(nullptr);
    const ApartmentId id = current_apartment();
    const std::thread::id owner = std::this_thread::get_id();
    // These lists and the total need no lock because only posted calls touch them and those run on
    // the owner. The wrong-thread counter is atomic because it matters precisely when a call runs
    // somewhere else.
    std::vector<std::vector<int>> seen(kPosters);
    std::atomic<int> wrong_thread{0};
    int total = 0;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kCallsEach; ++i) {
          // The poster number and index are captured by value, since the loop moves on before the
          // call runs. The rest is captured by reference and outlives the queue, which is fully
          // served before this body returns.
          HRESULT hr = apartment_post(id, [&, p, i] {
            if (std::this_thread::get_id() != owner) wrong_thread.fetch_add(1);
            seen[p].push_back(i);
            ++total;
          });
          EXPECT_EQ(hr, S_OK);
        }
      });
    }
    // The owner serves while the posters are still posting, so the queue is filled and drained at
    // the same time. It stops once 4 * 500 = 2000 calls have run.
    EXPECT_TRUE(apartment_run_until([&] { return total == kPosters * kCallsEach; }));
    // The last call can run before its poster has returned from posting, so the threads still need
    // joining here. It comes before the fatal assertions, because returning early with a joinable
    // thread would end the process.
    for (std::thread& t : posters) t.join();
    EXPECT_EQ(wrong_thread.load(), 0);
    for (int p = 0; p < kPosters; ++p) {
      ASSERT_EQ(seen[p].size(), std::size_t{kCallsEach});
      // Order is promised per poster only: each list must read 0 to 499, while calls of different
      // posters may interleave in any way.
      for (int i = 0; i < kCallsEach; ++i) ASSERT_EQ(seen[p][i], i) << "poster " << p;
    }
    CoUninitialize();
  });
}

TEST(ApartmentQueue, RunUntilStopsAfterTheCallThatMadeItDone) {
  on_thread([] {
    CoInitialize(nullptr);
    int ran = 0;
    bool done = false;
    apartment_post(current_apartment(), [&] { ++ran, done = true; });
    apartment_post(current_apartment(), [&] { ++ran; });
    // The condition is tested between calls, not after the queue is drained: the first call sets
    // the flag, so the loop returns with a count of 1.
    EXPECT_TRUE(apartment_run_until([&] { return done; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(readable(apartment_wake_fd())) << "the second call is still queued";
    apartment_dispatch_pending();
    EXPECT_EQ(ran, 2);
    // With an empty queue and a condition that never holds, the time limit ends the wait, and
    // false tells that apart from the condition being met.
    EXPECT_FALSE(apartment_run_until([] { return false; }, std::chrono::milliseconds(1)));
    CoUninitialize();
  });
}

TEST(ApartmentQueue, ACallMayServeTheQueueFromANestedLoop) {
  on_thread([] {
    CoInitialize(nullptr);
    const ApartmentId id = current_apartment();
    std::vector<int> order;
    apartment_post(id, [&] {
      order.push_back(1);
      bool inner_done = false;
      // This call joins the queue behind the one that pushes 2, which was posted before
      // dispatching began. The nested loop therefore runs 2, then 3, and returns, and the outer
      // call goes on to push 4. The flag lives in the outer call's frame, which the nested loop
      // keeps alive until the flag is set.
      apartment_post(id, [&] { order.push_back(3), inner_done = true; });
      apartment_run_until([&] { return inner_done; });  // a modal loop inside a call
      order.push_back(4);
    });
    apartment_post(id, [&] { order.push_back(2); });
    apartment_dispatch_pending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    CoUninitialize();
  });
}

TEST(ApartmentQueue, CallsLeftWhenTheApartmentEndsAreDroppedAndTheirWaitersTold) {
  // An object owned by a dropped call is released, not leaked.
  auto held = std::make_shared<int>(0);
  std::atomic<int> ran{0}, dropped{0};
  ApartmentId id = 0;
  on_thread([&] {
    CoInitialize(nullptr);
    id = current_apartment();
    // The lambda holds a second reference to the shared integer, so a count of 1 after the
    // apartment ends proves that the queued call itself was destroyed.
    apartment_post(id, [held, &ran] { ran.fetch_add(1); });
    // The third argument runs in place of the call if the apartment ends first, so just one of the
    // two happens.
    apartment_post(id, [&ran] { ran.fetch_add(1); }, [&dropped] { dropped.fetch_add(1); });
    CoUninitialize();
  });
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(dropped.load(), 1);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(apartment_post(id, [] {}), RPC_E_DISCONNECTED);
  EXPECT_EQ(apartment_post(id, [] {}, [] {}), RPC_E_DISCONNECTED);
}

TEST(ApartmentQueue, AThreadThatEndsWithoutLeavingEndsItsApartment) {
  ApartmentId id = 0;
  std::atomic<int> dropped{0};
  on_thread([&] {
    CoInitialize(nullptr);
    id = current_apartment();
    // The thread returns without leaving, so the drop handler runs during thread exit. It may use
    // the counter because that belongs to the test body, which is still waiting in the join.
    apartment_post(id, [] {}, [&] { dropped.fetch_add(1); });
  });
  EXPECT_EQ(dropped.load(), 1);
  EXPECT_EQ(apartment_post(id, [] {}), RPC_E_DISCONNECTED);
}

TEST(ApartmentCall, RunsOnTheOwnerAndReturnsItsResult) {
  std::atomic<ApartmentId> owner_id{0};
  std::atomic<bool> stop{false};
  std::thread::id owner_thread;
  std::thread owner([&] {
    CoInitialize(nullptr);
    owner_thread = std::this_thread::get_id();
    // The identity is stored last: a thread that sees it non-zero can also read the owner's thread
    // id, written just before, without a race.
    owner_id = current_apartment();
    apartment_run_until([&] { return stop.load(); });
    CoUninitialize();
  });
  while (owner_id.load() == 0) std::this_thread::yield();

  on_thread([&] {
    CoInitialize(nullptr);
    const ApartmentId caller = current_apartment();
    std::thread::id ran_on;
    // S_FALSE is a success code other than S_OK, so getting it back shows that the lambda's own
    // result travels to the caller.
    EXPECT_EQ(apartment_call(owner_id, [&] {
                ran_on = std::this_thread::get_id();
                return S_FALSE;
              }),
              S_FALSE);
    EXPECT_EQ(ran_on, owner_thread);

    // A call back into the waiting caller is served while it waits.
    bool called_back = false;
    // The caller waits on the owner while the owner waits on the caller. Unless a waiting
    // apartment kept serving its queue, both would block for good; here E_ABORT passes from the
    // inner call through the outer one.
    EXPECT_EQ(apartment_call(owner_id,
                             [&] {
                               return apartment_call(caller, [&] {
                                 called_back = true;
                                 return E_ABORT;
                               });
                             }),
              E_ABORT);
    EXPECT_TRUE(called_back);
    CoUninitialize();
  });

  // A caller outside any apartment may wait too.
  EXPECT_EQ(apartment_call(owner_id, [] { return S_OK; }), S_OK);
  stop = true;
  // Setting the flag does not wake a loop that is waiting on an empty queue. The empty call does,
  // and the condition is then tested again.
  apartment_post(owner_id, [] {});
  owner.join();
  EXPECT_EQ(apartment_call(owner_id, [] { return S_OK; }), RPC_E_DISCONNECTED);
}

TEST(ApartmentCall, AWaiterLearnsThatTheApartmentEndedFirst) {
  std::atomic<ApartmentId> owner_id{0};
  std::atomic<bool> posted{false};
  std::thread owner([&] {
    CoInitialize(nullptr);
    owner_id = current_apartment();
    while (!posted.load()) std::this_thread::yield();
    // Wait until the call is queued, then leave without serving it.
    pollfd p{apartment_wake_fd(), POLLIN, 0};
    ::poll(&p, 1, -1);
    CoUninitialize();
  });
  while (owner_id.load() == 0) std::this_thread::yield();
  // The flag is raised before the call because the call blocks until it is answered. It only says
  // that a call is coming, so the owner still polls its descriptor until one is really queued.
  posted = true;
  bool ran = false;
  EXPECT_EQ(apartment_call(owner_id, [&] {
              ran = true;
              return S_OK;
            }),
            RPC_E_DISCONNECTED);
  EXPECT_FALSE(ran);
  owner.join();
}

}  // namespace
}  // namespace tsv
