"""The running velmo driven by a screen-reader client through the accessibility bus.

Every state the client reads must be what velmo will do: the stems and the
preset it toggles show in the hints and land in the settings file; the file it
adds through the real Open dialog is a row; the format and rate it picks by the
keyboard name the files in the stem hint and land in the settings file; the
keyboard reaches every control in reading order, and the focus it moves is
announced.

    run_atspi.sh /usr/bin/python3 tst_atspi_controls.py VELMO_EXECUTABLE
"""

import configparser
import os
import sys
import unittest

import pyatspi

from screenreader import Velmo, action_names, do_action, is_checked, is_enabled, pump, states, walk, write_tone_wav

STEMS = ["vocals", "drums", "bass", "other"]
PRESETS = ["Normal (1x)", "High (2.5x)", "Ultra (5x)"]
EXECUTABLE = None


class Controls(unittest.TestCase):
    def setUp(self):
        self.velmo = Velmo(EXECUTABLE)
        self.addCleanup(self.velmo.close)

    def checked(self, names):
        return [name for name in names if is_checked(self.velmo.get(name, "check box"))]

    def saved(self):
        parser = configparser.ConfigParser()
        parser.read(self.velmo.settings_path)
        return dict(parser["settings"])

    def test_stems_and_preset_by_their_toggle_actions(self):
        v = self.velmo
        v.listen("object:state-changed:checked", "object:property-change:accessible-name")
        hint = v.get("vocals.wav + other.wav", "label")
        self.assertEqual(self.checked(STEMS), ["vocals"])
        self.assertEqual(self.checked(PRESETS), ["High (2.5x)"])

        for stem in ["vocals", "drums", "bass"]:
            button = v.get(stem, "check box")
            self.assertEqual(action_names(button)[0], "Toggle")
            do_action(button, "Toggle")
        # What the buttons say is what the selection is: the hint follows them.
        self.assertEqual(self.checked(STEMS), ["drums", "bass"])
        self.assertEqual(hint.name, "drums.wav, bass.wav, other.wav (vocals+other)")
        # ... and the client heard the hint change without asking.
        pump(lambda: "drums.wav, bass.wav, other.wav (vocals+other)" in v.heard(
            "object:property-change:accessible-name", "label"), what="the stem hint's name-change event")

        do_action(v.get("Normal (1x)", "check box"), "Toggle")
        self.assertEqual(self.checked(PRESETS), ["Normal (1x)"])
        # The selected preset stays selected when toggled again.
        do_action(v.get("Normal (1x)", "check box"), "Toggle")
        self.assertEqual(self.checked(PRESETS), ["Normal (1x)"])

        do_action(v.get("Save Settings", "push button"), "Press")
        pump(lambda: "stems" in self.saved(), what="the settings file")
        self.assertEqual(self.saved()["stems"], "drums,bass")
        self.assertEqual(self.saved()["quality"], "Normal (1x)")

    def test_output_folder_typed_through_the_bus(self):
        v = self.velmo
        entry = v.get("Output folder", "text")
        folder = os.path.join(v.folder, "out")
        entry.queryEditableText().setTextContents(folder)
        pump(lambda: v.find(os.path.join(folder, "velmo", "<songname>"), "label") is not None,
             what="the output hint")
        self.assertEqual(entry.queryText().getText(0, -1), folder)

    def test_open_dialog_adds_a_file(self):
        v = self.velmo
        song = os.path.join(v.folder, "song.wav")
        write_tone_wav(song, 0.5)
        do_action(v.get("Open Files...", "push button"), "Press")
        dialog = pump(v.dialog, what="the Open dialog")
        # Qt's own dialog: its file-name field is named after its label.
        name_field = pump(lambda: v.find("File name:", "text", within=dialog), what="the file-name field")
        name_field.queryEditableText().setTextContents(song)
        open_button = v.get("Open", "push button", within=dialog)
        pump(lambda: is_enabled(open_button), what="the Open button to accept the name")
        do_action(open_button, "Press")
        pump(lambda: v.dialog() is None, what="the dialog to close")
        pump(lambda: v.rows() == [("song.wav", "")], what="the new row")

        # Clear List empties it again, as its click does.
        do_action(v.get("Clear List", "push button"), "Press")
        pump(lambda: v.rows() == [], what="the list to empty")

    def test_keyboard_reaches_every_control_in_reading_order(self):
        v = self.velmo
        v.listen("object:state-changed:focused")
        v.click_window_margin()

        def focused():
            return [e.name for e in v.events if e.detail == 1]

        # A drop-down is heard by its item (and named by its label, below).
        order = ["Save Settings", "Open Files...", "Clear List", "File list"] + STEMS + PRESETS + [
            "Output folder", "Browse...", "WAV 32-bit float", "44.1 kHz", "Start"]
        # The window starts with the focus on its first control; Tab walks on
        # and comes round again (Cancel is disabled until a batch runs).
        pump(lambda: focused()[-1:] == ["Save Settings"], what="the first control to have the focus")
        for expected in order[1:] + order[:1]:
            v.key("Tab")
            pump(lambda: focused()[-1] == expected, what="focus on %r, heard %s" % (expected, focused()[-3:]))
        for expected in reversed(order):
            v.key("ISO_Left_Tab")
            pump(lambda: focused()[-1] == expected, what="focus back on %r, heard %s" % (expected, focused()[-3:]))

        # Space and Return press what has the focus.
        for expected in order[1:order.index("bass") + 1]:
            v.key("Tab")
            pump(lambda: focused()[-1] == expected, what="focus on %r" % expected)
        v.key("space")
        pump(lambda: self.checked(STEMS) == ["vocals", "bass"], what="Space to select bass")
        v.key("Tab")
        v.key("Return")
        pump(lambda: self.checked(STEMS) == ["vocals", "bass", "other"], what="Return to select other")
        self.assertEqual(v.get("vocals.wav, bass.wav, other.wav, rest.wav (drums)", "label").getRoleName(), "label")

    def labelled(self, label):
        """The drop-down that the label of this name names, as a screen reader finds it."""
        for node in walk(self.velmo.window):
            if node.getRoleName() != "combo box":
                continue
            for relation in node.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and any(
                        relation.getTarget(i).name == label for i in range(relation.getNTargets())):
                    return node
        raise AssertionError("no drop-down labelled %r" % label)

    def test_format_and_rate_by_the_keyboard(self):
        v = self.velmo
        v.listen("object:state-changed:focused")
        formats = self.labelled("Output format")
        rates = self.labelled("Sample rate")
        self.assertEqual(formats.name, "WAV 32-bit float")
        self.assertEqual([item.name for item in formats[0]], [
            "WAV 32-bit float", "WAV 24-bit", "WAV 16-bit", "FLAC 24-bit", "FLAC 16-bit", "MP3 320 kbps",
            "MP3 VBR (V0)"])
        self.assertEqual([item.name for item in rates[0]], ["44.1 kHz", "Same as source"])
        hint = v.get("vocals.wav + other.wav", "label")

        v.click_window_margin()
        pump(lambda: any(e.detail == 1 and e.name == "Save Settings" for e in v.events), what="the first control")
        for _ in range(13):
            v.key("Tab")
        pump(lambda: states(formats).contains(pyatspi.STATE_FOCUSED), what="the focus on the format")
        for _ in range(3):
            v.key("Down")
        pump(lambda: formats.name == "FLAC 24-bit", what="FLAC 24-bit chosen")
        # The stem hint names the files that will be written.
        pump(lambda: hint.name == "vocals.flac + other.flac", what="the stem hint in FLAC")
        v.key("Tab")
        pump(lambda: states(rates).contains(pyatspi.STATE_FOCUSED), what="the focus on the rate")
        v.key("Down")
        pump(lambda: rates.name == "Same as source", what="the source's rate chosen")

        do_action(v.get("Save Settings", "push button"), "Press")
        pump(lambda: "format" in self.saved(), what="the settings file")
        self.assertEqual(self.saved()["format"], "flac-24")
        self.assertEqual(self.saved()["rate"], "source")


if __name__ == "__main__":
    EXECUTABLE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
