"""Runs demucs's own separate.main, model and all, and records the shift offsets
apply_model draws, so that the native engine can be given the same ones.

    demucs_offsets.py OFFSETS_FILE -- SEPARATE_ARGS...

SEPARATE_ARGS are demucs's own, `-n NAME` choosing the model (htdemucs_ft,
htdemucs, htdemucs_6s); the stems go to OUT/NAME/TRACK/SOURCE.wav. Seeding alone
would not do: HTDemucs's cross-transformer draws from Python's random stream between
two of apply_model's offsets. OFFSETS_FILE receives the drawn offsets, one per line,
in the order drawn (sub-model by sub-model, shift by shift): SHIFTS for a one-model
bag such as htdemucs, four times as many for htdemucs_ft.
"""
import random
import sys

import demucs.apply
import demucs.separate


def main():
    offsets_file = sys.argv[1]
    assert sys.argv[2] == "--"
    random.seed(1)
    drawn = []
    draw = random.randint

    def recording_randint(a, b):
        value = draw(a, b)
        drawn.append(value)
        return value

    demucs.apply.random.randint = recording_randint
    demucs.separate.main(sys.argv[3:])
    with open(offsets_file, "w") as out:
        out.writelines(f"{value}\n" for value in drawn)


if __name__ == "__main__":
    main()
