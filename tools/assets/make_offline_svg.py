#!/usr/bin/python3
"""Generates the offline overlay's pixel-art SVG and its gzip-compressed C++ byte array.

Writes, into resources/offlinealert/:
  OfflineAlert.svg       the plain single-line SVG (for reference and for looking at)
  OfflineAlertSvg.h/.cpp `offlineAlertSvg`: the SVG gzip-compressed, and its size

Pure standard library; the output is byte-for-byte deterministic.

    /usr/bin/python3 tools/assets/make_offline_svg.py [--out DIR]
"""

import argparse
import gzip
import io
import os
import sys

# Coordinates are kept in integer thousandths of a view-box unit, so that
# relative moves add up exactly.
SCALE = 1000

TEXT_CELL = 4800  # 4.8 units

# Pixel font, 6 cells high. '#' is a lit cell. Widths follow from the rows.
FONT = {
    "A": [".##.", "#..#", "#..#", "####", "#..#", "#..#"],
    "B": ["###.", "#..#", "###.", "#..#", "#..#", "###."],
    "C": [".###", "#...", "#...", "#...", "#...", ".###"],
    "D": ["###.", "#..#", "#..#", "#..#", "#..#", "###."],
    "E": ["####", "#...", "###.", "#...", "#...", "####"],
    "H": ["#..#", "#..#", "####", "#..#", "#..#", "#..#"],
    "I": ["#", "#", "#", "#", "#", "#"],
    "K": ["#..#", "#.#.", "##..", "#.#.", "#..#", "#..#"],
    "L": ["#...", "#...", "#...", "#...", "#...", "####"],
    "M": ["#...#", "##.##", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#..#", "##.#", "#.##", "#..#", "#..#", "#..#"],
    "O": [".##.", "#..#", "#..#", "#..#", "#..#", ".##."],
    "R": ["###.", "#..#", "###.", "#.#.", "#..#", "#..#"],
    "S": [".###", "#...", ".##.", "...#", "...#", "###."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#..#", "#..#", "#..#", "#..#", "#..#", ".##."],
    "V": ["#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#.."],
    "1": ["#", "#", "#", "#", "#", "#"],
    "2": [".##.", "#..#", "...#", "..#.", ".#..", "####"],
    # Lower case: 5 cells high, standing on the base line.
    "s": ["....", ".###", "#...", ".##.", "...#", "###."],
    "t": ["....", ".#..", "####", ".#..", ".#..", "..##"],
    ":": [".", "#", ".", ".", "#", "."],
    "!": ["#", "#", "#", "#", ".", "#"],
}

LETTER_GAP = 1
WORD_GAP = 3

# Text lines: (text, left edge, top edge), in thousandths.
TEXTS = [
    ("TRANSMISSION ERROR", 35625, 42400),
    ("BETTY: TRAVEL BACK", 43600, 680200),
    ("TO THE 21st CENTURY", 41200, 747200),
    ("AND CLICK TO RELOAD!", 43600, 814200),
]

# The figure: a bust with spiky hair on a 33 x 56 grid over x 120..381, y 144..586.
FIGURE_COLUMNS, FIGURE_ROWS = 33, 56
FIGURE_LEFT, FIGURE_TOP, FIGURE_RIGHT, FIGURE_BOTTOM = 120000, 144000, 381000, 586000

FIGURE = [
    "................#................",
    "................##...............",
    "................##...............",
    "..........#.....##...............",
    "..........#....###.....#.........",
    "..........##...###....##.........",
    "....#.....##...####...##.........",
    "....##....###..####..###....#....",
    ".....##...###.#####..###...##....",
    ".....###..#########.####..###....",
    ".....###.###############.####....",
    ".....#######################.....",
    ".....#######################....#",
    ".##..#######################...#.",
    "..###.#####################..##..",
    "...############################..",
    "...###########################...",
    ".....#######################.....",
    ".....#######################.....",
    ".....#######################.....",
    ".....#######################.....",
    "....#########################....",
    "....#########################....",
    "....#########################....",
    "....#########################....",
    "....#########################....",
    ".....#######################.....",
    "......#####################......",
    ".......###################.......",
    "........#################........",
    ".........###############.........",
    "..........#############..........",
    "...........###########...........",
    "............#########............",
    "............#########............",
    "............#########............",
    "............#########............",
    "............#########............",
    "............#########............",
    "............#########............",
    "..........#############..........",
    "........#################........",
    "......#####################......",
    "....#########################....",
    "..#############################..",
    ".###############################.",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
    "#################################",
]

BACKGROUND = "#181918"
OFF = "#202020"
ON = "#EF0032"


def text_cells(text):
    """Lit cells (column, row) of one line of text, and its width in cells."""
    cells = []
    column = 0
    words = text.split(" ")
    for w, word in enumerate(words):
        if w:
            column += WORD_GAP - LETTER_GAP
        for ch in word:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                cells += [(column + i, row) for i, bit in enumerate(bits) if bit == "#"]
            column += len(glyph[0]) + LETTER_GAP
    return cells, column - LETTER_GAP


def outline_loops(cells):
    """Closed axis-aligned outlines (grid vertex lists) around a set of lit cells.

    Each boundary edge is used exactly once, so the loops fill the cells under the
    even-odd rule, holes included.
    """
    lit = set(cells)
    edges = {}
    for c, r in lit:
        # Edges run clockwise (in screen coordinates) around each lit cell;
        # an edge shared with a lit neighbour cancels.
        for start, end, neighbour in (((c, r), (c + 1, r), (c, r - 1)),
                                      ((c + 1, r), (c + 1, r + 1), (c + 1, r)),
                                      ((c + 1, r + 1), (c, r + 1), (c, r + 1)),
                                      ((c, r + 1), (c, r), (c - 1, r))):
            if neighbour not in lit:
                edges.setdefault(start, []).append(end)
    loops = []
    for start in sorted(edges):
        while edges.get(start):
            loop = [start]
            point = start
            while True:
                # At a vertex with two outgoing edges (cells touching at a corner),
                # take the first in a fixed order so the result is deterministic.
                options = edges[point]
                options.sort()
                following = options.pop(0)
                if not options:
                    del edges[point]
                point = following
                if point == start:
                    break
                loop.append(point)
            loops.append(simplify(loop))
    return loops


def simplify(loop):
    """Drops the vertices that lie on a straight run."""
    kept = []
    n = len(loop)
    for i, point in enumerate(loop):
        before, after = loop[i - 1], loop[(i + 1) % n]
        straight = (before[0] == point[0] == after[0]) or (before[1] == point[1] == after[1])
        if not straight:
            kept.append(point)
    # Start at the loop's top-left corner, so the output does not depend on the walk.
    first = min(range(len(kept)), key=lambda i: (kept[i][1], kept[i][0]))
    return kept[first:] + kept[:first]


def number(value):
    """Thousandths as the shortest decimal text."""
    sign = "-" if value < 0 else ""
    whole, fraction = divmod(abs(value), SCALE)
    text = f"{whole}.{fraction:03d}".rstrip("0").rstrip(".")
    return sign + text


def path_data(loops):
    """Path text: absolute move for the first outline, relative moves after it."""
    parts = []
    current = None
    for loop in loops:
        x0, y0 = loop[0]
        if current is None:
            parts.append(f"M{number(x0)} {number(y0)}")
        else:
            parts.append(f"m{number(x0 - current[0])} {number(y0 - current[1])}")
        previous = loop[0]
        for x, y in loop[1:]:
            parts.append(f"H{number(x)}" if y == previous[1] else f"V{number(y)}")
            previous = (x, y)
        parts.append("Z")
        current = (x0, y0)
    return "".join(parts)


def text_loops(text, left, top):
    cells, _ = text_cells(text)
    return [[(left + c * TEXT_CELL, top + r * TEXT_CELL) for c, r in loop]
            for loop in outline_loops(cells)]


def figure_loops():
    cells = [(c, r) for r, row in enumerate(FIGURE) for c, bit in enumerate(row) if bit == "#"]

    def x(c):
        return FIGURE_LEFT + round(c * (FIGURE_RIGHT - FIGURE_LEFT) / FIGURE_COLUMNS)

    def y(r):
        return FIGURE_TOP + round(r * (FIGURE_BOTTOM - FIGURE_TOP) / FIGURE_ROWS)

    return [[(x(c), y(r)) for c, r in loop] for loop in outline_loops(cells)]


def make_svg():
    loops = text_loops(*TEXTS[0]) + figure_loops()
    for line in TEXTS[1:]:
        loops += text_loops(*line)
    artwork = path_data(loops)
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 500 900">'
            '<g id="Page" stroke="none" stroke-width="1" fill="none" fill-rule="evenodd">'
            '<g id="OfflineAlert">'
            f'<path d="M0 0H500V900H0Z" fill="{BACKGROUND}"/>'
            f'<path id="Off" d="{artwork}" fill="{OFF}"/>'
            f'<path id="On" d="{artwork}" fill="{ON}"/>'
            '</g></g></svg>')


def gzipped(data, name):
    # A fixed time stamp keeps the output identical from run to run.
    buffer = io.BytesIO()
    with gzip.GzipFile(filename=name, mode="wb", fileobj=buffer, compresslevel=9,
                       mtime=0) as stream:
        stream.write(data)
    return buffer.getvalue()


def cpp_sources(data):
    header = ("// Generated by tools/assets/make_offline_svg.py: do not edit.\n"
              "#pragma once\n\n"
              "// The offline overlay's picture: a gzip-compressed SVG document.\n"
              "extern const unsigned char offlineAlertSvg[];\n"
              f"constexpr int offlineAlertSvgSize = {len(data)};\n")
    rows = ["    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ","
            for i in range(0, len(data), 16)]
    source = ("// Generated by tools/assets/make_offline_svg.py: do not edit.\n"
              '#include "OfflineAlertSvg.h"\n\n'
              "const unsigned char offlineAlertSvg[] = {\n"
              + "\n".join(rows) + "\n};\n\n"
              "static_assert(sizeof(offlineAlertSvg) == offlineAlertSvgSize);\n")
    return header, source


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out",
                        default=os.path.join(here, "..", "..", "resources", "offlinealert"),
                        help="output folder (default: resources/offlinealert)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    svg = make_svg().encode("ascii")
    compressed = gzipped(svg, "OfflineAlert.svg")
    header, source = cpp_sources(compressed)
    write_if_changed(os.path.join(args.out, "OfflineAlert.svg"), svg)
    write_if_changed(os.path.join(args.out, "OfflineAlertSvg.h"), header.encode("ascii"))
    write_if_changed(os.path.join(args.out, "OfflineAlertSvg.cpp"), source.encode("ascii"))
    print(f"{os.path.relpath(args.out)}: SVG {len(svg)} bytes, gzip {len(compressed)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
