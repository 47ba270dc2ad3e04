#!/usr/bin/python3
"""Draws the tray's twelve icon pictures into resources/ as 32x32 RGBA PNG files.

The state icons come in two variants: the plain files are light artwork for a dark panel, the
"_dark" files dark artwork for a light panel. The six pulse pictures (quiet to loud) show the
microphone in red with 0 to 5 level bars. Which panel the icon sits on is the desktop's affair
and not what the theme says (a light theme with a dark panel is common), so every picture
carries an outline of the opposite lightness around its shapes: on a panel as dark as the
artwork the outline shows it, on any other panel the artwork itself. Run it from the tree's root:
    /usr/bin/python3 scripts/make_tray_icons.py
The output is committed; the program reads the files, never the desktop's icon theme.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SUPER = 4  # samples per pixel edge

LIGHT = (0xF2, 0xF2, 0xF2)
DARK = (0x2E, 0x34, 0x36)
RED = (0xE0, 0x1B, 0x24)
BLUE = (0x35, 0x84, 0xE4)


def capsule(px, py, x0, y0, x1, y1, r):
    """Inside a rounded bar from (x0, y0) to (x1, y1) with radius r."""
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy or 1)))
    cx, cy = x0 + t * dx, y0 + t * dy
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def arc(px, py, cx, cy, radius, width):
    """The lower half ring of the microphone's stand."""
    if py < cy:
        return False
    d = math.hypot(px - cx, py - cy)
    return abs(d - radius) <= width / 2


def microphone(px, py, ox=0.0):
    return (capsule(px, py, 16 + ox, 7, 16 + ox, 15, 4.5)
            or arc(px, py, 16 + ox, 14, 8.5, 2.4)
            or capsule(px, py, 16 + ox, 23, 16 + ox, 27, 1.2)
            or capsule(px, py, 11 + ox, 27.5, 21 + ox, 27.5, 1.2))


OUTLINE = 1.6  # pixels around the shapes
OUTLINE_STEPS = [(OUTLINE * r * math.cos(a * math.pi / 8), OUTLINE * r * math.sin(a * math.pi / 8))
                 for r in (0.5, 1.0) for a in range(16)]


def render(shapes, outline):
    """shapes: list of (inside(px, py) -> bool, rgb), later shapes drawn over earlier ones;
    outline: the rgb of the ring drawn around all of them."""
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    px = x + (sx + 0.5) / SUPER
                    py = y + (sy + 0.5) / SUPER
                    colour = None
                    for inside, rgb in reversed(shapes):
                        if inside(px, py):
                            colour = rgb
                            break
                    if colour is None and any(inside(px + dx, py + dy) for dx, dy in OUTLINE_STEPS
                                              for inside, _ in shapes):
                        colour = outline
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SUPER * SUPER
            cover = acc[3]
            if cover == 0:
                row += bytes((0, 0, 0, 0))
            else:
                row += bytes((round(acc[0] / cover), round(acc[1] / cover), round(acc[2] / cover), round(255 * cover / n)))
        rows.append(bytes(row))
    return rows


def png(rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def state_icons(colour):
    idle = [(lambda x, y: microphone(x, y), colour)]
    recording = [(lambda x, y: microphone(x, y, -3), colour),
                 (lambda x, y: (x - 26) ** 2 + (y - 7) ** 2 <= 4.5 ** 2, RED)]
    transcribing = [(lambda x, y: microphone(x, y, -3), colour)] + [
        (lambda x, y, cy=cy: (x - 27) ** 2 + (y - cy) ** 2 <= 2.2 ** 2, BLUE) for cy in (9, 16, 23)]
    return {"idle": idle, "recording": recording, "transcribing": transcribing}


def pulse_icon(level):
    shapes = [(lambda x, y: microphone(x, y, -4), RED)]
    for i in range(level):
        top = 26 - 4.4 * (i + 1)
        shapes.append((lambda x, y, top=top: capsule(x, y, 27.5, top, 27.5, 26, 1.5), RED))
    return shapes


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    files = {}
    for name, shapes in state_icons(LIGHT).items():
        files[f"tray_{name}.png"] = (shapes, DARK)
    for name, shapes in state_icons(DARK).items():
        files[f"tray_{name}_dark.png"] = (shapes, LIGHT)
    # Red reads on light panels; the light outline carries it on dark ones.
    for level in range(6):
        files[f"tray_pulse_{level}.png"] = (pulse_icon(level), LIGHT)
    for name, (shapes, outline) in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(render(shapes, outline)))
    print(f"wrote {len(files)} files into {os.path.normpath(out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
