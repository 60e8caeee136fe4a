"""Prepares the network of each sub-model of a Demucs bag for the native engine.

    TORCH_HOME=... python export_network.py --out DIR [--model htdemucs_ft] [--site DIR]

The network is the part of HTDemucs.forward between the STFT and its inverse: the
normalisation of the magnitude and of the waveform, the encoders, the cross-transformer,
the decoders and the de-normalisation. The STFT, the complex mask and the inverse STFT
stay outside (complex operations do not convert); the native engine does them. What a
network computes follows the bag's weights, by which the engine combines them: where
the bag weighs each sub-model for one source alone (htdemucs_ft), each network computes
only that source; a bag of one model weighed for all its sources alike (htdemucs,
htdemucs_6s: no weights, so all of them 1) has one network computing every source, in
the model's order. A bag weighed any other way is refused.

Each sub-model is written to DIR/<signature>-<key><revision>.onnx, where <key> is the first
16 hex digits of the SHA-256 of its checkpoint file, so a changed checkpoint gets a new
file, and <revision> names the graph this script writes (GRAPH_REVISION).
A file is written under a temporary name (<final>.partial-<pid>) and renamed when
complete: a file under its final name is always whole. Sub-models whose file exists are
skipped, and the sub-models' files of an earlier revision are removed. Prints
"preparing K/N SIGNATURE" before each export, "prepared K/N PATH" after it; on failure
the last line says why and the exit code is not 0: 65 for a checkpoint that cannot be
read or whose model has other sources than --sources lists. Never downloads: a
checkpoint missing from TORCH_HOME is a failure.
"""

import argparse
import contextlib
import copy
import hashlib
import math
import os
import re
import sys
import warnings
from pathlib import Path

KEY_DIGITS = 16
# Changes with the graph this script writes, so that networks prepared by an earlier
# version are prepared again: "-g2" runs the frequency layers' residual branches in place,
# "-g3" the decoders' transposed convolutions as phase convolutions and the
# cross-transformer's normalisations without transposes, "-g4" only the sub-model's own
# source, "-g5" every GroupNorm(1, C) of a branch in the form OpenVINO fuses, the
# attention's heads batch first, the frequency layers' and rewrites' gates from two
# convolutions and the spectrum output named in full, "-g6" the frequency layers' row
# statistics with a centred variance (finite in bfloat16).
GRAPH_REVISION = "-g6"


# The exit code of a model file that is not what the model needs (damaged, cut short or
# another model's): no engine can run it, so the engine fails the file instead of
# handing it to another.
MODEL_FILE_REFUSED = 65  # sysexits.h EX_DATAERR


def fail(message, code=1):
    print(f"error: {message}", flush=True)
    sys.exit(code)


