// What a window of the kit tells the window manager beyond Qt's own flags.
//
// A fixed modal dialog is kept out of the task bar and the pager, is marked
// modal, and offers neither minimise nor maximise nor resizing: on X11 the
// _NET_WM_STATE and _MOTIF_WM_HINTS properties are set on the window before
// it is first shown (Qt merges its own states into the former when it maps
// the window). Other window systems get Qt's flags only. GUI thread only.
#pragma once

class QWidget;

namespace tsv::forms::qt {

struct DialogHints {
  bool fixed = true;            // not resizable, no minimise or maximise
  bool show_in_taskbar = false;
};

// REQUIRES: `window` is a top-level widget that has not been shown yet.
void apply_dialog_hints(QWidget& window, DialogHints hints);

}  // namespace tsv::forms::qt
