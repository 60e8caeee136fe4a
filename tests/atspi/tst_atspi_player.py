"""The player of a finished song, driven by a screen-reader client.

A batch of one song runs with the stand-in engine (found by velmo as `demucs`
on its search path, as in a development run; its stems are tones of a few
seconds). The client then opens the song's player from its row with the
keyboard, as a screen-reader user would, and only reads what the accessibility
bus gives it: each lane by its stem's name with its state, the toggles that
solo and mute it, the playhead's position when it asks, and the line that says
no sound output is available (this test has no sound server at all).

    run_atspi.sh /usr/bin/python3 tst_atspi_player.py VELMO_EXECUTABLE STANDIN_ENGINE
"""

import os
import sys
import tempfile
import unittest

import pyatspi
from screenreader import Velmo, do_action, is_checked, pump, states, write_tone_wav

EXECUTABLE = STANDIN_ENGINE = None
DESCRIPTION_CHANGED = "object:property-change:accessible-description"
BATCH_TIMEOUT = 120


class Player(unittest.TestCase):
    def setUp(self):
        # No sound server answers: the player must say so and still work.
        os.environ["PULSE_SERVER"] = "unix:/nonexistent/velmo-no-sound"
        self.bin = tempfile.mkdtemp(prefix="velmo-atspi-bin-")
        script = os.path.join(self.bin, "song.engine")
        with open(script, "w") as out:
            out.write("paced 20 0.3\nlayout 3\n")
        demucs = os.path.join(self.bin, "demucs")
        with open(demucs, "w") as out:
            out.write('#!/bin/sh\nexec "%s" "%s" "$@"\n' % (STANDIN_ENGINE, script))
        os.chmod(demucs, 0o755)
        self.folder = tempfile.mkdtemp(prefix="velmo-atspi-song-")
        self.song = os.path.join(self.folder, "song.wav")
        write_tone_wav(self.song, 1.0)
        self.velmo = Velmo(EXECUTABLE, engine_bin=self.bin, files=[self.song])
        self.addCleanup(self.velmo.close)

    def test_a_finished_song_heard_through_the_bus(self):
        v = self.velmo
        pump(lambda: v.rows() == [("song.wav", "")], what="the song in the list")
        do_action(v.get("Start", "push button"), "Press")
        pump(lambda: v.rows() == [("song.wav", "ok")], timeout=BATCH_TIMEOUT, what="the song to finish")

        # The row opens the player with the keyboard: Tab to the list, Enter on its row.
        v.click_window_margin()
        focused = lambda: states(v.file_list()).contains(pyatspi.STATE_FOCUSED)
        for _ in range(10):
            try:
                pump(focused, timeout=1, what="the file list to take the focus")
                break
            except AssertionError:
                v.key("Tab")
        pump(focused, what="the file list to take the focus")
        v.key("Return")
        dialog = pump(lambda: v.dialog("song - Velmo"), what="the player")

        # One lane per file of the song's folder, named by its stem; none solo or muted.
        lanes = [v.get(name, "image", within=dialog) for name in ("vocals", "other")]
        self.assertEqual([lane.description for lane in lanes], ["", ""])
        self.assertIsNotNone(v.find("No sound output is available.", "label", within=dialog))

        # Solo and mute by their toggles: heard as the lane's state.
        v.listen(DESCRIPTION_CHANGED)
        solo = v.get("Solo vocals", "check box", within=dialog)
        do_action(solo, "Toggle")
        pump(lambda: lanes[0].description == "solo", what="vocals to read as solo")
        self.assertTrue(is_checked(solo))
        do_action(v.get("Mute vocals", "check box", within=dialog), "Toggle")
        pump(lambda: lanes[0].description == "solo, muted", what="vocals to read as solo and muted")
        pump(lambda: "vocals" in v.heard(DESCRIPTION_CHANGED, "image"), what="the lane to announce its state")
        self.assertEqual(lanes[1].description, "")

        # The playhead, when asked: at the start, then at the end after End on the timeline.
        position = v.get("Position", "slider", within=dialog)
        self.assertEqual(position.description, "0:00 of 0:03")
        self.assertEqual(position.queryValue().currentValue, 0.0)
        position.queryComponent().grabFocus()
        v.key("End")
        pump(lambda: position.description == "0:03 of 0:03", what="the playhead at the end")
        self.assertEqual(position.queryValue().currentValue, 3.0)
        v.key("Left")
        pump(lambda: position.description == "0:00 of 0:03", what="the playhead back five seconds")

        # Play with no sound output: the player says so and stays as it was.
        do_action(v.get("Play", "push button", within=dialog), "Press")
        pump(lambda: v.find("Play", "push button", within=dialog) is not None, what="Play to stay Play")
        self.assertIsNotNone(v.find("No sound output is available.", "label", within=dialog))
        self.assertIsNotNone(v.find("Open folder", "push button", within=dialog))
        self.assertIsNone(v.process.poll(), "velmo ended")


if __name__ == "__main__":
    EXECUTABLE, STANDIN_ENGINE = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main()
