// Window-manager hints on X11, set with xcb on the window Qt created.
#include "window_hints.h"

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if TSV_QT_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace tsv::forms::qt {

#if TSV_QT_HAS_XCB
namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  const auto length = static_cast<std::uint16_t>(std::strlen(name));
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The Motif hints as window managers read them: flags, functions,
// decorations, input mode, status.
constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
constexpr std::uint32_t kMwmFuncMove = 1u << 2;
constexpr std::uint32_t kMwmFuncClose = 1u << 5;
constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
constexpr std::uint32_t kMwmDecorTitle = 1u << 3;
constexpr std::uint32_t kMwmDecorMenu = 1u << 4;

}  // namespace
#endif

void apply_dialog_hints(QWidget& window, DialogHints hints) {
#if TSV_QT_HAS_XCB
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());  // creates the native window
  std::vector<xcb_atom_t> states;
  if (!hints.show_in_taskbar) {
    states.push_back(intern(c, "_NET_WM_STATE_SKIP_TASKBAR"));
    states.push_back(intern(c, "_NET_WM_STATE_SKIP_PAGER"));
  }
  // Modal for the user even when Qt only blocks the form's own thread.
  states.push_back(intern(c, "_NET_WM_STATE_MODAL"));
  xcb_change_property(c, XCB_PROP_MODE_APPEND, id, intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
  if (hints.fixed) {
    // Qt offers resizing whenever a window has a title bar; a fixed dialog
    // moves and closes only.
    const xcb_atom_t motif = intern(c, "_MOTIF_WM_HINTS");
    const std::array<std::uint32_t, 5> mwm = {kMwmHintsFunctions | kMwmHintsDecorations,
                                              kMwmFuncMove | kMwmFuncClose,
                                              kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, mwm.size(), mwm.data());
  }
  xcb_flush(c);
#else
  (void)window;
  (void)hints;
#endif
}

}  // namespace tsv::forms::qt
