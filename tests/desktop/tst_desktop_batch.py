"""The desktop around a batch of the real velmo, from Start to the end.

The window is driven as a screen reader does (Start and Cancel pressed over the
accessibility bus); the songs come on velmo's command line. The engine is the
scripted stand-in, found by velmo as `demucs` on its search path as in a
development run, so a batch takes seconds; a song's first word picks its script
(it separates, fails, or runs until cancelled).

What the desktop sees is read from real daemons where they run here: the
notices from dunst (dunstctl), the launcher entry's signals with dbus-monitor.
The inhibiting services cannot run here (the portal needs a desktop's backend,
logind needs systemd, PowerManagement and ScreenSaver come with a desktop
session): inhibit_recorder's recording stand-ins answer for them on the real
buses. No file manager is on the bus, so "Open folder" goes to xdg-open, and an
xdg-open first on velmo's search path writes down the folder it was given.

    run_desktop.sh --accessibility /usr/bin/python3 tst_desktop_batch.py VELMO STANDIN_ENGINE INHIBIT_RECORDER
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import pyatspi
from screenreader import Velmo, action_names, do_action, is_enabled, pump, states, write_tone_wav

VELMO = STANDIN_ENGINE = INHIBIT_RECORDER = None
PORTAL = "org.freedesktop.portal.Desktop"
LOGIN = "org.freedesktop.login1"
POWER = "org.freedesktop.PowerManagement"
SCREENSAVER = "org.freedesktop.ScreenSaver"
# What inhibit_recorder's stand-ins answer Inhibit with.
REQUEST_PATH = "/org/freedesktop/portal/desktop/request/1_1/velmo"
COOKIES = {POWER: 41, SCREENSAVER: 0}
ENTRY = "application://app.velmo.Velmo.desktop"
ENTRY_PATH = "/app/velmo/Velmo/LauncherEntry"
# A batch of stand-in songs takes a few seconds; this only bounds a hang.
BATCH_TIMEOUT = 60

# The stand-in engine's script for each kind of song.
ENGINE_SCRIPTS = {
    "song": "paced 20 0.5\nlayout\n",
    "broken": "err RuntimeError: the stand-in fails this song\\n\nexit 1\n",
    "long": "paced 20 60\nlayout\n",
}


class Recorder:
    """inhibit_recorder offering some services; what it heard, as it arrives."""

    def __init__(self, *services):
        self.process = subprocess.Popen([INHIBIT_RECORDER, *services], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        ready = self.process.stdout.readline().strip()
        if ready != "ready":
            raise AssertionError("inhibit_recorder did not start: %r" % ready)
        self.heard = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.heard.append(json.loads(line))

    def calls(self, service, member):
        return [c for c in list(self.heard) if c["service"] == service and c["member"] == member]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self._reader.join(timeout=10)


class BusMonitor:
    """dbus-monitor on the session bus: the launcher entry's signals and the notices sent."""

    RULES = ["type='signal',interface='com.canonical.Unity.LauncherEntry'",
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"]

    def __init__(self):
        self.process = subprocess.Popen(["dbus-monitor", "--session", *self.RULES], stdout=subprocess.PIPE, text=True)
        self.text = ""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # It listens once the bus has told it its own name.
        pump(lambda: "NameAcquired" in self.text, what="dbus-monitor to listen")

    def _read(self):
        for line in self.process.stdout:
            self.text += line

    def messages(self, member, sender):
        return [m for m in re.split(r"\n(?=\S)", self.text)
                if "member=%s" % member in m and "sender=%s " % sender in m]

    def updates(self, sender):
        """Each Update signal from sender that has arrived whole (dbus-monitor
        writes a message line by line): its entry and its properties by name."""
        found = []
        for message in self.messages("Update", sender):
            if not re.search(r"^   \]$", message, re.M):
                continue
            entry = re.search(r'^\s+string "([^"]*)"', message, re.M).group(1)
            properties = {}
            for key, kind, value in re.findall(r'string "([\w-]+)"\s+variant\s+(\w+) (\S+)', message):
                properties[key] = {"double": float, "int64": int, "boolean": lambda v: v == "true"}[kind](value)
            found.append((entry, properties))
        return found

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self._reader.join(timeout=10)


def bus_pid(name, bus="--session"):
    out = subprocess.run(["gdbus", "call", bus, "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          name], check=True, capture_output=True, text=True, timeout=30).stdout
    return int(re.search(r"uint32 (\d+)", out).group(1))


def session_name(velmo):
    """velmo's unique name on the session bus: the owner of its well-known name."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner", "app.velmo.Velmo"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    name = re.search(r"'(:[^']+)'", out).group(1)
    if bus_pid(name) != velmo.process.pid:
        raise AssertionError("app.velmo.Velmo is not the velmo under test")
    return name


def dunstctl(*args):
    return subprocess.run(["dunstctl", *args], check=True, capture_output=True, text=True, timeout=30).stdout


def newest_notice():
    """The newest notice of dunst's history (it holds the closed ones): its fields by name."""
    history = json.loads(dunstctl("history"))["data"][0]
    return {key: value["data"] for key, value in history[0].items()} if history else None


def releases(recorder, service):
    """How the holder let go of what service gave it: the portal request's Close,
    logind's file descriptor closed, UnInhibit on both session services."""
    if service == PORTAL:
        return recorder.calls(PORTAL, "Close")
    if service == LOGIN:
        return recorder.calls(LOGIN, "released")
    return recorder.calls(POWER, "UnInhibit") + recorder.calls(SCREENSAVER, "UnInhibit")


def reason_given(call):
    """The reason an Inhibit call gave, wherever the service's signature has it."""
    if call["service"] == PORTAL:
        return call["args"][2]["reason"]
    if call["service"] == LOGIN:
        return call["args"][2]
    return call["args"][1]


class DesktopBatch(unittest.TestCase):
    def setUp(self):
        dunstctl("close-all")
        self.work = tempfile.mkdtemp(prefix="velmo-desktop-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.bin = os.path.join(self.work, "bin")
        self.songs = os.path.join(self.work, "songs")
        os.mkdir(self.bin)
        os.mkdir(self.songs)
        for kind, script in ENGINE_SCRIPTS.items():
            with open(os.path.join(self.bin, kind + ".engine"), "w") as out:
                out.write(script)
        self.opened = os.path.join(self.work, "xdg-open.log")
        self.tool("demucs", '# The song is the last argument; its first word picks the script.\n'
                  'for song; do :; done\nname=$(basename "$song")\n'
                  'exec "%s" "%s/${name%%%%-*}.engine" "$@"\n' % (STANDIN_ENGINE, self.bin))
        self.tool("xdg-open", "printf '%%s\\n' \"$@\" >> '%s'\n" % self.opened)

    def tool(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as out:
            out.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def start(self, services, songs):
        """A recorder for services, dbus-monitor, and velmo with songs in its list."""
        recorder = Recorder(*services)
        self.addCleanup(recorder.close)
        monitor = BusMonitor()
        self.addCleanup(monitor.close)
        paths = []
        for song in songs:
            paths.append(os.path.join(self.songs, song + ".wav"))
            write_tone_wav(paths[-1], 0.2)
        velmo = Velmo(VELMO, engine_bin=self.bin, files=paths)
        self.addCleanup(velmo.close)
        pump(lambda: [name for name, _ in velmo.rows()] == [os.path.basename(p) for p in paths],
             what="the songs in the list")
        return recorder, monitor, velmo

    def press(self, velmo, name):
        button = velmo.get(name, "push button")
        pump(lambda: is_enabled(button) and "Press" in action_names(button), what=name + " to be available")
        do_action(button, "Press")

    def inhibit_call(self, recorder, service, velmo):
        """The one Inhibit velmo made, once made; checks it came from velmo."""
        calls = pump(lambda: recorder.calls(service, "Inhibit"), what="velmo's Inhibit")
        self.assertEqual(len(calls), 1, calls)
        bus = "--system" if service == LOGIN else "--session"
        self.assertEqual(bus_pid(calls[0]["sender"], bus), velmo.process.pid)
        return calls[0]

    def run_batch(self, songs, services, ending, active, summary, body, opens):
        """One batch of songs with velmo's window active or not, ended as ending says
        ("end": it runs to its end; "cancel": Cancel once the first song is done)."""
        recorder, monitor, velmo = self.start(services, songs)
        if active:
            velmo.click_window_margin()
        self.assertEqual(states(velmo.window).contains(pyatspi.STATE_ACTIVE), active)
        service = {"portal": PORTAL, "login1": LOGIN, "session": POWER}[services[0]]

        self.press(velmo, "Start")
        call = self.inhibit_call(recorder, service, velmo)
        first = songs[0] + ".wav"
        more = len(songs) - 1
        self.assertEqual(reason_given(call), "Separating %s and %d more song%s into stems"
                         % (first, more, "s" if more > 1 else ""))
        if service == POWER:
            self.assertEqual(reason_given(self.inhibit_call(recorder, SCREENSAVER, velmo)), reason_given(call))
        for later in services[1:]:
            for other in {"portal": [PORTAL], "login1": [LOGIN], "session": [POWER, SCREENSAVER]}[later]:
                self.assertEqual(recorder.calls(other, "Inhibit"), [], "asked after " + service)
        me = session_name(velmo)

        if ending == "cancel":
            # Once the first song is done; the long one runs next, until cancelled.
            pump(lambda: any(p.get("count") == len(songs) - 1 and p.get("progress", 0) > 0
                             for _, p in monitor.updates(me)), timeout=BATCH_TIMEOUT,
                 what="the first song done on the launcher entry")
            self.assertEqual(releases(recorder, service), [], "let go while the batch runs")
            self.press(velmo, "Cancel")
        pump(lambda: [p for _, p in monitor.updates(me) if p.get("count-visible") is False], timeout=BATCH_TIMEOUT,
             what="the launcher entry cleared")

        # The inhibitor was let go, once.
        if service == PORTAL:
            close = pump(lambda: releases(recorder, PORTAL), what="the portal request closed")
            self.assertEqual([(c["path"], c["interface"]) for c in close],
                             [(REQUEST_PATH, "org.freedesktop.portal.Request")])
        elif service == LOGIN:
            self.assertEqual(len(pump(lambda: releases(recorder, LOGIN), what="logind's inhibitor released")), 1)
        else:
            uninhibit = pump(lambda: len(releases(recorder, POWER)) == 2 and releases(recorder, POWER),
                             what="UnInhibit on both session services")
            self.assertEqual(sorted((c["service"], c["args"]) for c in uninhibit),
                             [(POWER, [COOKIES[POWER]]), (SCREENSAVER, [COOKIES[SCREENSAVER]])])
        self.assertIsNone(velmo.process.poll())

        # The launcher entry: the batch's files, then its progress with the files
        # left falling, then cleared.
        updates = monitor.updates(me)
        self.assertEqual({entry for entry, _ in updates}, {ENTRY})
        shown = [p for _, p in updates]
        self.assertEqual(shown[0], {"progress": 0.0, "count": len(songs), "progress-visible": True,
                                    "count-visible": True})
        self.assertEqual(shown[-1], {"progress": 0.0, "count": 0, "progress-visible": False,
                                     "count-visible": False})
        running = shown[:-1]
        self.assertTrue(all(p["progress-visible"] and p["count-visible"] for p in running), running)
        counts = [p["count"] for p in running]
        self.assertEqual(counts, sorted(counts, reverse=True), counts)
        progress = [p["progress"] for p in running]
        self.assertEqual(progress, sorted(progress), progress)
        self.assertTrue(any(0 < p["progress"] < 1 for p in running), running)
        if ending == "end":
            self.assertEqual(set(counts), set(range(len(songs) + 1)), counts)
            self.assertEqual(running[-1]["progress"], 1.0)
        else:
            self.assertEqual(counts[-1], len(songs) - 1, counts)

        # A dock that asks now hears that nothing runs. Velmo answers on its UI
        # thread once the batch's end has been handled there, notice included.
        query = subprocess.run(["gdbus", "call", "--session", "--dest", me, "--object-path", ENTRY_PATH,
                                "--method", "com.canonical.Unity.LauncherEntry.Query"],
                               check=True, capture_output=True, text=True, timeout=30).stdout
        self.assertIn(ENTRY, query)
        self.assertRegex(query, r"'count-visible': <false>")
        self.assertEqual(states(velmo.window).contains(pyatspi.STATE_ACTIVE), active)

        if summary is None:
            self.assertEqual(monitor.messages("Notify", me), [])
            self.assertEqual(int(dunstctl("count", "displayed")), 0)
            return
        pump(lambda: int(dunstctl("count", "displayed")) == 1, what="the notice on screen")
        # dunst's context menu offers the notice's actions; its menu program picks "Open folder".
        dunstctl("context")
        folder = os.path.join(self.songs, "velmo", opens)
        pump(lambda: os.path.exists(self.opened) and open(self.opened).read() == folder + "\n",
             what="xdg-open to be given " + folder)
        dunstctl("close-all")
        notice = newest_notice()
        self.assertEqual((notice["appname"], notice["summary"], notice["body"]), ("Velmo", summary, body))
        self.assertTrue(os.path.isdir(folder))

    def test_a_click_on_the_notice_brings_the_window_forward(self):
        recorder, monitor, velmo = self.start([], ["song-a"])
        self.press(velmo, "Start")
        pump(lambda: int(dunstctl("count", "displayed")) == 1, timeout=BATCH_TIMEOUT, what="the notice on screen")
        self.assertFalse(states(velmo.window).contains(pyatspi.STATE_ACTIVE))
        # What a click on the notice does in dunst: its default action.
        dunstctl("action", "0")
        pump(lambda: states(velmo.window).contains(pyatspi.STATE_ACTIVE), what="the window to become active")
        self.assertFalse(os.path.exists(self.opened))

    def test_the_next_batch_takes_the_last_notice_away_and_a_new_inhibitor(self):
        recorder, monitor, velmo = self.start(["portal"], ["long-a"])
        me = session_name(velmo)
        for batch in (1, 2):
            seen = len(monitor.updates(me))
            closed = int(dunstctl("count", "history"))
            self.press(velmo, "Start")
            pump(lambda: len(recorder.calls(PORTAL, "Inhibit")) == batch, what="Inhibit for batch %d" % batch)
            pump(lambda: any(p["progress"] > 0 for _, p in monitor.updates(me)[seen:]), timeout=BATCH_TIMEOUT,
                 what="batch %d under way" % batch)
            if batch == 2:
                # While it runs, the last batch's notice is gone.
                pump(lambda: int(dunstctl("count", "history")) == closed + 1, what="the first notice closed")
                self.assertEqual(int(dunstctl("count", "displayed")), 0)
            self.press(velmo, "Cancel")
            pump(lambda: len(releases(recorder, PORTAL)) == batch, timeout=BATCH_TIMEOUT,
                 what="batch %d to end" % batch)
            pump(lambda: int(dunstctl("count", "displayed")) == 1, what="batch %d's notice" % batch)

    def test_velmo_killed_mid_batch_lets_the_machine_sleep(self):
        # logind's inhibitor is a file descriptor that dies with its holder; the
        # portal and the session services watch their caller's name instead, which
        # tst_desktop checks against its stand-ins.
        recorder, monitor, velmo = self.start(["login1"], ["long-a"])
        self.press(velmo, "Start")
        self.inhibit_call(recorder, LOGIN, velmo)
        me = session_name(velmo)
        pump(lambda: any(p.get("progress", 0) > 0 for _, p in monitor.updates(me)), timeout=BATCH_TIMEOUT,
             what="the engine under way")
        self.assertEqual(releases(recorder, LOGIN), [])
        # SIGKILL: nothing of velmo's runs after it; the engine it started must not keep the descriptor.
        velmo.process.kill()
        velmo.process.wait()
        pump(lambda: releases(recorder, LOGIN), what="logind's inhibitor released")


# One batch each: the songs (a song's first word picks its engine script), the
# inhibiting services offered (velmo takes the first that answers), how the batch
# ends, whether velmo's window is the active one, the notice's summary and body
# (None: no notice), and the song whose folder "Open folder" shows (a name with
# a space and accents reaches xdg-open whole).
BATCHES = {
    "done": (["song-a", "song-b", "song-c Ünïcode"], ["portal", "login1"], "end", False, "3 files done", "",
             "song-c Ünïcode"),
    "partly_failed": (["song-a", "broken-b", "song-c"], ["session"], "end", False, "2 done, 1 failed", "", "song-c"),
    "cancelled": (["song-a", "long-b", "song-c"], ["login1", "session"], "cancel", False,
                  "Cancelled", "1 file done before the cancel", "song-a"),
    "window_active": (["song-a", "song-b"], ["portal"], "end", True, None, None, None),
}
for _name, _row in BATCHES.items():
    setattr(DesktopBatch, "test_batch_" + _name, lambda self, row=_row: self.run_batch(*row))


if __name__ == "__main__":
    VELMO, STANDIN_ENGINE, INHIBIT_RECORDER = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
