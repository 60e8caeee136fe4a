"""Writes random-weight checkpoints for the models Velmo offers, under their real names:
the bag htdemucs_ft (four sub-models, one for each source), htdemucs (one model) and
htdemucs_6s (one model with six sources: guitar and piano besides the four).

Run it with the engine's own interpreter (scripts/setup-engine does):

    /opt/velmo-engine/venv/bin/python scripts/make_random_checkpoints.py --size reduced --torch-home DIR

No machine here can download the real weights. The engine builds each model as a bag from
its own package data (remote/<name>.yaml names the bag's model signatures, one for
htdemucs and htdemucs_6s; remote/files.txt maps each signature to a download address)
and fetches each model through torch.hub,
which uses a file that already sits in $TORCH_HOME/hub/checkpoints/ under the base name
of its download address. torch.hub checks the hash part of that name only when it
downloads; a file that is already there is loaded as it is. So these files need exactly
the engine's file names and the engine's checkpoint format, and nothing else: the
names are read from the installed engine, never written down here.

Sizes:
  full     the architecture and hyper-parameters of the real models (htdemucs and
           htdemucs_6s share the htdemucs_ft sub-models'; htdemucs_6s has two sources
           more), for benchmarks: the same memory and compute per chunk as the real ones.
  reduced  the same model class, sources, sample rate and segment (so the engine cuts a
           track into the same chunks and prints the same progress bars and writes the
           same files) but so few channels that one pass takes a fraction of a second.

Each checkpoint has a seed of its own that never changes, so a cache made again holds
the same bytes and the networks prepared from it keep their names.
"""

import argparse
import os
import socket
import sys
import urllib.parse
from fractions import Fraction
from pathlib import Path

import torch
import yaml
from demucs import pretrained
from demucs.apply import BagOfModels
from demucs.htdemucs import HTDemucs
from demucs.states import serialize_model
from omegaconf import OmegaConf

FOUR_SOURCES = ["drums", "bass", "other", "vocals"]
SIX_SOURCES = FOUR_SOURCES + ["guitar", "piano"]

# Each model by the engine's name for it: its sources and the seed of its first
# checkpoint, the others taking the seeds after it in the bag's order. htdemucs_ft keeps
# the seeds 0-3 it always had.
MODELS = {
    "htdemucs_ft": (FOUR_SOURCES, 0),
    "htdemucs": (FOUR_SOURCES, 4),
    "htdemucs_6s": (SIX_SOURCES, 5),
}

# The htdemucs_ft models: the engine's htdemucs training defaults with the overrides its
# release was trained with, and the 7.8 s segment (10 s training excerpts less the time
# that pitch and shift augmentation trim off) that decides the engine's chunk length.
FULL = {
    "sources": FOUR_SOURCES,
    "audio_channels": 2,
    "samplerate": 44100,
    "segment": Fraction(39, 5),
    "channels": 48,
    "channels_time": None,
    "growth": 2,
    "nfft": 4096,
    "wiener_iters": 0,
    "end_iters": 0,
    "wiener_residual": False,
    "cac": True,
    "depth": 4,
    "rewrite": True,
    "multi_freqs": [],
    "multi_freqs_depth": 3,
    "freq_emb": 0.2,
    "emb_scale": 10,
    "emb_smooth": True,
    "kernel_size": 8,
    "stride": 4,
    "time_stride": 2,
    "context": 1,
    "context_enc": 0,
    "norm_starts": 4,
    "norm_groups": 4,
    "dconv_mode": 3,
    "dconv_depth": 2,
    "dconv_comp": 8,
    "dconv_init": 1e-3,
    "bottom_channels": 512,
    "t_layers": 5,
    "t_hidden_scale": 4.0,
    "t_heads": 8,
    "t_dropout": 0.02,
    "t_layer_scale": True,
    "t_gelu": True,
    "t_emb": "sin",
    "t_max_positions": 10000,
    "t_max_period": 10000.0,
    "t_weight_pos_embed": 1.0,
    "t_cape_mean_normalize": True,
    "t_cape_augment": True,
    "t_cape_glob_loc_scale": [5000.0, 1.0, 1.4],
    "t_sin_random_shift": 0,
    "t_norm_in": True,
    "t_norm_in_group": False,
    "t_group_norm": False,
    "t_norm_first": True,
    "t_norm_out": True,
    "t_weight_decay": 0.05,
    "t_lr": None,
    "t_sparse_self_attn": False,
    "t_sparse_cross_attn": False,
    "t_mask_type": "diag",
    "t_mask_random_seed": 42,
    "t_sparse_attn_window": 400,
    "t_global_window": 100,
    "t_sparsity": 0.95,
    "t_auto_sparsity": False,
    "t_cross_first": False,
    "rescale": 0.1,
}

