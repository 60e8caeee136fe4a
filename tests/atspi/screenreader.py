"""A screen-reader client of the running velmo, through the accessibility bus.

It starts velmo from a copy of the executable in a folder of its own (a
development run keeps its settings file and error log beside the executable,
so the build tree is never written), finds the application on the bus, and
gives the tests what a screen reader has: the tree of accessible objects by
role and name, their actions, states and values, the keyboard, and the
events the application sends. Waits pump the client's event loop until a
condition holds or a deadline passes; nothing sleeps blindly.

Run inside tests/atspi/run_atspi.sh, which provides the display, the session
bus and the accessibility bus.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import collections
import math
import struct
import time
import warnings
import wave

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# pyatspi still calls the interface getters that libatspi marks deprecated.
warnings.filterwarnings("ignore", category=DeprecationWarning)

SETTINGS_FILE = "qz_velmo.ini"
# X keysyms of the keys the tests press; ISO_Left_Tab is Shift+Tab.
KEYSYMS = {"Tab": 0xFF09, "ISO_Left_Tab": 0xFE20, "space": 0x20, "Return": 0xFF0D, "Up": 0xFF52, "Down": 0xFF54,
           "Delete": 0xFFFF, "Home": 0xFF50, "Left": 0xFF51, "Right": 0xFF53, "End": 0xFF57}
DEFAULT_TIMEOUT = 30.0


Heard = collections.namedtuple("Heard", "kind path role name index detail")


def pump(condition, timeout=DEFAULT_TIMEOUT, what="condition"):
    """Runs the event loop until condition() is true; fails after timeout seconds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    # Wakes the loop now and then, so the condition is looked at also when no event comes.
    tick = GLib.timeout_add(50, lambda: True)
    try:
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            context.iteration(True)
    finally:
        GLib.source_remove(tick)


def write_tone_wav(path, seconds, rate=44100):
    """A stereo 16-bit WAV of two tones, as a song to separate."""
    frames = int(seconds * rate)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            t = i / rate
            left = int(8000 * math.sin(2 * math.pi * 220 * t))
            right = int(8000 * math.sin(2 * math.pi * 330 * t))
            data += struct.pack("<hh", left, right)
        out.writeframes(bytes(data))


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def states(node):
    return node.getState()


def is_checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def is_enabled(node):
    return states(node).contains(pyatspi.STATE_ENABLED)


def is_showing(node):
    return states(node).contains(pyatspi.STATE_SHOWING)


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            if not action.doAction(i):
                raise AssertionError("%s refused %s" % (node.name, name))
            return
    raise AssertionError("%r offers no %s, only %s" % (node.name, name, action_names(node)))


