// The Qt 6 Widgets backend of the forms runtime: the plugin's entry point
// and the modal show, message box and fill progress on the GUI thread.
//
// A form shown from the GUI thread itself runs a nested QEventLoop there. A
// form shown from any other thread gets its window on the GUI thread while
// its own thread waits in CallerThread::wait_until, running the user's input
// and its apartment's queued calls; the form stays that thread's object.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <map>
#include <memory>
#include <mutex>

#include "caller_thread.h"
#include "fill_progress.h"
#include "form_session.h"
#include "form_window.h"
#include "gui_thread.h"
#include "message_box.h"
#include "tessivar/forms/backend.h"
#include "tessivar/forms/modal_loop.h"

namespace tsv::forms::qt {

namespace {

QString to_qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Serves calls queued for the GUI thread's apartment from Qt's own event
// loop while a modal show or message box runs there (nested ones share the
// outermost watch). Made afresh for each outermost show, so that a thread
// that left its apartment and entered a new one is watched on the new one.
class PendingCallsWatch {
 public:
  PendingCallsWatch() {
    if (depth_++ > 0) return;
    const int fd = pending_calls_fd();
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [] { serve_pending_calls(); });
  }
  ~PendingCallsWatch() {
    if (--depth_ > 0) return;
    delete notifier_;
    notifier_ = nullptr;
  }
  PendingCallsWatch(const PendingCallsWatch&) = delete;
  PendingCallsWatch& operator=(const PendingCallsWatch&) = delete;

 private:
  static thread_local int depth_;
  static thread_local QSocketNotifier* notifier_;
};
thread_local int PendingCallsWatch::depth_ = 0;
thread_local QSocketNotifier* PendingCallsWatch::notifier_ = nullptr;

// The fill indication of one form, shared by the filling thread and the GUI.
struct FillState {
  QPointer<FillProgress> window;  // GUI thread
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  bool cancel_reported = false;  // filling thread
};

class QtBackend final : public tsv_forms_backend {
 public:
  std::uint32_t interface_version() const noexcept override {
    return TSV_FORMS_BACKEND_INTERFACE_VERSION;
  }
  const char* name() const noexcept override { return "qt"; }

  Status run_modal(Form& form) override {
    if (form.kind() != FormKind::dialog && form.kind() != FormKind::property_sheet) {
      return tsv::failure("the Qt user interface cannot show form " + form.name() +
                           ": unknown form kind");
    }
    if (Status started = start_gui(); !started) return started;
    return on_gui_thread() ? run_here(form) : run_from_thread(form);
  }

  void form_changed(Form& form, Change what, Control* control) override {
    std::shared_ptr<FormSession> session = session_of(form);
    if (!session) return;
    if (what == Change::unloaded) {
      session->unloaded.store(true);
      if (session->loop) session->loop->quit();
      return;
    }
    if (!session->cross_thread()) {
      if (session->window) session->window->apply(what, control);
      return;
    }
    post_to_gui([session, what, control] {
      if (session->window) session->window->apply(what, control);
    });
  }

  void fill_progress(Form& form, std::int32_t rows_so_far) override {
    if (!start_gui()) return;
    std::shared_ptr<FillState> state;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto& slot = fills_[&form];
      if (!slot) slot = std::make_shared<FillState>();
      state = slot;
    }
    report_cancel(form, *state);
    const QString caption = to_qstring(form.caption());
    if (on_gui_thread()) {
      // The GUI thread is busy filling and hears the user only here. The
      // window is modal, so of the user's input only what goes to it (its
      // Cancel) is let in; a click may land while the events run, so the
      // request is looked for again after them.
      update_fill(*state, caption, rows_so_far, true, true);
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      report_cancel(form, *state);
    } else {
      post_to_gui([state, caption, rows_so_far] {
        update_fill(*state, caption, rows_so_far, true, false);
      });
    }
  }

  void fill_finished(Form& form) override { end_fill(form); }

  MessageBoxAnswer message_box(const MessageBoxRequest& request) override {
    if (!start_gui()) return MessageBoxAnswer::not_shown;
    if (on_gui_thread()) {
      PendingCallsWatch watch;
      std::unique_ptr<QMessageBox> box(make_message_box(request, true));
      box->exec();
      return answer_of(*box);
    }
    // Shown without blocking the GUI thread, so other threads' windows stay
    // live; this thread waits for the answer.
    struct Outcome {
      std::atomic<bool> done{false};
      MessageBoxAnswer answer = MessageBoxAnswer::ok;
      QPointer<QMessageBox> box;  // GUI thread
    };
    auto outcome = std::make_shared<Outcome>();
    auto inbox = CallerThread::current().inbox();
    call_on_gui([&request, outcome, inbox] {
      QMessageBox* box = make_message_box(request, false);
      outcome->box = box;
      QObject::connect(box, &QMessageBox::finished, box, [box, outcome, inbox] {
        outcome->answer = answer_of(*box);
        outcome->done.store(true);
        inbox->post([] {});
      });
      box->show();
    });
    CallerThread::current().wait_until([&] { return outcome->done.load(); });
    call_on_gui([&outcome] { delete outcome->box.data(); });
    keep_exit_order();
    return outcome->answer;
  }

