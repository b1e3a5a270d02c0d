#!/usr/bin/env python3
"""The kit's Qt dialogs on a real X server, as a desktop and a screen reader
meet them.

The test starts an X server (Xvfb), a D-Bus session bus and the
accessibility bus of its own, registers the libraries in a registry of its
own, runs `tessivar search` on the sample database with the Qt user
interface, and then, for each dialog:

- reads the hints the window gives a window manager (tsv-x11-window);
- walks the accessible tree over AT-SPI (pyatspi) as a screen reader does;
- picks or closes as a user does (keys and clicks through AT-SPI's device
  events, the close box as a window manager sends it), and checks that the
  command lands where it should and writes nothing to standard error.

Every process it starts is stopped when it ends. Where the X server, the
D-Bus daemon, the accessibility bus or pyatspi is missing it prints why and
exits 77 (skipped).

usage: desktop_test.py TESSIVAR X11_WINDOW SAMPLE_DB LIBRARY...
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
WAIT = 20.0  # seconds; a bound against hangs, not a timing check

failures = []


def check(ok, what):
    print(("ok   - " if ok else "FAIL - ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def skip(why):
    print("skipped: " + why, flush=True)
    sys.exit(SKIPPED)


def find_bus_launcher():
    for path in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(path, os.X_OK):
            return path
    return shutil.which("at-spi-bus-launcher")


class Desktop:
    """An X server, a session bus and an accessibility bus, all our own."""

    def __init__(self, work):
        self.processes = []
        self.env = dict(os.environ)
        display = self._start_reading(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp"])
        self.env["DISPLAY"] = ":" + display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_reading(
            ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"])
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(XDG_RUNTIME_DIR=runtime, HOME=work, LC_ALL="C.UTF-8", TESSIVAR_UI="qt",
                        TESSIVAR_REGISTRY=os.path.join(work, "registry"),
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        for name in ("TESSIVAR_UI_SCRIPT", "TESSIVAR_UI_LOG", "WAYLAND_DISPLAY", "NO_AT_BRIDGE"):
            self.env.pop(name, None)
        # In a sanitizer build the programs run on a real X server, where
        # two things outside the kit stop them: xkbcommon's strndup of an X
        # atom's name reads past the name's end as strict string checks see
        # it, and LeakSanitizer's exit-time scan cannot stop the threads of
        # Qt's accessibility bridge (its tracer crashes). Both are left to
        # the other tests, which run on the offscreen platform.
        self.env["ASAN_OPTIONS"] = (self.env.get("ASAN_OPTIONS", "") +
                                    ":detect_leaks=0:strict_string_checks=0").lstrip(":")
        self.processes.append(subprocess.Popen([find_bus_launcher(), "--launch-immediately"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self._wait_for_name("org.a11y.Bus")
        # This process reads the tree through the same buses.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})

    def _wait_for_name(self, name):
        """Waits until `name` is owned on the session bus: a program started
        before the accessibility bus is up would run without it."""
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        deadline = time.time() + WAIT
        while time.time() < deadline:
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                  Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0]:
                bus.close_sync(None)
                return
            time.sleep(0.05)
        raise RuntimeError(name + " did not appear on the session bus")

    def _start_reading(self, command):
        """Starts `command`, which writes one line (its display, its address)
        to the descriptor named by {fd}, and returns that line."""
        read_end, write_end = os.pipe()
        command = [part.replace("{fd}", str(write_end)) for part in command]
        process = subprocess.Popen(command, pass_fds=[write_end], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        os.close(write_end)
        line = b""
        deadline = time.time() + WAIT
        while not line.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 256)
            if not chunk:
                break
            line += chunk
        os.close(read_end)
        if not line.strip():
            raise RuntimeError(command[0] + " did not start")
        return line.decode().strip()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Search:
    """One `tessivar search`, running until it has printed its record."""

    def __init__(self, desktop, command):
        self.process = subprocess.Popen(command, env=desktop.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)

    def finish(self):
        try:
            out, err = self.process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            return None, out, err
        return self.process.returncode, out, err

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def window_titled(pyatspi, title):
    """The accessible top-level window titled `title`, waited for."""
    deadline = time.time() + WAIT
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.name == title:
                    return window
        time.sleep(0.1)
    return None


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk(node, limit=40):
    """The node and its descendants, at most `limit` children of each."""
    yield node
    for i in range(min(node.childCount, limit)):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, limit)


INTERNAL_NAME = re.compile(r"^(List|Text|Label|Frame|Command|Page)\d+$|^(txt|lbl|cmd|fra)[A-Z_]")


def check_words(window, what):
    """Names are the user's words, never internal control names, and no
    control carries a description that is one."""
    bad_names = [n.name for n in walk(window) if INTERNAL_NAME.match(n.name or "")]
    check(not bad_names, what + ": no control is named by its internal name " + repr(bad_names))
    descriptions = [(n.getRoleName(), n.description) for n in walk(window) if n.description]
    check(not descriptions, what + ": no control has a description made of internal words " + repr(descriptions))


def window_hints(x11_window, env, title):
    result = subprocess.run([x11_window, title, "hints"], env=env, capture_output=True, text=True, timeout=WAIT)
    hints = {}
    for line in result.stdout.splitlines():
        key, _, value = line.partition(":")
        hints[key] = value.split()
    return hints


def check_fixed_modal_hints(x11_window, env, title):
    hints = window_hints(x11_window, env, title)
    state = hints.get("state", [])
    check("_NET_WM_WINDOW_TYPE_DIALOG" in hints.get("type", []), title + ": the window is a dialog to the window manager")
    check("_NET_WM_STATE_MODAL" in state, title + ": the window is modal")
    check("_NET_WM_STATE_SKIP_TASKBAR" in state, title + ": the window stays out of the task bar")
    motif = hints.get("motif", [])
    functions = int(motif[3], 16) if len(motif) > 3 else 0
    decorations = int(motif[5], 16) if len(motif) > 5 else 0
    check(functions & 0x1 == 0 and functions & (0x2 | 0x8 | 0x10) == 0,
          title + ": no resize, minimise or maximise among the window's functions (0x%x)" % functions)
    check(decorations & 0x1 == 0 and decorations & (0x4 | 0x20 | 0x40) == 0,
          title + ": no resize handle, minimise or maximise button (0x%x)" % decorations)
    check(hints.get("fixed size") == ["yes"], title + ": the window's size is fixed")


def check_quiet_end(search, what, expect_in_out=None, status=0, cause=False):
    """The command ends with `status` (1: it stands on no record; 2: the
    search ended in its error box), writes nothing to standard error but, with
    `cause`, the one line that names the error box's cause, and prints
    `expect_in_out`."""
    code, out, err = search.finish()
    check(code == status, what + ": the command ends with status %d (%r)" % (status, code))
    if cause:
        lines = err.splitlines()
        check(len(lines) == 1 and lines[0].startswith("tessivar: "),
              what + ": only the cause on standard error " + repr(err[-400:]))
    else:
        check(err == "", what + ": nothing on standard error " + repr(err[-400:]))
    if expect_in_out is not None:
        check(expect_in_out in out, what + ": lands on the record with " + expect_in_out + " " + repr(out[:120]))
    return out


def press(pyatspi, *keysyms):
    for keysym in keysyms:
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        time.sleep(0.05)


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    tessivar, x11_window, sample, libraries = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            skip(tool + " is not installed (Debian: xvfb, dbus-daemon)")
    if not find_bus_launcher():
        skip("the AT-SPI bus launcher is not installed (Debian: at-spi2-core)")
    try:
        import pyatspi  # noqa: F401 (imported again once the buses are up)
    except ImportError:
        skip("pyatspi is not installed for " + sys.executable + " (Debian: python3-pyatspi)")

    work = tempfile.mkdtemp(prefix="tessivar-desktop-")
    desktop = None
    searches = []
    try:
        try:
            desktop = Desktop(work)
        except (OSError, RuntimeError) as error:
            skip("the desktop could not start: " + str(error))
        import pyatspi
        # The accessibility registry starts on the first question put to it;
        # a program that starts before it is up may never be listed.
        deadline = time.time() + WAIT
        while True:
            try:
                pyatspi.Registry.getDesktop(0).childCount
                break
            except Exception:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        env = desktop.env
        subprocess.run([tessivar, "register", *libraries], env=env, check=True, stdout=subprocess.DEVNULL)
        source = "sqlite:" + sample

        def search(*args):
            s = Search(desktop, [tessivar, "search", source, *args])
            searches.append(s)
            return s

        # The two-column type-ahead dialog: hints, the tree, a row selected
        # through the accessible table and picked with Enter.
        title = "Find a customer"
        s = search("Customers", "--field", "LastName", "--column", "1", "--caption", "Last Name", "--column2", "4",
                   "--caption2", "City", "--title", title, "--type-ahead")
        window = window_titled(pyatspi, title)
        if check(window is not None, title + ": the dialog appears in the accessible tree"):
            check(window.getRoleName() == "dialog", title + ": the window reads as a dialog (%s)" % window.getRoleName())
            check_fixed_modal_hints(x11_window, env, title)
            check_words(window, title)
            tables = [c for c in children(window) if c.getRoleName() == "table"]
            if check(len(tables) == 1, title + ": the list reads as a table"):
                table = tables[0]
                check(table.name == "Last Name, City", title + ": the table is named by its captions (%r)" % table.name)
                t = table.queryTable()
                check(t.nColumns == 2, title + ": the table has two columns")
                check([t.getColumnDescription(0), t.getColumnDescription(1)] == ["Last Name", "City"],
                      title + ": the columns are headed by their captions")
                cells = [[t.getAccessibleAt(r, c).name for c in range(2)] for r in range(min(t.nRows, 30))]
                check(all(name == name.strip() for row in cells for name in row),
                      title + ": cells are read without padding")
                check(["ABERNATHY", "BORDEAUX"] in cells, title + ": a row reads as its column 1 and its column 2")
                row = next(i for i, r in enumerate(cells) if r[0] == "ACKERMANN")
                if "Selection" in pyatspi.listInterfaces(table):
                    selection = table.querySelection()
                    selection.selectChild(row * 2)
                    check(selection.nSelectedChildren >= 1 and selection.getSelectedChild(0).name == "ACKERMANN",
                          title + ": the selection interface selects a row")
                else:
                    print("note - this Qt's accessibility bridge carries no Selection interface (Qt 6.5 does); "
                          "the selection is read and set through the table", flush=True)
                    t.addRowSelection(row)
                time.sleep(0.2)
                check(t.isRowSelected(row) and t.nSelectedRows == 1, title + ": the table reports the selected row")
                press(pyatspi, 0xFF09, 0xFF0D)  # Tab to the list, Enter
                check_quiet_end(s, title + ", Enter", "LastName: Ackermann")

        # The single-column dialog: rows read as trimmed items; a double-click.
        title = "Find a customer by name"
        s = search("Customers", "--field", "LastName", "--caption", "Last Name", "--title", title)
        window = window_titled(pyatspi, title)
        if check(window is not None, title + ": the dialog appears"):
            check_words(window, title)
            lists = [c for c in children(window) if c.getRoleName() == "list"]
            if check(len(lists) == 1, title + ": the list reads as a list"):
                items = children(lists[0])[:30]
                check(all(i.getRoleName() == "list item" and i.name == i.name.strip() for i in items),
                      title + ": rows read as list items without padding")
                target = next(i for i in items if i.name == "ABERNATHY")
                box = target.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                time.sleep(0.2)
                pyatspi.Registry.generateMouseEvent(box.x + 5, box.y + box.height // 2, "b1d")
                check_quiet_end(s, title + ", double-click", "LastName: Abernathy")

        # The close box.
        title = "Find a customer by city"
        s = search("Customers", "--field", "City", "--title", title, "--type-ahead")
        if check(window_titled(pyatspi, title) is not None, title + ": the dialog appears"):
            # The accessible window may be known before its X window has
            # its title; the close box is there once it has.
            deadline = time.time() + WAIT
            while subprocess.run([x11_window, title, "close"], env=env, timeout=WAIT,
                                 stderr=subprocess.DEVNULL).returncode != 0 and time.time() < deadline:
                time.sleep(0.1)
            check_quiet_end(s, title + ", close box", status=1)

        # The error box of a search that cannot list anything.
        title = "Search Error"
        s = search("SELECT * FROM Customers WHERE 0", "--field", "LastName")
        box = window_titled(pyatspi, title)
        if check(box is not None, title + ": the box appears"):
            check_fixed_modal_hints(x11_window, env, title)
            names = [n.name for n in walk(box)]
            check("Show Details..." in names, title + ": the box offers its details " + repr(names))
            ok = next(n for n in walk(box) if n.name == "OK" and n.getRoleName() == "push button")
            extents = ok.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height // 2, "b1c")
            check_quiet_end(s, title + ", OK", status=2, cause=True)
    finally:
        for s in searches:
            s.stop()
        if desktop is not None:
            desktop.stop()
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
