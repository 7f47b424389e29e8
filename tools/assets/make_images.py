#!/usr/bin/python3
"""Draws the three states of Quorzel's "INSERT COIN" arcade button as 200 x 200 RGB PNGs.

Pure standard library: shapes are rendered from signed distances (anti-aliased edges),
the lettering is a hand-made pixel font, and the PNG is written with zlib and struct.
Output is deterministic.

    /usr/bin/python3 tools/assets/make_images.py [--out DIR]
"""

import argparse
import math
import os
import struct
import sys
import zlib

SIZE = 200
BACKGROUND = (0x32, 0x3E, 0x44)

# 5 x 7 pixel glyphs; '#' is a lit cell.
GLYPHS = {
    "I": ["###",
          ".#.",
          ".#.",
          ".#.",
          ".#.",
          ".#.",
          "###"],
    "N": ["#...#",
          "##..#",
          "#.#.#",
          "#.#.#",
          "#..##",
          "#...#",
          "#...#"],
    "S": [".####",
          "#....",
          "#....",
          ".###.",
          "....#",
          "....#",
          "####."],
    "E": ["#####",
          "#....",
          "#....",
          "####.",
          "#....",
          "#....",
          "#####"],
    "R": ["####.",
          "#...#",
          "#...#",
          "####.",
          "#.#..",
          "#..#.",
          "#...#"],
    "T": ["#####",
          "..#..",
          "..#..",
          "..#..",
          "..#..",
          "..#..",
          "..#.."],
    "C": [".###.",
          "#...#",
          "#....",
          "#....",
          "#....",
          "#...#",
          ".###."],
    "O": [".###.",
          "#...#",
          "#...#",
          "#...#",
          "#...#",
          "#...#",
          ".###."],
}

CELL = 4  # pixels per font cell


