#!/usr/bin/python3
"""Checks the generated sounds, images and offline picture against the formats the plug-in expects.

Reads the files directly (FLAC STREAMINFO, PNG chunks, the gzip byte array), so it
needs nothing beyond the Python standard library. Exits non-zero on any mismatch.

    /usr/bin/python3 tools/assets/check_assets.py [--root REPO]
"""

import argparse
import gzip
import os
import re
import struct
import sys
import zlib

# name: (sample rate, bits per sample, frames); every sound is stereo.
SOUNDS = {
    "ball_kick": (24000, 16, 9793),
    "ball_wall": (24000, 16, 13118),
    "explosion": (24000, 24, 41250),
    "game_over": (24000, 16, 100788),
    "goal_pc": (24000, 16, 75019),
    "goal_player": (24000, 16, 71813),
    "power_up_bonus": (44100, 16, 33743),
    "power_up_malus": (24000, 16, 36090),
    "press_button": (44100, 16, 4891),
    "win_panel": (24000, 24, 106607),
}

IMAGES = ["insert-coin-down.png", "insert-coin-normal.png", "insert-coin-over.png"]


def flac_stream_info(data):
    if data[:4] != b"fLaC":
        raise ValueError("no fLaC marker")
    block_type = data[4] & 0x7F
    length = int.from_bytes(data[5:8], "big")
    if block_type != 0 or length != 34:
        raise ValueError("first metadata block is not STREAMINFO")
    info = int.from_bytes(data[8 + 10:8 + 18], "big")
    rate = info >> 44
    channels = ((info >> 41) & 0x7) + 1
    bits = ((info >> 36) & 0x1F) + 1
    frames = info & 0xFFFFFFFFF
    return rate, channels, bits, frames


def check_sound(path, rate, bits, frames):
    with open(path, "rb") as f:
        found = flac_stream_info(f.read())
    expected = (rate, 2, bits, frames)
    if found != expected:
        raise ValueError(f"rate/channels/bits/frames {found}, expected {expected}")


def check_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    position = 8
    header = None
    compressed = b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError(f"bad CRC in {kind.decode()}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        position += 12 + length
    if header != (200, 200, 8, 2, 0, 0, 0):
        raise ValueError(f"IHDR {header}, expected 200 x 200, 8-bit RGB, not interlaced")
    if len(zlib.decompress(compressed)) != 200 * (1 + 200 * 3):
        raise ValueError("image data has the wrong size")


def check_offline_svg(folder):
    with open(os.path.join(folder, "OfflineAlertSvg.cpp")) as f:
        source = f.read()
    with open(os.path.join(folder, "OfflineAlertSvg.h")) as f:
        header = f.read()
    data = bytes(int(h, 16) for h in re.findall(r"0x([0-9a-f]{2})", source.split("{", 1)[1]))
    declared = re.search(r"offlineAlertSvgSize = (\d+);", header)
    if not declared or int(declared.group(1)) != len(data):
        raise ValueError("offlineAlertSvgSize does not match the array")
    if data[:4] != b"\x1f\x8b\x08\x08" or not data[10:].startswith(b"OfflineAlert.svg\x00"):
        raise ValueError("not a gzip stream naming OfflineAlert.svg")
    svg = gzip.decompress(data)
    with open(os.path.join(folder, "OfflineAlert.svg"), "rb") as f:
        if f.read() != svg:
            raise ValueError("OfflineAlert.svg differs from the compressed copy")
    text = svg.decode("ascii")
    if "\n" in text or text.startswith("<?xml"):
        raise ValueError("the SVG must be one line without an XML declaration")
    if not text.startswith('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 500 900">'):
        raise ValueError("unexpected root element")
    paths = re.findall(r'<path id="(Off|On)" d="([^"]*)" fill="(#[0-9A-F]{6})"/>', text)
    if [(i, fill) for i, _, fill in paths] != [("Off", "#202020"), ("On", "#EF0032")]:
        raise ValueError("expected the Off and On paths, in that order")
    if paths[0][1] != paths[1][1] or re.search(r"[^MmHhVvZz0-9. -]", paths[0][1]):
        raise ValueError("Off and On must share one path of axis-aligned blocks")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(here, "..", ".."), help="repository root")
    args = parser.parse_args()
    resources = os.path.join(args.root, "resources")

    checks = [(f"sounds/{name}.flac", check_sound,
               (os.path.join(resources, "sounds", name + ".flac"), *spec))
              for name, spec in SOUNDS.items()]
    checks += [(f"images/{name}", check_png, (os.path.join(resources, "images", name),))
               for name in IMAGES]
    checks.append(("offlinealert", check_offline_svg, (os.path.join(resources, "offlinealert"),)))

    failed = 0
    for label, check, arguments in checks:
        try:
            check(*arguments)
            print(f"ok      {label}")
        except (OSError, ValueError, EOFError, zlib.error, struct.error) as error:
            failed += 1
            print(f"FAILED  {label}: {error}")
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
