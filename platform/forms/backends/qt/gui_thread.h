// The Qt GUI thread of this process, and how other threads reach it.
//
// When the host already runs a QApplication, its thread is the GUI thread.
// Otherwise the backend starts Qt on a thread of its own, which then serves
// every window of the process; at exit it is parked (it does nothing more)
// before Qt's global state is torn down.
// All members may be called from any thread.
#pragma once

#include <functional>

#include "tessivar/forms/status.h"

namespace tsv::forms::qt {

// Makes sure Qt is running; fails (without ending the process, as Qt itself
// would) when there is no display to connect to.
Status start_gui();

// Qt ends the process when it cannot open its platform, so this checks first
// that there is something to open: an X display that answers, a Wayland
// display, or an explicit QT_QPA_PLATFORM (trusted as it stands).
Status check_display();

// Call after work on the backend's own GUI thread (a show, a message box):
// keeps that thread parked at exit before anything Qt made meanwhile is torn
// down. Does nothing when the host runs Qt.
void keep_exit_order();

// True on the GUI thread. REQUIRES: start_gui() succeeded.
bool on_gui_thread();

// Runs `task` on the GUI thread later; returns at once.
void post_to_gui(std::function<void()> task);

// Runs `task` on the GUI thread and returns when it has run. From another
// thread the caller keeps serving its inbox and apartment meanwhile.
void call_on_gui(const std::function<void()>& task);

}  // namespace tsv::forms::qt