def checkpoint_key(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()[:KEY_DIGITS]


def bag_checkpoints(name):
    """The bag's signatures in its own order, each with its checkpoint file in the
    model cache (where demucs's remote repository keeps it); the bag's segment length
    and its weights, None where it does not set them."""
    import torch.hub
    import yaml
    from demucs.pretrained import REMOTE_ROOT, _parse_remote_files

    bag_file = REMOTE_ROOT / f"{name}.yaml"
    if not bag_file.is_file():
        fail(f"{name} is not a bag of models known to demucs")
    with open(bag_file) as f:
        bag = yaml.safe_load(f)
    urls = _parse_remote_files(REMOTE_ROOT / "files.txt")
    folder = Path(torch.hub.get_dir()) / "checkpoints"
    # A bag may set its sub-models' segment length, as BagOfModels does.
    files = [(sig, folder / urls[sig].rsplit("/", 1)[-1]) for sig in bag["models"]]
    return files, bag.get("segment"), bag.get("weights")


def network_sources(name, weights, count):
    """What each sub-model's network computes, as the native engine combines the networks
    by the bag's weights: where the bag weighs sub-model k for source k alone, that
    source's index (k); where it is one model weighed for all its sources alike (no
    weights: apply_model takes them all as 1), None, every source. Any other bag would
    need the networks' sources mixed by weight, which the native engine does not do."""
    rows = None if weights is None else [[float(w) for w in row] for row in weights]
    if count == 1 and (rows is None or (len(rows) == 1 and all(w == 1.0 for w in rows[0]))):
        return [None]
    if rows == [[1.0 if j == k else 0.0 for j in range(count)] for k in range(count)]:
        return list(range(count))
    fail(f"the bag {name} weighs its sub-models neither each for its own source alone "
         "nor as one model for all its sources")


def check_weights_fit(name, weights, model, sig):
    """The bag's weights have one column per source of the sub-model (as BagOfModels
    asserts when demucs loads the bag)."""
    if weights is not None and any(len(row) != len(model.sources) for row in weights):
        fail(f"the bag {name}'s weights do not give one for each of sub-model {sig}'s "
             f"{len(model.sources)} sources")


def frequency_layers():
    """HEncLayer.forward and HDecLayer.forward (demucs 4.0.1), the frequency layers
    with its residual branch (DConv) run on the [B, C, Fr, T] layout as it is: each of
    the branch's 1-D convolutions over time becomes a 2-D convolution of height one
    and each GroupNorm(1, C) a normalisation over (C, T) per frequency row; a gate
    after one takes its halves from two convolutions. The original moves Fr next to
    B and back around the branch, two transposes of the layer's whole activation that
    took a tenth of the network's time on OpenVINO.
    Same arithmetic: the weights are the layers' own, reshaped in the graph.

    Returns (encode, decode) for a layer of either branch."""
    import torch
    from demucs.transformer import LayerScale
    from torch import nn
    from torch.nn import functional as F

    def rows_fit(dconv):
        kinds = (nn.Conv1d, nn.GroupNorm, nn.GELU, nn.ReLU, nn.GLU, LayerScale, nn.Identity)
        return all(isinstance(module, kinds) and (not isinstance(module, nn.GroupNorm) or module.num_groups == 1)
                   for layer in dconv.layers for module in layer)

    def group_norm_rows(norm, x):
        # The statistics per row, then one multiply-add over the activation, which
        # OpenVINO fuses. The variance is the mean square of the centred activation:
        # as E[x^2] - E[x]^2 it cancels where a row's mean is large beside its spread,
        # and in bfloat16 (8 bits of mantissa) it went negative, so the square root
        # made every later value NaN.
        mean = x.mean(dim=(1, 3), keepdim=True)
        centred = x - mean
        variance = (centred * centred).mean(dim=(1, 3), keepdim=True)
        scale = norm.weight[:, None, None] * torch.rsqrt(variance + norm.eps)
        return centred * scale + norm.bias[:, None, None]

    def conv_rows(conv, x, channels=slice(None)):
        bias = None if conv.bias is None else conv.bias[channels]
        return F.conv2d(x, conv.weight[channels].unsqueeze(2), bias, stride=(1, conv.stride[0]),
                        padding=(0, conv.padding[0]), dilation=(1, conv.dilation[0]), groups=conv.groups)

    def gated_rows(conv, norm, x):
        # F.glu(group_norm_rows(norm, conv_rows(conv, x)), dim=1) with the gate's two
        # halves from two convolutions: OpenVINO would copy them out of the one
        # convolution's channels-last output element by element. The statistics
        # still span both halves, the variance centred as in group_norm_rows.
        half = conv.out_channels // 2
        a = conv_rows(conv, x, slice(0, half))
        b = conv_rows(conv, x, slice(half, None))
        mean = (a.mean(dim=(1, 3), keepdim=True) + b.mean(dim=(1, 3), keepdim=True)) / 2
        a = a - mean
        b = b - mean
        variance = ((a * a).mean(dim=(1, 3), keepdim=True) + (b * b).mean(dim=(1, 3), keepdim=True)) / 2
        rstd = torch.rsqrt(variance + norm.eps)

        def normalised(z, channels):
            scale = norm.weight[channels, None, None] * rstd
            return z * scale + norm.bias[channels, None, None]

        return normalised(a, slice(0, half)) * torch.sigmoid(normalised(b, slice(half, None)))

    def module_rows(module, x):
        if isinstance(module, nn.Conv1d):
            return conv_rows(module, x)
        if isinstance(module, nn.GroupNorm):
            return group_norm_rows(module, x)
        if isinstance(module, nn.GLU):
            return F.glu(x, dim=1)
        if isinstance(module, LayerScale):
            return module.scale[:, None, None] * x
        return module(x)  # GELU, ReLU, Identity: element by element

    def dconv_rows(dconv, y):
        if not rows_fit(dconv):
            B, C, Fr, T = y.shape
            y = dconv(y.permute(0, 2, 1, 3).reshape(-1, C, T))
            return y.view(B, Fr, C, T).permute(0, 2, 1, 3)
        for layer in dconv.layers:
            branch = y
            modules = list(layer)
            i = 0
            while i < len(modules):
                kinds = tuple(type(module) for module in modules[i:i + 3])
                if kinds == (nn.Conv1d, nn.GroupNorm, nn.GLU) and modules[i + 2].dim in (1, -2):
                    branch = gated_rows(modules[i], modules[i + 1], branch)
                    i += 3
                else:
                    branch = module_rows(modules[i], branch)
                    i += 1
            y = y + branch
        return y

    def encode(self, x, inject=None):
        """Any encoder layer, of either branch: the frequency layers' residual branch
        in rows, every layer's gate from two convolutions."""
        if not self.freq and x.dim() == 4:
            B, C, Fr, T = x.shape
            x = x.view(B, -1, T)
        if not self.freq:
            le = x.shape[-1]
            if not le % self.stride == 0:
                x = F.pad(x, (0, self.stride - (le % self.stride)))
        y = self.conv(x)
        if self.empty:
            return y
        if inject is not None:
            assert inject.shape[-1] == y.shape[-1], (inject.shape, y.shape)
            if inject.dim() == 3 and y.dim() == 4:
                inject = inject[:, :, None]
            y = y + inject
        y = F.gelu(self.norm1(y))
        if self.dconv:
            y = dconv_rows(self.dconv, y) if self.freq else self.dconv(y)
        if self.rewrite:
            z = rewrite_gated(self.rewrite, self.norm2, y)
        else:
            z = y
        return z

    def decode(self, x, skip, length):
        """Any decoder layer, of either branch: the frequency layers' residual branch
        in rows, every layer's transposed convolution as phases."""
        if self.freq and x.dim() == 3:
            B, C, T = x.shape
            x = x.view(B, self.chin, -1, T)
        if not self.empty:
            x = x + skip
            if self.rewrite:
                y = rewrite_gated(self.rewrite, self.norm1, x)
            else:
                y = x
            if self.dconv:
                y = dconv_rows(self.dconv, y) if self.freq else self.dconv(y)
        else:
            y = x
            assert skip is None
        z = self.norm2(transposed_as_phases(self.conv_tr, y))
        if self.freq:
            if self.pad:
                z = z[..., self.pad:-self.pad, :]
        else:
            z = z[..., self.pad:self.pad + length]
            assert z.shape[-1] == length, (z.shape[-1], length)
        if not self.last:
            z = F.gelu(z)
        return z, y

    return encode, decode


def transposed_as_phases(conv_tr, y):
    """conv_tr(y) for a transposed convolution whose kernel is a multiple of its stride
    (HTDemucs's: kernel 8, stride 4, along time or frequency), as one ordinary
    convolution followed by an interleave. Output sample S*q + r is
    sum_j y[q - j] * w[r + S*j]: for each phase r a convolution of K/S taps over y, so
    the S phases are one convolution with S times the output channels. OpenVINO runs
    the transposed form through a generic GEMM path at a third of the speed of its
    convolutions; this is the same arithmetic, the weights rearranged in the graph."""
    import torch.nn.functional as F

    w = conv_tr.weight
    stride, kernel = conv_tr.stride[0], conv_tr.kernel_size[0]
    taps = kernel // stride
    two_d = w.dim() == 4
    plain = (kernel % stride or conv_tr.groups != 1 or any(conv_tr.padding) or any(conv_tr.output_padding)
             or any(d != 1 for d in conv_tr.dilation) or (two_d and (conv_tr.kernel_size[1], conv_tr.stride[1]) != (1, 1)))
    if plain:
        return conv_tr(y)
    chin, chout = w.shape[0], w.shape[1]
    # [Cin, Cout, K] -> [Cout * S, Cin, K/S]: output channel co*S + r, tap t reads y[q + t - (taps-1)].
    phases = w.reshape(chin, chout, taps, stride).flip(2).permute(1, 3, 0, 2).reshape(chout * stride, chin, taps)
    # Each channel's bias for each of its phases (repeat_interleave exports one node per channel).
    bias = None if conv_tr.bias is None else conv_tr.bias[:, None].expand(chout, stride).reshape(-1)
    if two_d:
        z = F.conv2d(y, phases.unsqueeze(-1), bias, padding=(taps - 1, 0))
        B, _, Fr, T = z.shape
        return z.view(B, chout, stride, Fr, T).permute(0, 1, 3, 2, 4).reshape(B, chout, Fr * stride, T)
    z = F.conv1d(y, phases, bias, padding=taps - 1)
    B, _, L = z.shape
    return z.view(B, chout, stride, L).permute(0, 1, 3, 2).reshape(B, chout, L * stride)


def rewrite_gated(rewrite, norm, x):
    """F.glu(norm(rewrite(x)), dim=1) for a layer's 1x1 (or 1+2*context) rewrite
    convolution. Without a normalisation between them, the gate's two halves come from
    two convolutions of half the channels each: the same products, bit for bit, but
    OpenVINO no longer copies the halves out of the convolution's channels-last output
    one element at a time. With one, the statistics span both halves, so it stays."""
    import torch
    from torch import nn
    from torch.nn import functional as F

    if not isinstance(norm, nn.Identity):
        return F.glu(norm(rewrite(x)), dim=1)
    half = rewrite.out_channels // 2
    conv = F.conv2d if rewrite.weight.dim() == 4 else F.conv1d
    bias = rewrite.bias

    def part(rows):
        return conv(x, rewrite.weight[rows], None if bias is None else bias[rows], rewrite.stride,
                    rewrite.padding, rewrite.dilation, rewrite.groups)

    return part(slice(0, half)) * torch.sigmoid(part(slice(half, None)))


def standardised(x, eps):
    """x less its mean over every axis but the batch, over the square root of its
    variance there plus eps: GroupNorm(1, C) before its scale and shift. Written out,
    OpenVINO fuses it into one normalisation across the channels, whose statistics it
    sums on every thread; torch's own group_norm exports through a reshape to a single
    channel, which OpenVINO sums on one thread, in one long run that also rounds more."""
    import torch

    axes = tuple(range(1, x.dim()))
    mean = x.mean(dim=axes, keepdim=True)
    centred = x - mean
    variance = (centred * centred).mean(dim=axes, keepdim=True)
    return centred / torch.sqrt(variance + eps)


def normalise_in_place(model):
    """Every GroupNorm(1, C) of the model as `standardised` and its scale and shift. The
    cross-transformer's MyGroupNorm(1, C) normalises a (B, T, C) activation over (T, C)
    after moving C forward and moves it back after: two transposes of the whole
    activation per layer; the same normalisation over the last two axes as they lie,
    then each channel's scale and shift along C, needs neither. The time branch's
    GroupNorm(1, C) normalises [B, C, L] as it lies. Only the modules' forward
    changes: their parameters and names stay the model's."""
    import types

    from demucs.transformer import MyGroupNorm
    from torch import nn

    def channels_last(norm, x):
        return standardised(x, norm.eps) * norm.weight + norm.bias

    def channels_first(norm, x):
        along_channels = (-1,) + (1,) * (x.dim() - 2)
        return standardised(x, norm.eps) * norm.weight.view(along_channels) + norm.bias.view(along_channels)

    for module in model.modules():
        if type(module) is MyGroupNorm and module.num_groups == 1 and module.affine:
            module.forward = types.MethodType(channels_last, module)
        elif type(module) is nn.GroupNorm and module.num_groups == 1 and module.affine:
            module.forward = types.MethodType(channels_first, module)


def attention_heads_batch_first(model):
    """nn.MultiheadAttention with batch_first=True moves the batch behind the sequence,
    projects q, k and v in one product split three ways and puts the heads first with
    3-D transposes; OpenVINO then runs six copies of the activations around each
    attention beside its fused kernel. The same arithmetic with the heads split off as
    [B, L, H, D] and moved by 4-D transposes is the form OpenVINO fuses into its
    attention kernel, transposes included, and each projection is a product of its own.
    Only the module's forward changes: its parameters and their names stay the model's."""
    import math
    import types

    import torch
    from torch import nn
    from torch.nn import functional as F

    def forward(attn, query, key, value, key_padding_mask=None, need_weights=True, attn_mask=None,
                average_attn_weights=True):
        assert key_padding_mask is None and attn_mask is None, "HTDemucs's attention is unmasked"
        embed, heads = attn.embed_dim, attn.num_heads
        depth = embed // heads
        weight, bias = attn.in_proj_weight, attn.in_proj_bias

        def heads_of(x, part):
            rows = slice(part * embed, (part + 1) * embed)
            y = F.linear(x, weight[rows], bias[rows])
            return y.view(y.shape[0], y.shape[1], heads, depth).transpose(1, 2)

        q = heads_of(query, 0) / math.sqrt(depth)  # multi_head_attention_forward's q_scaled
        k = heads_of(key, 1)
        v = heads_of(value, 2)
        weights = torch.softmax(q @ k.transpose(-2, -1), dim=-1)
        out = (weights @ v).transpose(1, 2)
        out = out.reshape(out.shape[0], out.shape[1], embed)
        return attn.out_proj(out), None

    def fits(attn):
        return (attn.batch_first and attn._qkv_same_embed_dim and attn.in_proj_bias is not None
                and attn.bias_k is None and attn.bias_v is None and not attn.add_zero_attn)

    for module in model.modules():
        if type(module) is nn.MultiheadAttention and fits(module):
            module.forward = types.MethodType(forward, module)


def segment_network_class():
    import torch
    from einops import rearrange

    encode_layer, decode_layer = frequency_layers()

    class SegmentNetwork(torch.nn.Module):
        """HTDemucs.forward (demucs 4.0.1) from the magnitude to before the mask, for a
        segment of exactly the training length: the native engine always feeds such
        segments (as apply_model does), so forward's own padding to the training length
        never applies and the inverse STFT's length is the segment's.

        Inputs: mix [B, 2, L], mag [B, 4, Fq, T] (= _magnitude(_spec(mix))).
        Outputs: the spectrum [B, S, 4, Fq, T] (the mask's input) and wave [B, S, 2, L],
        both de-normalised; the separated sources are _ispec(_mask(z, spectrum), L) + wave.
        S is the number of sources the output layers compute: one under
        own_source_only."""

        def __init__(self, model):
            super().__init__()
            self.model = model
            normalise_in_place(model)
            attention_heads_batch_first(model)

        def forward(self, mix, mag):
            self = self.model  # noqa: PLW0642  the lines below are forward's own
            length = mix.shape[-1]
            if self.use_train_segment:
                assert length == int(self.segment * self.samplerate), (length, self.segment)
            x = mag

            B, C, Fq, T = x.shape

            mean = x.mean(dim=(1, 2, 3), keepdim=True)
            std = x.std(dim=(1, 2, 3), keepdim=True)
            x = (x - mean) / (1e-5 + std)

            xt = mix
            meant = xt.mean(dim=(1, 2), keepdim=True)
            stdt = xt.std(dim=(1, 2), keepdim=True)
            xt = (xt - meant) / (1e-5 + stdt)

            saved = []
            saved_t = []
            lengths = []
            lengths_t = []
            for idx, encode in enumerate(self.encoder):
                lengths.append(x.shape[-1])
                inject = None
                if idx < len(self.tencoder):
                    lengths_t.append(xt.shape[-1])
                    tenc = self.tencoder[idx]
                    xt = encode_layer(tenc, xt)
                    if not tenc.empty:
                        saved_t.append(xt)
                    else:
                        inject = xt
                x = encode_layer(encode, x, inject)
                if idx == 0 and self.freq_emb is not None:
                    frs = torch.arange(x.shape[-2], device=x.device)
                    emb = self.freq_emb(frs).t()[None, :, :, None].expand_as(x)
                    x = x + self.freq_emb_scale * emb

                saved.append(x)
            if self.crosstransformer:
                if self.bottom_channels:
                    b, c, f, t = x.shape
                    x = rearrange(x, "b c f t-> b c (f t)")
                    x = self.channel_upsampler(x)
                    x = rearrange(x, "b c (f t)-> b c f t", f=f)
                    xt = self.channel_upsampler_t(xt)

                x, xt = self.crosstransformer(x, xt)

                if self.bottom_channels:
                    x = rearrange(x, "b c f t-> b c (f t)")
                    x = self.channel_downsampler(x)
                    x = rearrange(x, "b c (f t)-> b c f t", f=f)
                    xt = self.channel_downsampler_t(xt)

            for idx, decode in enumerate(self.decoder):
                skip = saved.pop(-1)
                length_f = lengths.pop(-1)
                x, pre = decode_layer(decode, x, skip, length_f)
                offset = self.depth - len(self.tdecoder)
                if idx >= offset:
                    tdec = self.tdecoder[idx - offset]
                    length_t = lengths_t.pop(-1)
                    if tdec.empty:
                        assert pre.shape[2] == 1, pre.shape
                        pre = pre[:, :, 0]
                        xt, _ = decode_layer(tdec, pre, None, length_t)
                    else:
                        skip = saved_t.pop(-1)
                        xt, _ = decode_layer(tdec, xt, skip, length_t)

            assert len(saved) == 0
            assert len(lengths_t) == 0
            assert len(saved_t) == 0

            x = x.view(B, -1, C, Fq, T)
            x = x * std[:, None] + mean[:, None]

            xt = xt.view(B, -1, mix.shape[1], length)
            xt = xt * stdt[:, None] + meant[:, None]
            return x, xt

    return SegmentNetwork


def output_layers(model):
    """Each branch's output layer with its channels per source: the frequency branch's
    real and imaginary parts of each audio channel, the time branch's audio channels."""
    return [(model.decoder[-1], 2 * model.audio_channels), (model.tdecoder[-1], model.audio_channels)]


def computing(model, source):
    """Within: the model's output layers compute the network's sources, `source`'s alone
    (own_source_only) or, when it is None, every source as the model does."""
    return contextlib.nullcontext(model) if source is None else own_source_only(model, source)


@contextlib.contextmanager
def own_source_only(model, source):
    """Within: the model's output layers (each branch's last transposed convolution)
    compute only `source`'s channels, copies of those layers cut to them. The rest of
    the network is the same for every source; three quarters of the output layers'
    work, of the outputs and of the de-normalisation go. The layers' parameters keep
    their names, so the sub-models of a bag still share one graph."""
    import torch

    layers = output_layers(model)
    originals = [layer.conv_tr for layer, _ in layers]
    try:
        for layer, per_source in layers:
            conv_tr = layer.conv_tr
            keep = slice(source * per_source, (source + 1) * per_source)
            cut = copy.deepcopy(conv_tr)
            cut.weight = torch.nn.Parameter(conv_tr.weight[:, keep].contiguous())
            if conv_tr.bias is not None:
                cut.bias = torch.nn.Parameter(conv_tr.bias[keep].contiguous())
            cut.out_channels = per_source
            layer.conv_tr = cut
        yield model
    finally:
        for (layer, _), conv_tr in zip(layers, originals):
            layer.conv_tr = conv_tr


def segment_shape(model):
    """(L, T): the training length in samples and its number of STFT frames."""
    length = int(model.segment * model.samplerate)
    return length, int(math.ceil(length / model.hop_length))


def check_exportable(model, sig):
    import torch
    from demucs.htdemucs import HTDemucs

    if not isinstance(model, HTDemucs):
        fail(f"sub-model {sig} is a {type(model).__name__}, not an HTDemucs")
    # Without complex-as-channels the mask is a Wiener filter, which the native engine
    # does not do.
    if not model.cac:
        fail(f"sub-model {sig} does not estimate complex-as-channels spectra")
    # own_source_only cuts the output layers' channels, which only holds when nothing
    # after them mixes the sources.
    for layer, per_source in output_layers(model):
        if (not layer.last or not isinstance(layer.norm2, torch.nn.Identity)
                or layer.conv_tr.out_channels != len(model.sources) * per_source):
            fail(f"sub-model {sig}'s output layers do not compute each source apart")
    transformer = model.crosstransformer
    # The cross-transformer draws a random shift of its positional embedding on every
    # call; the graph can only hold shift 0.
    if transformer is not None and transformer.sin_random_shift != 0:
        fail(f"sub-model {sig} shifts its positional embedding at random "
             f"(sin_random_shift={transformer.sin_random_shift}); its network cannot be exported")


def write_whole(path, write):
    """Calls write(partial) and renames the partial file to `path` once it is complete
    and on disk."""
    partial = path.with_name(f"{path.name}.partial-{os.getpid()}")
    try:
        write(partial)
        with open(partial, "rb") as f:
            os.fsync(f.fileno())
        os.replace(partial, path)
    finally:
        partial.unlink(missing_ok=True)


def export(model, out):
    """Traces the network through torch's ONNX exporter into `out` (a path or a binary
    file). Without constant folding every initializer of the graph is one of the
    model's tensors under its own name (`model.<state_dict key>`), which lets a
    sub-model of the same architecture reuse the graph (write_from_template)."""
    import torch

    length, frames = segment_shape(model)
    network = segment_network_class()(model).eval()
    generator = torch.Generator().manual_seed(0)
    mix = torch.randn(1, model.audio_channels, length, generator=generator)
    mag = torch.randn(1, 2 * model.audio_channels, model.nfft // 2, frames, generator=generator)
    with torch.no_grad():
        torch.onnx.export(network, (mix, mag), out, opset_version=17,
                          input_names=["mix", "mag"], output_names=["spectrum", "wave"],
                          do_constant_folding=False)


def architecture(model):
    """What the traced graph depends on besides the weights: the class, the arguments
    it was made with, and every tensor's name, shape and type."""
    tensors = [(key, tuple(value.shape), str(value.dtype)) for key, value in model.state_dict().items()]
    return type(model), repr(model._init_args_kwargs), tensors


def return_freed_memory_at_once():
    """From here on, blocks of a megabyte or more come straight from the kernel and go
    back to it when freed. The trace's activations are hundreds of such blocks; by
    default the C library keeps the freed ones in its heap, and the export's later
    stages then run on top of a gigabyte that nothing uses (2.5 GB at full size instead
    of 1.2). A C library without mallopt keeps its own ways."""
    import ctypes

    M_MMAP_THRESHOLD = -3  # glibc's malloc.h
    mallopt = getattr(ctypes.CDLL(None), "mallopt", None)
    if mallopt is not None:
        mallopt(M_MMAP_THRESHOLD, 1 << 20)


def swap_floating_tensors(model, make):
    """Puts make(tensor) in place of each floating-point parameter and buffer of the
    model (a parameter stays a parameter) and drops the model's own."""
    import torch

    for module in model.modules():
        for table in (module._parameters, module._buffers):
            for name, tensor in table.items():
                if tensor is None or not tensor.is_floating_point():
                    continue
                new = make(tensor)
                if isinstance(tensor, torch.nn.Parameter):
                    new = torch.nn.Parameter(new, requires_grad=tensor.requires_grad)
                table[name] = new


def traced_template(model, scratch):
    """The graph of `model`'s architecture (an onnx ModelProto), kept without the values
    of its initializers: each sub-model's own are written into it (write_from_template).
    The trace runs on placeholders that hold one value each (stride-0 views), so that
    neither the model's tensors nor a copy of them is held while the trace's
    activations are; each value is its own, as the exporter merges initializers of
    equal value, which would tie tensors that another sub-model keeps apart. The model
    is left with uninitialised tensors: the caller loads its state again. The
    exporter's file goes through `scratch`, a path that is removed afterwards."""
    import itertools

    import onnx
    import torch

    values = itertools.count(1)
    swap_floating_tensors(model, lambda t: torch.full((1,), next(values) / 1024, dtype=t.dtype).expand(t.shape))
    try:
        export(model, str(scratch))
    finally:
        swap_floating_tensors(model, torch.empty_like)
    try:
        template = onnx.load(str(scratch))
    finally:
        scratch.unlink(missing_ok=True)
    for initializer in template.graph.initializer:
        initializer.ClearField("raw_data")
    return template


def fields_around(message, number):
    """The serialised fields of `message` numbered below `number` and above it: protobuf
    writes a message's fields in the order of their numbers, so the two enclose where
    field `number` goes."""
    before, after = type(message)(), type(message)()
    before.CopyFrom(message)
    after.CopyFrom(message)
    for descriptor, _ in message.ListFields():
        if descriptor.number >= number:
            before.ClearField(descriptor.name)
        if descriptor.number <= number:
            after.ClearField(descriptor.name)
    return before.SerializeToString(), after.SerializeToString()


def length_delimited(number, size):
    """The key and the length of a length-delimited field of protobuf's wire format."""
    from google.protobuf.internal import encoder

    return encoder.TagBytes(number, 2) + encoder._VarintBytes(size)


def template_tensors(template, model):
    """For each initializer of the template, in its order: its serialised fields but the
    value (raw_data) and `model`'s tensor for it as a contiguous array; None when the two
    do not match name for name, shape for shape and type for type. Only the first
    sub-model is traced: the bag's sub-models share one architecture."""
    import numpy as np
    from onnx import TensorProto, mapping

    state = model.state_dict()
    tensors = []
    used = set()
    for initializer in template.graph.initializer:
        key = initializer.name.removeprefix("model.")
        tensor = state.get(key) if initializer.name.startswith("model.") else None
        if tensor is None:
            return None
        array = np.ascontiguousarray(tensor.detach().cpu().numpy())
        data_type = mapping.NP_TYPE_TO_TENSOR_TYPE.get(array.dtype)
        if tuple(initializer.dims) != array.shape or initializer.data_type != data_type:
            return None
        # The fields numpy_helper.from_array sets, raw_data last (the highest number).
        header = TensorProto(dims=array.shape, data_type=data_type, name=initializer.name).SerializeToString()
        tensors.append((header, array))
        used.add(key)
    return tensors if used == set(state) else None


def write_from_template(template, model, path):
    """Writes `model`'s network: the template's graph with the model's tensors as its
    initializers, the bytes onnx.save would write for that ModelProto, streamed tensor by
    tensor so that no whole copy of the weights is built. False when they do not fit."""
    if sys.byteorder != "little":  # raw_data is little-endian
        return False
    tensors = template_tensors(template, model)
    if tensors is None:
        return False
    INITIALIZER, GRAPH, RAW_DATA = 5, 7, 9  # onnx.proto's field numbers
    graph_before, graph_after = fields_around(template.graph, INITIALIZER)
    model_before, model_after = fields_around(template, GRAPH)
    initializers = []
    for header, array in tensors:
        raw = length_delimited(RAW_DATA, array.nbytes)
        initializers.append((length_delimited(INITIALIZER, len(header) + len(raw) + array.nbytes), header, raw, array))
    graph_size = len(graph_before) + len(graph_after) + sum(
        len(key) + len(header) + len(raw) + array.nbytes for key, header, raw, array in initializers)

    def write(partial):
        with open(partial, "wb") as f:
            f.write(model_before)
            f.write(length_delimited(GRAPH, graph_size))
            f.write(graph_before)
            for key, header, raw, array in initializers:
                f.write(key)
                f.write(header)
                f.write(raw)
                f.write(memoryview(array).cast("B"))
            f.write(graph_after)
            f.write(model_after)

    write_whole(path, write)
    return True


def load_checkpoint(path, name, sources):
    """The checkpoint's package as demucs's load_model takes it, refused when it cannot be
    read (damaged or cut short) or is of a model with other sources than `sources`."""
    import torch

    try:
        package = torch.load(path, "cpu")
        found = list(package["kwargs"]["sources"])
    except Exception as e:  # noqa: BLE001  whatever the unpickler says of a damaged file
        fail(f"the model file {path.name} cannot be read: {str(e).splitlines()[0] if str(e) else type(e).__name__}",
             MODEL_FILE_REFUSED)
    if sources is not None and found != sources:
        fail(f"the model file {path.name} is not {name}'s: its sources are {', '.join(found)}", MODEL_FILE_REFUSED)
    return package


def recipe(package):
    """What a model is made from besides its state."""
    return package["klass"], repr(package["args"]), repr(package["kwargs"])


def remove_earlier_revisions(out, checkpoints):
    """Removes the bag's networks in `out` that an earlier GRAPH_REVISION wrote (or
    that were named before revisions): no version of this script reads them again, and
    at full size they are 700 MB. The current revision's networks stay whatever their
    key, since several model caches may share the folder."""
    network = re.compile(rf"-[0-9a-f]{{{KEY_DIGITS}}}(-g[0-9]+)?\.onnx")
    for sig, _ in checkpoints:
        for path in out.glob(f"{sig}-*.onnx"):
            match = network.fullmatch(path.name[len(sig):])
            if match and match.group(1) != GRAPH_REVISION:
                path.unlink(missing_ok=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, type=Path, help="folder of the prepared networks")
    parser.add_argument("--model", default="htdemucs_ft", help="the bag of models")
    parser.add_argument("--site", type=Path, help="a folder of engine packages to find before any other")
    parser.add_argument("--sources", help="the model's sources in its order, comma-separated, which each "
                        "checkpoint must have (exit code 65 otherwise)")
    args = parser.parse_args()
    expected_sources = args.sources.split(",") if args.sources else None
    if args.site:
        sys.path.insert(0, str(args.site))

    checkpoints, bag_segment, bag_weights = bag_checkpoints(args.model)
    sources = network_sources(args.model, bag_weights, len(checkpoints))
    for sig, path in checkpoints:
        if not path.is_file():
            fail(f"the checkpoint {path.name} of {args.model} is not in the model cache {path.parent}")
    targets = [args.out / f"{sig}-{checkpoint_key(path)}{GRAPH_REVISION}.onnx" for sig, path in checkpoints]
    count = len(targets)
    if all(target.is_file() for target in targets):
        remove_earlier_revisions(args.out, checkpoints)
        return

    import torch
    from demucs.states import load_model, set_state

    # The tracer's warnings (shape inference) say nothing to act on and would bury the
    # reason of a real failure in the output's last lines.
    warnings.simplefilter("ignore")
    torch.set_grad_enabled(False)
    return_freed_memory_at_once()
    args.out.mkdir(parents=True, exist_ok=True)
    # One sub-model in memory at a time: the bag at full size would hold four. Sub-models
    # made from the same recipe share one model, which takes each one's state in turn
    # (making a model takes longer than loading its state). The first traced gives the
    # graph, the others only their weights.
    model = model_recipe = None
    template = template_architecture = None
    for k, ((sig, path), target) in enumerate(zip(checkpoints, targets), 1):
        if target.is_file():
            continue
        print(f"preparing {k}/{count} {sig}", flush=True)
        package = load_checkpoint(path, args.model, expected_sources)
        if model is not None and recipe(package) == model_recipe:
            set_state(model, package["state"])
        else:
            model = None
            model_recipe = recipe(package)
            model = load_model(package).eval()
            if bag_segment is not None:
                model.segment = bag_segment
        check_exportable(model, sig)
        check_weights_fit(args.model, bag_weights, model, sig)
        source = sources[k - 1]
        if template is None or architecture(model) != template_architecture:
            template = None
            scratch = target.with_name(f"{target.stem}-traced.onnx.partial-{os.getpid()}")
            with computing(model, source):
                template = traced_template(model, scratch)
            set_state(model, package["state"])
            template_architecture = architecture(model)
        with computing(model, source):
            if not write_from_template(template, model, target):
                write_whole(target, lambda partial: export(model, str(partial)))
        del package
        print(f"prepared {k}/{count} {target}", flush=True)
    remove_earlier_revisions(args.out, checkpoints)


if __name__ == "__main__":
    main()