class Canvas:
    """A floating-point RGB picture with alpha-blended drawing."""

    def __init__(self, colour):
        self.pixels = [[list(map(float, colour)) for _ in range(SIZE)] for _ in range(SIZE)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0.0:
            return
        alpha = min(alpha, 1.0)
        pixel = self.pixels[y][x]
        for c in range(3):
            pixel[c] += (colour[c] - pixel[c]) * alpha

    def add_light(self, x, y, colour, amount):
        pixel = self.pixels[y][x]
        for c in range(3):
            pixel[c] += colour[c] * amount

    def fill(self, distance, colour, alpha=1.0):
        """Fills the shape whose signed distance (pixels, negative inside) is given.

        `colour` is a triple or a function of (x, y) returning one.
        """
        shade = colour if callable(colour) else (lambda x, y: colour)
        for y in range(SIZE):
            for x in range(SIZE):
                d = distance(x + 0.5, y + 0.5)
                coverage = min(1.0, max(0.0, 0.5 - d))
                if coverage > 0.0:
                    self.blend(x, y, shade(x + 0.5, y + 0.5), coverage * alpha)

    def glow(self, distance, colour, strength, radius):
        """Adds light that falls off outside a shape."""
        for y in range(SIZE):
            for x in range(SIZE):
                d = max(0.0, distance(x + 0.5, y + 0.5))
                amount = strength * math.exp(-d / radius)
                if amount > 0.002:
                    self.add_light(x, y, colour, amount)

    def to_rows(self):
        return [bytes(int(min(255.0, max(0.0, c)) + 0.5) for pixel in row for c in pixel)
                for row in self.pixels]


def rounded_rect(left, top, right, bottom, radius):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    hx, hy = (right - left) / 2.0 - radius, (bottom - top) / 2.0 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return distance


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def text_cells(lines, centre_x, top, line_gap):
    """Font cells (x, y in pixels) of centred lines of text."""
    cells = []
    y = top
    for line in lines:
        width = sum(len(GLYPHS[ch][0]) for ch in line) + len(line) - 1
        x = centre_x - width * CELL // 2
        for ch in line:
            glyph = GLYPHS[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        cells.append((x + col * CELL, y + row * CELL))
            x += (len(glyph[0]) + 1) * CELL
        y += 7 * CELL + line_gap
    return cells


def blur(mask, radius, passes=3):
    """Box blur, repeated: close to a Gaussian."""
    for _ in range(passes):
        for transpose in (False, True):
            out = [[0.0] * SIZE for _ in range(SIZE)]
            for j in range(SIZE):
                line = [mask[i][j] for i in range(SIZE)] if transpose else mask[j]
                total = 0.0
                window = 2 * radius + 1
                prefix = [0.0]
                for v in line:
                    total += v
                    prefix.append(total)
                for i in range(SIZE):
                    lo, hi = max(0, i - radius), min(SIZE, i + radius + 1)
                    value = (prefix[hi] - prefix[lo]) / window
                    if transpose:
                        out[i][j] = value
                    else:
                        out[j][i] = value
            mask = out
    return mask


# The look of each state: cap colours, how far the cap is pushed in, text colours, glow.
STATES = {
    "normal": dict(cap_top=(0xD8, 0x1E, 0x3C), cap_bottom=(0x98, 0x08, 0x22),
                   side=(0x5E, 0x04, 0x14), press=0, text=(0xFF, 0xE6, 0x9A),
                   text_shadow=(0x5A, 0x02, 0x10), text_glow=0.0, halo=0.0, shine=0.35),
    "over": dict(cap_top=(0xF0, 0x34, 0x50), cap_bottom=(0xB4, 0x12, 0x2E),
                 side=(0x6E, 0x06, 0x18), press=0, text=(0xFF, 0xF2, 0xBE),
                 text_shadow=(0x64, 0x04, 0x14), text_glow=0.35, halo=0.18, shine=0.45),
    "down": dict(cap_top=(0xFF, 0x4E, 0x5C), cap_bottom=(0xE8, 0x0E, 0x36),
                 side=(0x86, 0x0A, 0x20), press=6, text=(0xFF, 0xFA, 0xC8),
                 text_shadow=(0x78, 0x00, 0x14), text_glow=0.7, halo=0.8, shine=0.5),
}


def draw_button(state):
    look = STATES[state]
    canvas = Canvas(BACKGROUND)
    bezel = rounded_rect(8, 8, 192, 192, 34)

    if look["halo"]:
        canvas.glow(bezel, (255, 40, 70), look["halo"], 11.0)

    # Bezel: a dark moulded ring with a lit upper edge.
    canvas.fill(bezel, lambda x, y: mix((0x4A, 0x55, 0x5C), (0x14, 0x18, 0x1B), y / SIZE))
    canvas.fill(rounded_rect(13, 13, 187, 187, 30), (0x10, 0x13, 0x15))

    # The cap stands on its red side; pressing pushes it down towards the bezel.
    press = look["press"]
    left, right, top, bottom = 22, 178, 20 + press, 168 + press
    side_depth = 10 - press
    canvas.fill(rounded_rect(left, top + side_depth, right, bottom + side_depth, 24),
                look["side"])
    cap = rounded_rect(left, top, right, bottom, 24)
    canvas.fill(cap, lambda x, y: mix(look["cap_top"], look["cap_bottom"],
                                      (y - top) / (bottom - top)))
    # Glossy highlight across the upper part of the cap.
    canvas.fill(rounded_rect(left + 10, top + 6, right - 10, top + 46, 18),
                lambda x, y: (255, 255, 255), alpha=look["shine"] * 0.5)

    cells = text_cells(["INSERT", "COIN"], SIZE // 2, top + 36, 14)

    if look["text_glow"]:
        mask = [[0.0] * SIZE for _ in range(SIZE)]
        for cx, cy in cells:
            for y in range(cy, cy + CELL):
                for x in range(cx, cx + CELL):
                    mask[y][x] = 1.0
        halo = blur(mask, 3)
        for y in range(SIZE):
            for x in range(SIZE):
                if halo[y][x] > 0.002:
                    canvas.add_light(x, y, (255, 210, 90), 0.9 * look["text_glow"] * halo[y][x])

    for colour, offset in ((look["text_shadow"], 2), (look["text"], 0)):
        for cx, cy in cells:
            for y in range(cy + offset, cy + offset + CELL):
                for x in range(cx + offset, cx + offset + CELL):
                    canvas.blend(x, y, colour, 1.0)
    return canvas


def png_bytes(rows):
    """An 8-bit RGB PNG (colour type 2) with per-row adaptive filtering and no ancillary chunks."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    def paeth(a, b, c):
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        if pa <= pb and pa <= pc:
            return a
        return b if pb <= pc else c

    bpp = 3
    raw = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in range(5):
            out = bytearray(len(row))
            for i, x in enumerate(row):
                a = row[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
                out[i] = (x - predictor) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in out)
            candidates.append((cost, kind, out))
        _, kind, out = min(candidates, key=lambda item: (item[0], item[1]))
        raw.append(kind)
        raw += out
        previous = row
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "images"),
                        help="output folder (default: resources/images)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for state in STATES:
        path = os.path.join(args.out, f"insert-coin-{state}.png")
        with open(path, "wb") as f:
            f.write(png_bytes(draw_button(state).to_rows()))
        print(os.path.relpath(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
