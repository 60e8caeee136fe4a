"""One Velmo per user session, as a user meets it: with Velmo running, a second
`velmo FILE...` (the menu's "Open with", a terminal) hands its files to the
running window and ends at once. The windows are counted over the
accessibility bus, the list is read there too.

    run_atspi.sh /usr/bin/python3 tst_desktop_instance.py VELMO_EXECUTABLE
"""

import ast
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi
from screenreader import SETTINGS_FILE, Velmo, pump, write_tone_wav

EXECUTABLE = None
TITLE = "Velmo v1.0.1"
# A second start ends as soon as the first Velmo has the files; this only bounds a hang.
HAND_OVER_TIMEOUT = 30


def velmo_windows():
    """(process id, window) of every showing Velmo window on the accessibility bus."""
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == TITLE:
                found.append((app.get_process_id(), window))
    return found


class SecondStart(unittest.TestCase):
    def setUp(self):
        self.velmo = Velmo(EXECUTABLE)
        self.addCleanup(self.velmo.close)

    def second_start(self, *args, cwd=None):
        """Runs velmo again as the user would, with the first one's environment;
        returns its exit code and how long it took."""
        v = self.velmo
        env = dict(os.environ, HOME=v.folder, XDG_CONFIG_HOME=os.path.join(v.folder, "config"))
        began = time.monotonic()
        process = subprocess.Popen([os.path.join(v.folder, "velmo"), *args], cwd=cwd or v.folder, env=env)
        code = pump(lambda: process.poll() is not None and (process.returncode,), timeout=HAND_OVER_TIMEOUT,
                    what="the second velmo to end")[0]
        return code, time.monotonic() - began

    def song(self, name):
        path = os.path.join(self.velmo.folder, name)
        write_tone_wav(path, 0.2)
        return path

    def assert_one_window(self):
        windows = velmo_windows()
        self.assertEqual([pid for pid, _ in windows], [self.velmo.process.pid], windows)

    def test_files_go_to_the_running_window(self):
        v = self.velmo
        first = self.song("first.wav")
        second = self.song("second.wav")
        notes = os.path.join(v.folder, "notes.txt")
        with open(notes, "w") as out:
            out.write("not audio\n")

        code, _ = self.second_start(first, notes)
        self.assertEqual(code, 0)
        pump(lambda: v.rows() == [("first.wav", "")], what="first.wav in the running window's list")
        # A relative path, as typed in a terminal in the songs' folder; a file already listed stays once.
        code, _ = self.second_start("second.wav", first, cwd=v.folder)
        self.assertEqual(code, 0)
        pump(lambda: v.rows() == [("first.wav", ""), ("second.wav", "")], what="second.wav after first.wav")
        self.assert_one_window()
        self.assertIsNone(v.process.poll())

    def test_a_start_without_files_brings_the_window_forward(self):
        code, _ = self.second_start()
        self.assertEqual(code, 0)
        self.assertEqual(self.velmo.rows(), [])
        self.assert_one_window()

    def test_only_local_paths_travel(self):
        # What a desktop's launcher sends for "Open with" when the entry is D-Bus activatable.
        v = self.velmo
        local = self.song("local.wav")
        subprocess.run(["gdbus", "call", "--session", "--dest", "app.velmo.Velmo", "--object-path", "/app/velmo/Velmo",
                        "--method", "org.freedesktop.Application.Open",
                        "['https://example.com/remote.wav', 'file://otherhost/%s', 'file://%s']" % (local, local),
                        "{}"], check=True, stdout=subprocess.DEVNULL, timeout=HAND_OVER_TIMEOUT)
        pump(lambda: v.rows() == [("local.wav", "")], what="local.wav alone in the list")
        self.assert_one_window()

    def test_after_the_first_ends_a_start_is_the_first_again(self):
        self.velmo.close()
        later = Velmo(EXECUTABLE)
        self.addCleanup(later.close)
        self.assertEqual([pid for pid, _ in velmo_windows()], [later.process.pid])


def gdbus_value(*args):
    """The value gdbus prints for a call, read as the Python literal it is written as."""
    out = subprocess.run(["gdbus", "call", "--timeout", str(HAND_OVER_TIMEOUT), *args], check=True,
                         capture_output=True, text=True, timeout=HAND_OVER_TIMEOUT + 5).stdout
    return ast.literal_eval(out.replace("uint32 ", "").replace("objectpath ", ""))


class StartedByTheBusForALauncher(unittest.TestCase):
    """A desktop entry with DBusActivatable: the launcher calls Open on
    app.velmo.Velmo, and with no Velmo running the session bus starts one from
    the service file and Open returns once that Velmo has handled it. (That the
    files join the list through Open is what SecondStart reads over the
    accessibility bus; a Velmo started by a bus of its own here would look for
    an accessibility bus of that bus.)"""

    def test_open_starts_velmo_and_later_reaches_it(self):
        folder = tempfile.mkdtemp(prefix="velmo-activated-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        shutil.copy2(EXECUTABLE, folder)
        with open(os.path.join(folder, SETTINGS_FILE), "w") as settings:
            settings.write("[settings]\ncheck_updates = no\n")
        services = os.path.join(folder, "services")
        os.mkdir(services)
        with open(os.path.join(services, "app.velmo.Velmo.service"), "w") as service:
            service.write("[D-BUS Service]\nName=app.velmo.Velmo\nExec=%s\n" % os.path.join(folder, "velmo"))
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                      ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                      '<busconfig><include>/usr/share/dbus-1/session.conf</include>'
                      '<servicedir>%s</servicedir></busconfig>\n' % services)

        # A session bus of its own that knows the service file; what it starts
        # joins the accessibility bus of this test's session.
        a11y = gdbus_value("--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                           "--method", "org.a11y.Bus.GetAddress")[0]
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"), AT_SPI_BUS_ADDRESS=a11y)
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, text=True, env=env)
        self.addCleanup(bus.wait)
        self.addCleanup(bus.terminate)
        address = bus.stdout.readline().strip()
        self.assertTrue(address.startswith("unix:"), address)

        song = os.path.join(folder, "song.wav")
        write_tone_wav(song, 0.2)
        # As a launcher calls it. Velmo answers Open once its window has taken the files.
        launcher = subprocess.Popen(["gdbus", "call", "--timeout", str(HAND_OVER_TIMEOUT), "--address", address,
                                     "--dest", "app.velmo.Velmo", "--object-path", "/app/velmo/Velmo",
                                     "--method", "org.freedesktop.Application.Open", "['file://%s']" % song, "{}"],
                                    stdout=subprocess.DEVNULL)
        self.assertEqual(pump(lambda: launcher.poll() is not None and (launcher.returncode,),
                              timeout=HAND_OVER_TIMEOUT + 5, what="the launcher's call to return")[0], 0)
        pid = gdbus_value("--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          "app.velmo.Velmo")[0]
        started = os.path.join(folder, "velmo")
        self.addCleanup(lambda: os.path.exists("/proc/%d" % pid) and os.kill(pid, signal.SIGTERM))
        self.assertEqual(os.readlink("/proc/%d/exe" % pid), started)
        # The same Open from a later launcher goes to the Velmo that runs: no second start.
        again = gdbus_value("--address", address, "--dest", "app.velmo.Velmo", "--object-path", "/app/velmo/Velmo",
                            "--method", "org.freedesktop.Application.Open", "['file://%s']" % song, "{}")
        self.assertEqual(again, ())
        self.assertEqual(gdbus_value("--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                                     "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.GetConnectionUnixProcessID", "app.velmo.Velmo")[0], pid)


if __name__ == "__main__":
    EXECUTABLE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