# Only widths, heads and layer counts shrink. The STFT size, strides and depth stay, so the
# frequency branch still folds down to one bin and every code path of the full model runs
# (both DConv branches, the bottom projection, self- and cross-attention layers). One head:
# attention over the whole segment costs the same at any width and dominates with eight.
REDUCED = dict(FULL, channels=8, bottom_channels=16, t_layers=2, t_heads=1, t_hidden_scale=1.0, dconv_depth=1)

SIZES = {"full": FULL, "reduced": REDUCED}


def checkpoint_paths(name):
    """(signature, path) of each model of the bag `name`, as the engine's loader finds them."""
    remote = pretrained.REMOTE_ROOT
    bag = yaml.safe_load((remote / f"{name}.yaml").read_text())
    # The loader's own parser of files.txt, so the names cannot drift from what it asks for.
    urls = pretrained._parse_remote_files(remote / "files.txt")
    checkpoints = Path(torch.hub.get_dir()) / "checkpoints"
    for sig in bag["models"]:
        file_name = os.path.basename(urllib.parse.urlparse(urls[sig]).path)
        yield sig, checkpoints / file_name


def write_checkpoint(path, kwargs, seed, size):
    torch.manual_seed(seed)
    model = HTDemucs(**kwargs)
    # The engine's own serializer: class, init arguments, half-precision state.
    package = serialize_model(model, OmegaConf.create({"random_weights": True, "size": size}), half=True)
    path.parent.mkdir(parents=True, exist_ok=True)
    partial = path.with_name(path.name + ".partial")
    torch.save(package, partial)
    os.replace(partial, path)


def refuse_network(*_args, **_kwargs):
    raise OSError("the checkpoint check must not reach the network")


def check_bag(name, kwargs, count):
    """Loads the bag the way `demucs -n NAME` does, with every connection refused."""
    socket.socket.connect = refuse_network
    socket.create_connection = refuse_network
    model = pretrained.get_model(name)
    assert isinstance(model, BagOfModels), type(model)
    assert len(model.models) == count, len(model.models)
    assert model.sources == kwargs["sources"], model.sources
    for sub in model.models:
        assert isinstance(sub, HTDemucs), type(sub)
        assert sub.sources == kwargs["sources"], sub.sources
        assert sub.samplerate == kwargs["samplerate"], sub.samplerate
        assert sub.segment == kwargs["segment"], sub.segment
        assert sub.channels == kwargs["channels"], sub.channels
    return sum(p.numel() for p in model.models[0].parameters())


def main():
    parser = argparse.ArgumentParser(description="Random-weight checkpoints of " + ", ".join(MODELS)
                                     + " for the installed engine.")
    parser.add_argument("--size", choices=sorted(SIZES), required=True)
    parser.add_argument("--torch-home", type=Path, required=True, help="the TORCH_HOME the engine will run with")
    args = parser.parse_args()

    # torch.hub derives its folder from TORCH_HOME; set it so the derivation is the engine's.
    os.environ["TORCH_HOME"] = str(args.torch_home.resolve())
    seeds = set()
    for name, (sources, first_seed) in MODELS.items():
        kwargs = dict(SIZES[args.size], sources=sources)
        checkpoints = list(checkpoint_paths(name))
        for seed, (sig, path) in enumerate(checkpoints, first_seed):
            assert seed not in seeds, f"{name}'s {sig} would take seed {seed} again"
            seeds.add(seed)
            write_checkpoint(path, kwargs, seed, args.size)
            print(f"{name} {sig}: {path} ({path.stat().st_size} bytes)")
        params = check_bag(name, kwargs, len(checkpoints))
        print(f"{name} loads from {args.torch_home} without the network ({args.size}, {params} parameters a model)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
