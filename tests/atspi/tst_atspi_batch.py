"""A whole batch with the real engine, followed by a screen-reader client.

The client builds the list through the real Open dialog, chooses stems and a
preset by their toggle actions, presses Start and then only listens: it reads
the status line and the row's status when they announce a change, never by
asking on its own, until the status line says "Done!". The results on disk
are the ones the buttons said. A second batch is cancelled through the bus.

    run_atspi.sh /usr/bin/python3 tst_atspi_batch.py VELMO_EXECUTABLE ENGINE_BIN TORCH_HOME NETWORKS

NETWORKS holds the native engine's prepared networks for TORCH_HOME's checkpoints.
"""

import os
import sys
import unittest

from screenreader import Velmo, action_names, do_action, is_checked, is_enabled, pump, write_tone_wav

EXECUTABLE = ENGINE_BIN = TORCH_HOME = NETWORKS = None
NAME_CHANGED = "object:property-change:accessible-name"
VALUE_CHANGED = "object:property-change:accessible-value"
BATCH_TIMEOUT = 600


class Batch(unittest.TestCase):
    def setUp(self):
        self.velmo = Velmo(EXECUTABLE, ENGINE_BIN, TORCH_HOME, networks=NETWORKS)
        self.addCleanup(self.velmo.close)

    def add_through_dialog(self, path):
        v = self.velmo
        do_action(v.get("Open Files...", "push button"), "Press")
        dialog = pump(v.dialog, what="the Open dialog")
        name_field = pump(lambda: v.find("File name:", "text", within=dialog), what="the file-name field")
        name_field.queryEditableText().setTextContents(path)
        open_button = v.get("Open", "push button", within=dialog)
        pump(lambda: is_enabled(open_button), what="the Open button to accept the name")
        do_action(open_button, "Press")
        pump(lambda: v.dialog() is None, what="the dialog to close")

    def choose(self, stems, preset):
        v = self.velmo
        for stem in ["vocals", "drums", "bass", "other"]:
            button = v.get(stem, "check box")
            if is_checked(button) != (stem in stems):
                do_action(button, "Toggle")
        do_action(v.get(preset, "check box"), "Toggle")

    def statuses_heard(self):
        return self.velmo.heard(NAME_CHANGED, source=self.velmo.status_line())

    def marks_heard(self):
        """What the row's Status cell announced (the list holds one row)."""
        return self.velmo.heard_from_cell(NAME_CHANGED, 0, 1)

    def test_a_batch_followed_to_the_end(self):
        v = self.velmo
        song = os.path.join(v.folder, "song.wav")
        write_tone_wav(song, 3.0)
        out = os.path.join(v.folder, "out")
        self.add_through_dialog(song)
        self.choose(["drums", "bass"], "Normal (1x)")
        v.get("Output folder", "text").queryEditableText().setTextContents(out)
        self.assertEqual(v.get("drums.wav, bass.wav, other.wav (vocals+other)", "label").getRoleName(), "label")

        v.listen(NAME_CHANGED, VALUE_CHANGED)
        start = v.get("Start", "push button")
        do_action(start, "Press")
        # From here on the client only listens.
        pump(lambda: any(s.startswith("Done!") for s in self.statuses_heard()), timeout=BATCH_TIMEOUT,
             what="the status line to announce the end")

        statuses = self.statuses_heard()
        self.assertTrue(any(s.startswith("[1/1]") for s in statuses), statuses)
        # However long the batch took: "12s", "2m 05s" or "1h 03m".
        self.assertRegex(statuses[-1], r"^Done!  completed in (\d+s|\d+m \d\ds|\d+h \d\dm)$")
        marks = self.marks_heard()
        # The row announced its way from the start through the engine's
        # percentages to the finalising mark and the end, in that order. A
        # name is read when its event arrives, so a change that another
        # overtook is read as the later one.
        self.assertEqual(marks[0], "0%", marks)
        self.assertEqual(marks[-1], "ok", marks)
        ended = marks.index("ok")
        self.assertEqual(set(marks[ended:]), {"ok"}, marks)
        percentages = [int(m[:-1]) for m in marks[:ended]]
        # The engine's passes climb; finalising steps back to 99% once.
        drops = [(a, b) for a, b in zip(percentages, percentages[1:]) if b < a]
        self.assertTrue(drops == [] or (len(drops) == 1 and drops[0][1] == 99), marks)
        self.assertGreater(len(set(percentages)), 3, marks)
        self.assertEqual(v.rows(), [("song.wav", "ok")])

        bar = v.get("Overall progress", "progress bar").queryValue()
        self.assertEqual(bar.currentValue, bar.maximumValue)
        self.assertTrue(v.heard(VALUE_CHANGED, "progress bar"), "the progress bar announced no value")
        pump(lambda: is_enabled(start) and "Press" in action_names(start), what="Start to come back")
        self.assertEqual(action_names(v.get("Cancel", "push button")), [])

        # What the buttons said is what the batch made.
        final = os.path.join(out, "velmo", "song")
        self.assertEqual(sorted(os.listdir(final)), ["bass.wav", "drums.wav", "other.wav"])

    def test_a_batch_cancelled_through_the_bus(self):
        v = self.velmo
        song = os.path.join(v.folder, "long.wav")
        write_tone_wav(song, 20.0)
        self.add_through_dialog(song)
        self.choose(["vocals"], "Ultra (5x)")
        v.listen(NAME_CHANGED)

        do_action(v.get("Start", "push button"), "Press")
        cancel = v.get("Cancel", "push button")
        pump(lambda: is_enabled(cancel) and "Press" in action_names(cancel), what="Cancel to become available")
        # Cancel once the engine reports its first progress.
        pump(lambda: any(m != "0%" for m in self.marks_heard()), timeout=BATCH_TIMEOUT,
             what="the engine's first progress on the row")
        do_action(cancel, "Press")
        pump(lambda: any(s.startswith("Cancelled") for s in self.statuses_heard()), timeout=60,
             what="the status line to announce the cancel")
        self.assertEqual(self.marks_heard()[-1], "-")
        self.assertEqual(v.rows(), [("long.wav", "-")])
        self.assertFalse(os.path.exists(os.path.join(v.folder, "velmo", "long")))
        # Nothing the engine had written of the song is left either.
        self.assertFalse(os.path.exists(os.path.join(v.folder, "htdemucs_ft")))


if __name__ == "__main__":
    EXECUTABLE, ENGINE_BIN, TORCH_HOME, NETWORKS = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
