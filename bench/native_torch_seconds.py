"""Seconds per segment of one htdemucs_ft sub-model's network (the part the native
engine runs on OpenVINO) on torch, as the Python engine runs it: the median of three
runs after one to warm up, on one thread per logical CPU as the engine computes. Run on
the engine's Python with TORCH_HOME set."""

import importlib.util
import os
import statistics
import time
from pathlib import Path

import torch
from demucs.pretrained import get_model

script = Path(__file__).resolve().parent.parent / "native" / "python" / "export_network.py"
module_spec = importlib.util.spec_from_file_location("export_network", script)
exporter = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(exporter)

torch.set_num_threads(os.cpu_count())
model = get_model("htdemucs_ft").models[0].eval()
length, frames = exporter.segment_shape(model)
network = exporter.segment_network_class()(model)
generator = torch.Generator().manual_seed(1)
mix = 0.2 * torch.randn(1, 2, length, generator=generator)
mag = 0.2 * torch.randn(1, 4, model.nfft // 2, frames, generator=generator)
times = []
# The native engine's network computes the sub-model's own source alone; so does this.
with torch.no_grad(), exporter.own_source_only(model, 0):
    for run in range(4):
        start = time.perf_counter()
        network(mix, mag)
        if run:
            times.append(time.perf_counter() - start)
print(f"native_torch_segment_seconds: {statistics.median(times):.3f}")
