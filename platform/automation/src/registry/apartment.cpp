// Apartments: the per-thread entry count and the queue of calls posted to
// each apartment by other threads.
//
// Each apartment owns a queue guarded by its own mutex and an eventfd that is
// readable exactly while the queue holds something (both change under that
// mutex). A process-wide table maps identifiers to live apartments.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/apartment_call.h"
#include "tessivar/automation/error.h"

namespace tsv {

namespace {

struct Task {
  std::function<void()> run;
  std::function<void()> dropped;
};

struct Apartment {
  explicit Apartment(ApartmentId id) : id(id), wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // REQUIRES: mutex held.
  void signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }
  void clear_signal() {
    std::uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(wake_fd, &value, sizeof value);
  }

  const ApartmentId id;
  const int wake_fd;
  std::mutex mutex;
  std::deque<Task> queue;
  bool ended = false;
};

// Live apartments by identifier. Never destroyed, so that threads ending
// during process exit still find it.
struct Table {
  std::mutex mutex;
  std::unordered_map<ApartmentId, std::shared_ptr<Apartment>> apartments;
  ApartmentId next_id = 1;
};
Table& table() {
  static Table* t = new Table;
  return *t;
}

void end_apartment(std::shared_ptr<Apartment> apartment) {
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.apartments.erase(apartment->id);
  }
  std::deque<Task> left;
  {
    std::lock_guard lock(apartment->mutex);
    apartment->ended = true;
    left.swap(apartment->queue);
    apartment->clear_signal();
  }
  // Outside the lock: a dropped call may post elsewhere or wake a waiter.
  for (Task& task : left) {
    if (task.dropped) task.dropped();
  }
}

// The calling thread's apartment; ends it when the thread ends without
// leaving it.
struct ThreadApartment {
  int entries = 0;
  std::shared_ptr<Apartment> apartment;

  ~ThreadApartment() {
    if (apartment) end_apartment(std::move(apartment));
  }
};
thread_local ThreadApartment t_apartment;

// Runs the first queued call, if any; returns whether one ran.
bool dispatch_one(Apartment& apartment) {
  Task task;
  {
    std::lock_guard lock(apartment.mutex);
    if (apartment.queue.empty()) return false;
    task = std::move(apartment.queue.front());
    apartment.queue.pop_front();
    if (apartment.queue.empty()) apartment.clear_signal();
  }
  task.run();
  return true;
}

HRESULT post_task(ApartmentId id, Task task) {
  std::shared_ptr<Apartment> apartment;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.apartments.find(id);
    if (it != t.apartments.end()) apartment = it->second;
  }
  if (!apartment) return RPC_E_DISCONNECTED;
  std::lock_guard lock(apartment->mutex);
  if (apartment->ended) return RPC_E_DISCONNECTED;
  if (apartment->queue.empty()) apartment->signal();
  apartment->queue.push_back(std::move(task));
  return S_OK;
}

}  // namespace

ApartmentId current_apartment() { return t_apartment.apartment ? t_apartment.apartment->id : 0; }

HRESULT require_apartment() {
  if (t_apartment.apartment) return S_OK;
  return set_error(CO_E_NOTINITIALIZED,
                   u"This thread has not entered an apartment: call CoInitialize on it before creating or "
                   u"calling objects");
}

HRESULT apartment_post(ApartmentId id, std::function<void()> task) {
  if (!task) return E_INVALIDARG;
  return post_task(id, Task{std::move(task), nullptr});
}

HRESULT apartment_post(ApartmentId id, std::function<void()> task, std::function<void()> dropped) {
  if (!task) return E_INVALIDARG;
  return post_task(id, Task{std::move(task), std::move(dropped)});
}

int apartment_wake_fd() { return t_apartment.apartment ? t_apartment.apartment->wake_fd : -1; }

void apartment_dispatch_pending() {
  // Holds its own reference: a call may end this apartment.
  std::shared_ptr<Apartment> apartment = t_apartment.apartment;
  if (!apartment) return;
  while (dispatch_one(*apartment)) {
  }
}

bool apartment_run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  std::shared_ptr<Apartment> apartment = t_apartment.apartment;
  if (done()) return true;
  if (!apartment) return false;
  // A timeout beyond a century is no timeout.
  bool forever = timeout > std::chrono::hours(24 * 365 * 100);
  Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  while (true) {
    while (dispatch_one(*apartment)) {
      if (done()) return true;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) return done();
    // Wait for a queued call; look at done() again now and then in case it
    // was made true by another thread without posting anything here.
    auto slice = std::chrono::milliseconds(100);
    if (!forever) slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    pollfd p{apartment->wake_fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(slice.count()));
    if (done()) return true;
  }
}

HRESULT apartment_call(ApartmentId id, std::function<HRESULT()> call) {
  if (!call) return E_INVALIDARG;
  if (id != 0 && id == current_apartment()) return call();

  // Completion is signalled on an eventfd so the wait can watch it together
  // with the caller's own queue.
  struct Completion {
    Completion() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Completion() {
      if (fd >= 0) ::close(fd);
    }
    void finish(HRESULT hr) {
      result = hr;
      done.store(true, std::memory_order_release);
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
    int fd;
    HRESULT result = E_UNEXPECTED;
    std::atomic<bool> done{false};
  };
  auto completion = std::make_shared<Completion>();
  if (completion->fd < 0) return E_OUTOFMEMORY;
  HRESULT posted = apartment_post(
      id, [completion, call = std::move(call)] { completion->finish(call()); },
      [completion] { completion->finish(RPC_E_DISCONNECTED); });
  if (FAILED(posted)) return posted;

  std::shared_ptr<Apartment> own = t_apartment.apartment;
  while (!completion->done.load(std::memory_order_acquire)) {
    if (own) {
      while (dispatch_one(*own)) {
      }
      if (completion->done.load(std::memory_order_acquire)) break;
    }
    pollfd p[2] = {{completion->fd, POLLIN, 0}, {own ? own->wake_fd : -1, POLLIN, 0}};
    if (::poll(p, own ? 2 : 1, -1) < 0 && errno != EINTR) return E_UNEXPECTED;
  }
  return completion->result;
}

}  // namespace tsv

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, DWORD flags) {
  using namespace tsv;
  if (!(flags & COINIT_APARTMENTTHREADED)) {
    if (t_apartment.apartment) return RPC_E_CHANGED_MODE;
    return set_error(E_INVALIDARG, u"Only apartment-threaded apartments exist: pass COINIT_APARTMENTTHREADED");
  }
  if (t_apartment.entries++ > 0) return S_FALSE;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto apartment = std::make_shared<Apartment>(t.next_id++);
  if (apartment->wake_fd < 0) {
    t_apartment.entries = 0;
    return E_OUTOFMEMORY;
  }
  t.apartments.emplace(apartment->id, apartment);
  t_apartment.apartment = std::move(apartment);
  return S_OK;
}

void CoUninitialize() {
  using namespace tsv;
  if (t_apartment.entries == 0) return;
  if (--t_apartment.entries > 0) return;
  if (auto apartment = std::move(t_apartment.apartment)) end_apartment(std::move(apartment));
}
