// What every modal loop must do while it waits: serve the calls that other
// threads have queued for this thread's apartment, so that marshaled calls to
// objects of the form's thread are answered while a dialog is open.
//
// A loop watches pending_calls_fd() (readable while calls are queued; -1 when
// the thread has no apartment) alongside its own event sources and calls
// serve_pending_calls() when it becomes readable, or simply every time it
// wakes. Both are called on the form's thread.
#pragma once

namespace tsv::forms {

// An eventfd readable while calls are queued for this thread, or -1.
int pending_calls_fd();

// Runs every call queued for this thread; does nothing when there are none.
void serve_pending_calls();

}  // namespace tsv::forms
