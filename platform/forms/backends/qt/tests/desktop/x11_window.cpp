// tsv-x11-window TITLE hints|close
//
// What a window manager sees of the top-level window on screen titled TITLE on the X
// display of $DISPLAY, for the desktop test: "hints" prints its window types,
// its _NET_WM_STATE atoms, its Motif functions and decorations and whether
// its size hints fix its size; "close" asks it to close as a window manager's
// close box does (WM_DELETE_WINDOW). Exit status 1 when there is no such
// window, 2 on a usage error.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Freed {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freed>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t a) {
  Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
  if (!r) return "?";
  return std::string(xcb_get_atom_name_name(r.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
  return Reply<xcb_get_property_reply_t>(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr));
}

std::string title_of(xcb_connection_t* c, xcb_window_t w) {
  auto r = property(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
  if (!r || xcb_get_property_value_length(r.get()) == 0) r = property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  if (!r) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The first window on screen (mapped and viewable) with that title: a window
// manager offers its close box only on such a window.
xcb_window_t find(xcb_connection_t* c, xcb_window_t w, const std::string& title) {
  if (title_of(c, w) == title && viewable(c, w)) return w;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (xcb_window_t found = find(c, children[i], title)) return found;
  }
  return XCB_WINDOW_NONE;
}

std::vector<uint32_t> words(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 32) return {};
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r));
  return std::vector<uint32_t>(data, data + xcb_get_property_value_length(r) / 4);
}

void print_atoms(xcb_connection_t* c, const char* label, const std::vector<uint32_t>& atoms) {
  std::printf("%s:", label);
  for (uint32_t a : atoms) std::printf(" %s", atom_name(c, a).c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "hints") != 0 && std::strcmp(argv[2], "close") != 0)) {
    std::fprintf(stderr, "usage: tsv-x11-window TITLE hints|close\n");
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "tsv-x11-window: cannot open the display\n");
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = find(c, screen->root, argv[1]);
  if (!w) {
    std::fprintf(stderr, "tsv-x11-window: no window titled \"%s\"\n", argv[1]);
    return 1;
  }
  if (std::strcmp(argv[2], "close") == 0) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A round trip: the server has handled the request before we go.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  } else {
    print_atoms(c, "type", words(property(c, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM).get()));
    print_atoms(c, "state", words(property(c, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM).get()));
    const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
    const std::vector<uint32_t> mwm = words(property(c, w, motif, motif).get());
    std::printf("motif: flags 0x%x functions 0x%x decorations 0x%x\n", mwm.size() > 0 ? mwm[0] : 0,
                mwm.size() > 1 ? mwm[1] : 0, mwm.size() > 2 ? mwm[2] : 0);
    // WM_SIZE_HINTS: flags, x, y, width, height, min w/h (5, 6), max w/h (7, 8).
    const std::vector<uint32_t> size = words(property(c, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS).get());
    const bool fixed = size.size() >= 9 && (size[0] & 0x30) == 0x30 && size[5] == size[7] && size[6] == size[8];
    std::printf("fixed size: %s\n", fixed ? "yes" : "no");
  }
  xcb_disconnect(c);
  return 0;
}
