// Inbox and wait loop of a thread that shows forms through the GUI thread.
#include "caller_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tessivar/forms/modal_loop.h"

namespace tsv::forms::qt {

CallerInbox::CallerInbox() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CallerInbox::~CallerInbox() {
  if (fd_ >= 0) close(fd_);
}

void CallerInbox::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    queue_.push_back(std::move(task));
  }
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
}

bool CallerInbox::run_pending() {
  std::uint64_t count;
  [[maybe_unused]] auto n = read(fd_, &count, sizeof count);
  bool ran = false;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> hold(queue_lock_);
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ran = true;
  }
  return ran;
}

CallerThread& CallerThread::current() {
  thread_local CallerThread self;
  return self;
}

CallerThread::CallerThread() : inbox_(std::make_shared<CallerInbox>()) {}

void CallerThread::wait_until(const std::function<bool()>& done) {
  // An outer wait runs us from one of its tasks and holds the form lock;
  // give it up while we sleep so the GUI thread can read the forms.
  std::mutex& lock = inbox_->form_lock();
  const bool nested = depth_ > 0;
  if (nested) lock.unlock();

  while (!done()) {
    // poll() skips the second entry when the thread has no apartment (-1).
    pollfd fds[2] = {{inbox_->fd_, POLLIN, 0}, {pending_calls_fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    std::lock_guard<std::mutex> hold(lock);
    struct Depth {
      int& depth;
      explicit Depth(int& d) : depth(d) { ++depth; }
      ~Depth() { --depth; }
    } in_task(depth_);
    if (fds[0].revents & POLLIN) inbox_->run_pending();
    if (fds[1].revents & POLLIN) serve_pending_calls();
  }

  if (nested) lock.lock();
}

}  // namespace tsv::forms::qt
