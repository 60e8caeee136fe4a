"""Runs demucs's own separate.main with the network part of every HTDemucs
replaced by the test double that tests/native/scalingnetwork.cpp implements,
and records the shift offsets demucs draws.

    demucs_reference.py OFFSETS_FILE -- SEPARATE_ARGS...

SEPARATE_ARGS are demucs's own, `-n NAME` choosing the model (htdemucs_ft,
htdemucs, htdemucs_6s); the stems go to OUT/NAME/TRACK/SOURCE.wav, one for each of
the model's sources. Everything around the network is demucs's: loading,
normalisation, apply_model (shifts, segments, weights, the bag), HTDemucs's padding,
_spec, _magnitude, _mask and _ispec, and save_audio. OFFSETS_FILE receives the drawn
offsets, one per line, in the order drawn (sub-model by sub-model, shift by shift):
SHIFTS for a one-model bag such as htdemucs, four times as many for htdemucs_ft.
"""
import random
import sys

import torch as th
from torch.nn import functional as F

import demucs.apply
import demucs.separate
from demucs.htdemucs import HTDemucs


# The double's network for sub-model m: source k's spectrum is the input
# spectrum with channel (c + 2k) % 4 in place of channel c, times
# a(m, k) * (1 + f / 2048) * (1 + t / T); its waveform is the input with channel
# (c + k) % 2 in place of channel c, times b(m, k) * (1 + i / L).
def spec_gain(m, k):
    return 0.5 + 0.25 * k + 0.125 * m


def wave_gain(m, k):
    return 0.25 + 0.125 * k - 0.0625 * m


def double_forward(self, mix):
    # HTDemucs.forward (eval, use_train_segment) with the body between the
    # normalised inputs and the de-normalised outputs replaced.
    assert self.use_train_segment and not self.training
    length_pre_pad = None
    training_length = int(self.segment * self.samplerate)
    if mix.shape[-1] < training_length:
        length_pre_pad = mix.shape[-1]
        mix = F.pad(mix, (0, training_length - length_pre_pad))
    z = self._spec(mix)
    mag = self._magnitude(z).to(mix.device)
    B, C, Fq, T = mag.shape
    L = mix.shape[-1]
    m = self.velmo_index
    gain = (1 + th.arange(Fq, dtype=th.float32)[:, None] / Fq) * (1 + th.arange(T, dtype=th.float32)[None, :] / T)
    ramp = 1 + th.arange(L, dtype=th.float32) / L
    S = len(self.sources)
    x = th.stack([th.stack([spec_gain(m, k) * gain * mag[:, (c + 2 * k) % 4] for c in range(C)], dim=1)
                  for k in range(S)], dim=1)
    xt = th.stack([th.stack([wave_gain(m, k) * ramp * mix[:, (c + k) % 2] for c in range(2)], dim=1)
                   for k in range(S)], dim=1)
    zout = self._mask(z, x)
    x = self._ispec(zout, training_length)
    x = xt + x
    if length_pre_pad:
        x = x[..., :length_pre_pad]
    return x


def main():
    offsets_file = sys.argv[1]
    assert sys.argv[2] == "--"
    args = sys.argv[3:]

    load = demucs.separate.get_model_from_args

    def load_and_mark(parsed):
        bag = load(parsed)
        for index, model in enumerate(bag.models):
            model.velmo_index = index
        return bag

    demucs.separate.get_model_from_args = load_and_mark
    HTDemucs.forward = double_forward

    drawn = []
    draw = random.randint

    def recording_randint(a, b):
        value = draw(a, b)
        drawn.append(value)
        return value

    demucs.apply.random.randint = recording_randint
    demucs.separate.main(args)
    with open(offsets_file, "w") as out:
        out.writelines(f"{value}\n" for value in drawn)


if __name__ == "__main__":
    main()
