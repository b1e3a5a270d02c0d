// One modal show of a form, as both threads involved see it.
//
// The form belongs to its own thread; its window lives on the GUI thread.
// When the two differ, the GUI thread reads the form only under the owner's
// form lock and hands the user's input to the owner as tasks, so dialog
// handlers always run on the form's own thread. When they are the same
// thread, both are plain calls.
#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "caller_thread.h"
#include "tessivar/forms/backend.h"

class QEventLoop;

namespace tsv::forms::qt {

class FormWindow;

class FormSession : public std::enable_shared_from_this<FormSession> {
 public:
  // `owner` is the inbox of the form's thread, or null when the form's thread
  // is the GUI thread.
  FormSession(Form& form, std::shared_ptr<CallerInbox> owner)
      : form_(form), owner_(std::move(owner)) {}

  Form& form() const { return form_; }
  bool cross_thread() const { return owner_ != nullptr; }

  // GUI thread: hold while reading the form. Empty on the form's own thread.
  std::unique_lock<std::mutex> read_lock() const {
    return owner_ ? std::unique_lock<std::mutex>(owner_->form_lock())
                  : std::unique_lock<std::mutex>();
  }

  // GUI thread: runs `input` with the form's InputSink on the form's thread,
  // now when that is this thread, otherwise as a task there. Nothing runs
  // once the show has ended.
  void deliver(std::function<void(InputSink&)> input);

  // Form's thread: the show is over; queued input is dropped from now on.
  void end_on_owner() { owner_alive_ = false; }

  // Set (on the form's thread) when the runtime reports the unload.
  std::atomic<bool> unloaded{false};
  // GUI thread: the window, while there is one.
  QPointer<FormWindow> window;
  // GUI thread: the nested loop when the form's thread is the GUI thread.
  QEventLoop* loop = nullptr;

 private:
  Form& form_;
  std::shared_ptr<CallerInbox> owner_;
  bool owner_alive_ = true;  // touched on the form's thread only
};

}  // namespace tsv::forms::qt
