"""The largest difference between the stems the engine computes with torch's own
thread count and with a given one: the same bag, the same clip and the same
random shifts, so that only the order of the floating-point sums differs.

Usage: python thread_stem_difference.py THREADS SECONDS
Prints "engine_threads_stem_max_difference: value" (full scale is 1.0) and the
largest stem sample, to set it against.
"""
import math
import random
import sys

import torch
from demucs.apply import apply_model
from demucs.pretrained import get_model


def tone_clip(seconds, rate):
    # A few tones in both channels, as the benchmarks' WAV clips have.
    t = torch.arange(int(seconds * rate), dtype=torch.float32) / rate
    left = sum(0.2 * torch.sin(2 * math.pi * f * t) for f in (220.0, 330.0, 440.0))
    right = sum(0.2 * torch.sin(2 * math.pi * f * t) for f in (247.0, 370.0, 494.0))
    return torch.stack([left, right])


def separate(model, mix, threads):
    torch.set_num_threads(threads)
    random.seed(1516)  # the shifts' offsets
    with torch.no_grad():
        return apply_model(model, mix[None], shifts=2, split=True, overlap=0.25)[0]


def main():
    threads = int(sys.argv[1])
    seconds = float(sys.argv[2])
    own = torch.get_num_threads()
    model = get_model("htdemucs_ft")
    model.eval()
    mix = tone_clip(seconds, model.samplerate)
    reference = separate(model, mix, own)
    chosen = separate(model, mix, threads)
    print(f"engine_threads_compared_torch_default: {own}")
    print(f"engine_threads_compared_chosen: {threads}")
    print(f"engine_threads_stem_peak: {reference.abs().max().item():.6f}")
    print(f"engine_threads_stem_max_difference: {(reference - chosen).abs().max().item():.10f}")


if __name__ == "__main__":
    main()
