// Starting Qt and marshaling work onto its GUI thread.
#include "gui_thread.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "caller_thread.h"

namespace tsv::forms::qt {

namespace {

std::mutex start_lock;
std::thread* own_gui_thread = nullptr;  // set when the backend started Qt itself

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Qt ends the process when it cannot open its platform, so check first that
// there is something to open. An explicit platform choice is trusted.
Status check_display() {
  if (env("QT_QPA_PLATFORM")) return Status::ok();
  if (const char* display = env("DISPLAY")) {
    // Ask libxcb directly; it is what Qt's own X11 platform uses.
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return Status::ok();  // let Qt pick another platform
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool reachable = true;
    if (connect && has_error && disconnect) {
      void* connection = connect(display, nullptr);
      reachable = connection && has_error(connection) == 0;
      if (connection) disconnect(connection);
    }
    dlclose(xcb);
    if (!reachable) {
      return Status::error(std::string("cannot open the Qt user interface: the X display \"") +
                           display + "\" cannot be reached");
    }
    return Status::ok();
  }
  if (env("WAYLAND_DISPLAY")) return Status::ok();
  return Status::error(
      "cannot open the Qt user interface: no display (DISPLAY and WAYLAND_DISPLAY are unset)");
}

void stop_own_gui() {
  std::thread* thread = own_gui_thread;
  if (!thread) return;
  if (thread->get_id() == std::this_thread::get_id()) return;  // exit() from the GUI thread itself
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
  thread->join();
  delete thread;
  own_gui_thread = nullptr;
}

}  // namespace

Status start_gui() {
  std::lock_guard<std::mutex> hold(start_lock);
  if (QCoreApplication::instance()) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return Status::error(
          "cannot open the Qt user interface: the host runs a Qt application without widgets");
    }
    return Status::ok();
  }
  if (Status display = check_display(); !display) return display;

  // Static: the new thread still touches them after this one may have left.
  static std::mutex ready_lock;
  static std::condition_variable ready;
  static bool started = false;
  own_gui_thread = new std::thread([] {
    static int argc = 1;
    static char name[] = "tessivar";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit the loop only stops. Qt builds some of its
    // global state lazily (input devices on the first click), and that is
    // torn down before this thread could take the application down in order.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    QApplication::setQuitOnLastWindowClosed(false);
    {
      std::lock_guard<std::mutex> hold_ready(ready_lock);
      started = true;
      ready.notify_all();
    }
    QApplication::exec();
  });
  std::unique_lock<std::mutex> wait(ready_lock);
  ready.wait(wait, [] { return started; });
  std::atexit(stop_own_gui);
  return Status::ok();
}

bool on_gui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void post_to_gui(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                            Qt::QueuedConnection);
}

void call_on_gui(const std::function<void()>& task) {
  if (on_gui_thread()) {
    task();
    return;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto inbox = CallerThread::current().inbox();
  post_to_gui([&task, done, inbox] {
    task();
    done->store(true);
    inbox->post([] {});  // wake the caller
  });
  CallerThread::current().wait_until([&] { return done->load(); });
}

}  // namespace tsv::forms::qt
