"""Torch's side of the native network tests, run on the engine's Python.

    TORCH_HOME=... python torch_reference.py reference [--bag NAME] --model K --seed S --out DIR
        Writes DIR/{mix,mag,spectrum,wave}.f32 (raw float32, row-major, no batch axis): a
        seeded random segment, its complex-as-channels spectrum as HTDemucs computes it,
        and the outputs of the exported network of sub-model K of the bag NAME
        (htdemucs_ft by default) computed by torch: [S, 4, 2048, T] and [S, 2, L] for
        the S sources that network computes (source K alone in a bag of specialists such
        as htdemucs_ft, every source of a one-model bag such as htdemucs or htdemucs_6s,
        in the model's order). Fails unless those outputs, through HTDemucs's own mask and
        inverse STFT, give what HTDemucs.forward gives for each of those sources.

    python torch_reference.py other-network --out FILE
        Writes an ONNX network with the inputs and outputs of a segment network by
        name, but of other shapes.

    python torch_reference.py alter --checkpoint PATH --how reweight|random-shift|truncate
        Saves a checkpoint again with other random weights, with a cross-transformer
        that shifts its positional embedding at random, or cut to half its size.
"""

import argparse
import importlib.util
import sys
from pathlib import Path

import torch

HERE = Path(__file__).resolve().parent
EXPORT_SCRIPT = HERE.parent.parent / "native" / "python" / "export_network.py"


def export_module():
    module_spec = importlib.util.spec_from_file_location("export_network", EXPORT_SCRIPT)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def reference(args):
    from demucs.pretrained import get_model

    exporter = export_module()
    bag = get_model(args.bag)
    if not 0 <= args.model < len(bag.models):
        sys.exit(f"{args.bag} has no sub-model {args.model} (its sub-models are numbered 0 to {len(bag.models) - 1})")
    model = bag.models[args.model].eval()
    # What the export makes sub-model K's network compute, by the same rule.
    source = exporter.network_sources(args.bag, bag.weights, len(bag.models))[args.model]
    sources = range(len(model.sources)) if source is None else [source]
    length, frames = exporter.segment_shape(model)
    generator = torch.Generator().manual_seed(args.seed)
    with torch.no_grad():
        mix = 0.2 * torch.randn(1, model.audio_channels, length, generator=generator)
        z = model._spec(mix)
        mag = model._magnitude(z)
        assert mag.shape[-1] == frames, (mag.shape, frames)
        # Before the network rewrites the normalisations' and the attention's forward.
        whole = model(mix)[:, list(sources)]
        with exporter.computing(model, source):
            spectrum, wave = exporter.segment_network_class()(model)(mix, mag)
        assert spectrum.shape[1] == wave.shape[1] == len(sources), (spectrum.shape, wave.shape)
        split = model._ispec(model._mask(z, spectrum), length) + wave
    differences = [(whole[:, i] - split[:, i]).abs().max().item() for i in range(len(sources))]
    for k, difference in zip(sources, differences):
        print(f"{model.sources[k]}: forward against network + mask + inverse STFT: {difference:.3g}")
    if not all(difference <= 1e-5 for difference in differences):
        sys.exit("the exported network does not reproduce HTDemucs.forward")
    args.out.mkdir(parents=True, exist_ok=True)
    for name, tensor in (("mix", mix), ("mag", mag), ("spectrum", spectrum), ("wave", wave)):
        tensor[0].contiguous().numpy().astype("<f4").tofile(args.out / f"{name}.f32")


def other_network(args):
    class Halves(torch.nn.Module):
        def forward(self, mix, mag):
            return mag * 0.5, mix * 0.5

    # The inputs' and outputs' names are the exported networks' own.
    torch.onnx.export(Halves(), (torch.zeros(1, 2, 1000), torch.zeros(1, 4, 2048, 3)), str(args.out),
                      opset_version=17, input_names=["mix", "mag"], output_names=["spectrum", "wave"])


def alter(args):
    path = args.checkpoint
    if args.how == "truncate":
        data = path.read_bytes()
        path.write_bytes(data[: len(data) // 2])
        return
    package = torch.load(path, map_location="cpu")
    if args.how == "reweight":
        generator = torch.Generator().manual_seed(1234)
        for name, tensor in package["state"].items():
            if tensor.is_floating_point():
                package["state"][name] = tensor + 0.01 * torch.randn(tensor.shape, generator=generator).to(tensor.dtype)
    else:
        package["kwargs"]["t_sin_random_shift"] = 1
    torch.save(package, path)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    ref = sub.add_parser("reference")
    ref.add_argument("--bag", default="htdemucs_ft", help="the bag of models, as demucs -n names it")
    ref.add_argument("--model", type=int, required=True, help="the sub-model's index in the bag")
    ref.add_argument("--seed", type=int, default=0)
    ref.add_argument("--out", type=Path, required=True)
    alt = sub.add_parser("alter")
    alt.add_argument("--checkpoint", type=Path, required=True)
    alt.add_argument("--how", choices=["reweight", "random-shift", "truncate"], required=True)
    other = sub.add_parser("other-network")
    other.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()
    {"reference": reference, "alter": alter, "other-network": other_network}[args.command](args)


if __name__ == "__main__":
    main()
