#!/usr/bin/env python3
"""Draws the logo: four stem bars of the window's palette on a rounded dark square.

Standard library only. Without arguments it rewrites qz_logo.png beside this script
(256 pixels). The package build calls it for the desktop icons:

    make_logo.py --size N --out FILE.png     the logo drawn at N by N pixels
    make_logo.py --svg --out FILE.svg        the same shapes as a scalable drawing

Every size is drawn from the shapes, not scaled down from the 256-pixel picture, so
small icons are as sharp as their pixels allow."""

import argparse
import os
import struct
import zlib

SIZE = 256  # the grid the shapes below are given on
SAMPLES = 4  # per axis and pixel, for smooth edges

BG_FRAME = (0x2E, 0x2E, 0x2E)
BARS = [  # (centre x, half height, colour): vocals, drums, bass, other
    (77, 70, (0xF3, 0xE2, 0xD4)),
    (111, 46, (0xD4, 0xC4, 0xB0)),
    (145, 82, (0xBB, 0xBA, 0xBB)),
    (179, 34, (0x6F, 0x6D, 0x6A)),
]
BAR_HALF_WIDTH = 12
MARGIN = 8
CORNER = 52


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def colour_at(x, y):
    for centre, half, colour in BARS:
        if in_rounded_rect(x, y, centre - BAR_HALF_WIDTH, 128 - half, centre + BAR_HALF_WIDTH, 128 + half,
                           BAR_HALF_WIDTH):
            return colour + (255,)
    if in_rounded_rect(x, y, MARGIN, MARGIN, SIZE - MARGIN, SIZE - MARGIN, CORNER):
        return BG_FRAME + (255,)
    return (0, 0, 0, 0)


def pixel(px, py, size):
    scale = SIZE / size
    total = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            r, g, b, a = colour_at((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    alpha = total[3]
    if alpha == 0:
        return bytes(4)
    return bytes([round(total[0] / alpha), round(total[1] / alpha), round(total[2] / alpha),
                  round(alpha / (SAMPLES * SAMPLES))])


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(size):
    rows = b"".join(b"\x00" + b"".join(pixel(x, y, size) for x in range(size)) for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def svg():
    def hex_colour(rgb):
        return "#%02X%02X%02X" % rgb

    inner = SIZE - 2 * MARGIN
    shapes = [f'<rect x="{MARGIN}" y="{MARGIN}" width="{inner}" height="{inner}" rx="{CORNER}" '
              f'fill="{hex_colour(BG_FRAME)}"/>']
    for centre, half, colour in BARS:
        shapes.append(f'<rect x="{centre - BAR_HALF_WIDTH}" y="{128 - half}" width="{2 * BAR_HALF_WIDTH}" '
                      f'height="{2 * half}" rx="{BAR_HALF_WIDTH}" fill="{hex_colour(colour)}"/>')
    body = "\n  ".join(shapes)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}">\n  {body}\n</svg>\n').encode()


def main():
    parser = argparse.ArgumentParser(description="Draws Velmo's logo.")
    parser.add_argument("--size", type=int, default=SIZE, help="width and height in pixels")
    parser.add_argument("--svg", action="store_true", help="write a scalable drawing instead of a PNG")
    parser.add_argument("--out", help="file to write (default: qz_logo.png beside this script)")
    args = parser.parse_args()
    out = args.out or os.path.join(os.path.dirname(os.path.abspath(__file__)), "qz_logo.png")
    data = svg() if args.svg else png(args.size)
    with open(out, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
