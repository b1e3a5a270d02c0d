// Starting Qt and marshaling work onto its GUI thread.
#include "gui_thread.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMetaObject>
#include <QPixmapCache>
#include <QThread>
#include <atomic>
#include <chrono>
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

}  // namespace

Status check_display() {
  if (env("QT_QPA_PLATFORM")) return tsv::Status();
  if (const char* display = env("DISPLAY")) {
    // Ask libxcb directly; it is what Qt's own X11 platform uses.
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return tsv::Status();  // let Qt pick another platform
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
      return tsv::failure(std::string("cannot open the Qt user interface: the X display \"") +
                           display + "\" cannot be reached");
    }
    return tsv::Status();
  }
  if (env("WAYLAND_DISPLAY")) return tsv::Status();
  return tsv::failure(
      "cannot open the Qt user interface: no display (DISPLAY and WAYLAND_DISPLAY are unset)");
}

namespace {

// At exit the backend's own GUI thread is parked, not stopped: a posted call
// that blocks for good, so the thread touches nothing of Qt while the
// process tears Qt's global state down (some of it made lazily, and so torn
// down before this handler runs). The process ends with the thread parked.
std::atomic<bool> parked{false};

void park_own_gui() {
  if (!own_gui_thread || parked.exchange(true)) return;
  if (own_gui_thread->get_id() == std::this_thread::get_id()) return;  // exit() from the GUI thread
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Never destroyed: the parked thread waits on them while exit runs.
  struct Park {
    std::mutex lock;
    std::condition_variable signal;
    bool arrived = false;
  };
  static Park* park = new Park;
  QMetaObject::invokeMethod(
      app,
      [] {
        // The pixmap cache is a QObject of this thread with a flush timer,
        // and a global that the exit handlers destroy on the exiting
        // thread; emptied here, its timer stops on its own thread.
        QPixmapCache::clear();
        std::unique_lock<std::mutex> hold(park->lock);
        park->arrived = true;
        park->signal.notify_all();
        park->signal.wait(hold, [] { return false; });
      },
      Qt::QueuedConnection);
  // A GUI thread stuck elsewhere (a host's handler that never returns) must
  // not hold up the exit for ever.
  std::unique_lock<std::mutex> hold(park->lock);
  park->signal.wait_for(hold, std::chrono::seconds(2), [] { return park->arrived; });
}

}  // namespace

Status start_gui() {
  std::lock_guard<std::mutex> hold(start_lock);
  if (QCoreApplication::instance()) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return tsv::failure(
          "cannot open the Qt user interface: the host runs a Qt application without widgets");
    }
    return tsv::Status();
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
    // Never destroyed: the thread is parked at exit (see park_own_gui).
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
  keep_exit_order();
  return tsv::Status();
}

void keep_exit_order() {
  // Handlers run last registered first: registering again after work that
  // may have made new Qt state parks the thread before that state goes.
  if (own_gui_thread && !parked.load()) std::atexit(park_own_gui);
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