class Velmo:
    """The real velmo, started from a copy of the executable in its own folder."""

    def __init__(self, executable, engine_bin=None, torch_home=None, files=(), networks=None):
        """engine_bin goes first on velmo's search path; files are its command line's songs;
        networks, the native engine's prepared networks, stand in the user's cache."""
        self.folder = tempfile.mkdtemp(prefix="velmo-atspi-")
        shutil.copy2(executable, self.folder)
        self.settings_path = os.path.join(self.folder, SETTINGS_FILE)
        # No test leaves the machine: the update check stays off.
        with open(self.settings_path, "w") as settings:
            settings.write("[settings]\ncheck_updates = no\n")
        env = dict(os.environ)
        if engine_bin:
            env["PATH"] = engine_bin + os.pathsep + env.get("PATH", "")
        if torch_home:
            env["TORCH_HOME"] = torch_home
        # Qt's own file dialog keeps its history here, not in the user's home.
        env["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        env["HOME"] = self.folder
        # The user's cache is the test's own; prepared networks are shared, not made again.
        env["XDG_CACHE_HOME"] = os.path.join(self.folder, "cache")
        if networks and os.path.isdir(networks):
            os.makedirs(os.path.join(env["XDG_CACHE_HOME"], "velmo"))
            os.symlink(networks, os.path.join(env["XDG_CACHE_HOME"], "velmo", "networks"))
        self.process = subprocess.Popen([os.path.join(self.folder, "velmo"), *files], cwd=self.folder, env=env)
        self.events = []
        self._listening = []
        self.app = pump(self._find_app, what="velmo on the accessibility bus")
        # Read every property from the program, never from the client's cache.
        self.app.setCacheMask(Atspi.Cache.NONE)
        self.window = pump(lambda: self._showing_window(), what="the main window")

    def _find_app(self):
        if self.process.poll() is not None:
            raise AssertionError("velmo ended with %s before it showed" % self.process.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def _showing_window(self):
        for window in self.app:
            if window is not None and window.name == "Velmo v1.0.1" and is_showing(window):
                return window
        return None

    def close(self):
        for listener, kinds in self._listening:
            for kind in kinds:
                pyatspi.Registry.deregisterEventListener(listener, kind)
        self._listening = []
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    # --- finding things as a screen reader does: by role and name ---

    def find(self, name, role=None, within=None, showing=True):
        for node in walk(within or self.window):
            if node.name == name and (role is None or node.getRoleName() == role):
                if not showing or is_showing(node):
                    return node
        return None

    def get(self, name, role=None, within=None):
        node = self.find(name, role, within)
        if node is None:
            raise AssertionError("no %s named %r" % (role or "object", name))
        return node

    def by_description(self, description, role):
        for node in walk(self.window):
            if node.getRoleName() == role and node.description == description:
                return node
        raise AssertionError("no %s described as %r" % (role, description))

    def status_line(self):
        return self.by_description("Status", "label")

    def file_list(self):
        return self.get("File list", "tree")

    def rows(self):
        """(file, status) of each row of the file list. A list that changes while it is
        read (Clear List removing rows between the count and the cells) is read again."""
        for _ in range(100):
            table = self.file_list().queryTable()
            cells = [(table.getAccessibleAt(row, 0), table.getAccessibleAt(row, 1)) for row in range(table.nRows)]
            if all(file is not None and status is not None for file, status in cells):
                return [(file.name, status.name) for file, status in cells]
            GLib.MainContext.default().iteration(False)
            time.sleep(0.02)
        raise AssertionError("the file list kept changing while it was read")

    def dialog(self, name=None):
        for window in self.app:
            try:
                if (window is not None and window.getRoleName() == "dialog" and is_showing(window)
                        and (name is None or window.name == name)):
                    return window
            except GLib.GError:  # a dialog that closed meanwhile
                continue
        return None

    # --- events, as they arrive ---

    def listen(self, *kinds):
        """Records each event of these kinds: its kind, its source, the
        source's role, name and place among its siblings when the event
        arrived, and its first detail."""

        def record(event):
            source = event.source
            try:
                role = source.getRoleName()
                self.events.append(Heard(event.type, source.path, role, source.name, source.getIndexInParent(),
                                         event.detail1))
            except Exception as error:  # the object may be gone by now
                self.events.append(Heard(event.type, None, None, "<%s>" % error, -1, event.detail1))

        for kind in kinds:
            pyatspi.Registry.registerEventListener(record, kind)
        self._listening.append((record, kinds))

    def heard(self, kind, role=None, source=None):
        """The names heard in events of a kind, from a role or one object."""
        return [e.name for e in self.events
                if e.kind.startswith(kind) and (role is None or e.role == role)
                and (source is None or e.path == source.path)]

    def heard_from_cell(self, kind, row, column):
        """The names heard from one cell of the file list. The list makes its
        cells anew whenever its data change, so a cell is known by its place."""
        index = self.file_list().queryTable().getIndexAt(row, column)
        return [e.name for e in self.events if e.kind.startswith(kind) and e.role == "table cell" and e.index == index]

    # --- the keyboard and the pointer, through the accessibility bus ---

    def key(self, name):
        """Presses and releases one key, as the keyboard would."""
        pyatspi.Registry.generateKeyboardEvent(KEYSYMS[name], None, pyatspi.KEY_SYM)

    def click_window_margin(self):
        """Gives the window the keyboard focus, as a window manager would on a click.

        There is no window manager here; a click on the empty band below the
        action row activates the window and touches no control.
        """
        def active():
            return states(self.window).contains(pyatspi.STATE_ACTIVE)

        # A click that comes before the server has the window mapped lands on
        # the root window; the next one finds the window.
        for _ in range(10):
            extents = self.window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height - 4, "b1c")
            try:
                pump(active, timeout=2, what="the window to become active")
                return
            except AssertionError:
                continue
        raise AssertionError("the window never became active")