  void form_destroyed(Form& form) noexcept override {
    end_fill(form);
    std::lock_guard<std::mutex> hold(lock_);
    sessions_.erase(&form);
  }

 private:
  static void update_fill(FillState& state, const QString& caption, std::int32_t rows,
                          bool cancellable, bool modal) {
    if (!state.window) {
      state.window = new FillProgress(caption, cancellable ? state.cancel : nullptr, modal);
      state.window->show();
    }
    state.window->set_rows(rows);
  }

  // Filling thread: hands a Cancel on to the runtime, once per fill.
  static void report_cancel(Form& form, FillState& state) {
    if (state.cancel->load() && !state.cancel_reported) {
      state.cancel_reported = true;
      form.input().request_fill_cancel();
    }
  }

  void end_fill(Form& form) {
    std::shared_ptr<FillState> state;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = fills_.find(&form);
      if (found == fills_.end()) return;
      state = found->second;
      fills_.erase(found);
    }
    if (!QCoreApplication::instance()) return;
    auto close = [state] { delete state->window.data(); };
    if (on_gui_thread()) {
      close();
    } else {
      post_to_gui(close);
    }
  }

  // GUI thread. Deleted now rather than later, so that nothing of the show is
  // left for the GUI thread to do once the show has returned.
  static void close_window(FormSession& session) {
    if (!session.window) return;
    session.window->release();
    delete session.window.data();
  }

  std::shared_ptr<FormSession> session_of(Form& form) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sessions_.find(&form);
    return found == sessions_.end() ? nullptr : found->second;
  }

  std::shared_ptr<FormSession> begin(Form& form, std::shared_ptr<CallerInbox> owner) {
    auto session = std::make_shared<FormSession>(form, std::move(owner));
    std::lock_guard<std::mutex> hold(lock_);
    sessions_[&form] = session;
    return session;
  }

  void finish(Form& form, FormSession& session) {
    session.end_on_owner();
    std::lock_guard<std::mutex> hold(lock_);
    sessions_.erase(&form);
  }

  // The form's thread is the GUI thread: a nested event loop.
  Status run_here(Form& form) {
    PendingCallsWatch watch;
    auto session = begin(form, nullptr);
    session->window = new FormWindow(session);
    session->window->open();
    if (!session->unloaded.load()) {
      QEventLoop loop;
      session->loop = &loop;
      loop.exec();
      session->loop = nullptr;
    }
    close_window(*session);
    finish(form, *session);
    return tsv::Status();
  }

  // The form's thread is another: the window lives on the GUI thread, and
  // this thread runs the input it is sent until the form is unloaded.
  Status run_from_thread(Form& form) {
    CallerThread& self = CallerThread::current();
    // Sort the rows here, where they belong, not on the GUI thread.
    for (const auto& control : form.controls()) {
      if (control->kind() == ControlKind::listbox) {
        (void)static_cast<ListBox&>(*control).row_count();
      }
    }
    auto session = begin(form, self.inbox());
    call_on_gui([&session] {
      session->window = new FormWindow(session);
      session->window->open();
    });
    self.wait_until([&session] { return session->unloaded.load(); });
    // Take the window down before returning: after this the GUI thread no
    // longer reads the form, and its owner may destroy it.
    call_on_gui([&session] { close_window(*session); });
    finish(form, *session);
    keep_exit_order();
    return tsv::Status();
  }

  std::mutex lock_;
  std::map<const Form*, std::shared_ptr<FormSession>> sessions_;
  std::map<const Form*, std::shared_ptr<FillState>> fills_;
};

}  // namespace

}  // namespace tsv::forms::qt

extern "C" __attribute__((visibility("default"))) tsv_forms_backend* tessivar_forms_backend_v1() {
  // Never destroyed: the runtime keeps backends for the life of the process,
  // and Qt may already be gone when static objects are torn down.
  static auto* backend = new tsv::forms::qt::QtBackend;
  return backend;
}
