// The thread that called into the backend, as seen from the GUI thread.
//
// Qt shows windows only on its GUI thread, but a form belongs to the thread
// that uses it. When that is another thread, the GUI thread hands the user's
// input back to it as tasks in the thread's inbox, and the thread runs them
// (and its apartment's queued calls) while it waits for its dialog to close.
//
// While such a thread waits it runs form code only with its form lock held;
// the GUI thread takes the same lock when it reads the thread's forms (list
// rows), so neither sees the other's half-made changes.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tsv::forms::qt {

class CallerInbox {
 public:
  CallerInbox();
  ~CallerInbox();
  CallerInbox(const CallerInbox&) = delete;
  CallerInbox& operator=(const CallerInbox&) = delete;

  // Queues `task` for the owning thread; any thread. Tasks queued after the
  // owner has gone are dropped.
  void post(std::function<void()> task);

  // The lock held while the owning thread runs form code during a wait.
  std::mutex& form_lock() { return form_lock_; }

 private:
  friend class CallerThread;
  bool run_pending();
  int fd_ = -1;  // eventfd, readable while tasks are queued
  std::mutex queue_lock_;
  std::deque<std::function<void()>> queue_;
  std::mutex form_lock_;
};

class CallerThread {
 public:
  // The calling thread's own state, made on first use.
  static CallerThread& current();

  std::shared_ptr<CallerInbox> inbox() const { return inbox_; }

  // Runs tasks from the inbox, and calls queued for this thread's apartment,
  // until `done()` holds (checked after every batch). Nested waits (a dialog
  // shown from a handler of another) are allowed.
  void wait_until(const std::function<bool()>& done);

  // True while this thread runs a task inside wait_until.
  bool in_task() const { return depth_ > 0; }

 private:
  CallerThread();
  std::shared_ptr<CallerInbox> inbox_;
  int depth_ = 0;
};

}  // namespace tsv::forms::qt
