#!/usr/bin/env python3
"""Checks the editor background picture against the geometry the editor uses.

    python3 resources/check-background.py [PNG]

Defaults to Orvendal_Quillmere_Background_03.png beside this script.  Needs
only the Python standard library (python3-pil is used when present, for
speed).  Prints one line per check and a closing "N passed, N failed" line;
exits non-zero if anything failed.

Coordinates are picture pixels (editor pixels x2).  A box (x0, y0, x1, y1)
covers pixels x0..x1-1, y0..y1-1.
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 1600, 800

# Background: a straight diagonal gradient from the lower left corner to the
# upper right one.
GRADIENT_STOPS = [(0.0, (242, 191, 88)), (0.5, (208, 149, 35)), (1.0, (162, 105, 21))]
GRADIENT_TOLERANCE = 4

DISCS = {
    # name: (centre x, centre y, diameter, colour)
    "drive": (1140.5, 340.5, 305, (241, 116, 0)),
    "mix": (968.0, 623.0, 116, (244, 73, 0)),
    "output": (1313.0, 623.0, 116, (244, 73, 0)),
}

VALUE_BOXES = {
    "drive": (1290, 318, 1450, 358),
    "mix": (1024, 604, 1184, 644),
    "output": (1370, 604, 1530, 644),
}
VALUE_BOX_MARGIN = 4

TEXT_BOXES = {
    "maker ORVENDAL": (33, 36, 321, 64),
    "product QUILLMERE": (831, 34, 1468, 132),
    "subtitle SATURATION": (1026, 145, 1255, 167),
    "legend DRIVE": (1046, 510, 1235, 553),
    "legend MIX": (934, 695, 1006, 721),
    "legend VOL": (1272, 695, 1349, 722),
}
TEXT_TOLERANCE = 3

MASCOT_BOX = (50, 115, 680, 720)
# Everything right of this line is the control panel: gradient, discs, words.
PANEL_X = 790


# --------------------------------------------------------------------------
# PNG reading
# --------------------------------------------------------------------------
def read_png(path):
    """Returns (header dict, RGBA bytes).  Decodes without PIL if need be."""
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos = 8
    header = None
    idat = []
    while pos < len(data):
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if ctype == b"IHDR":
            w, h, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", body)
            header = dict(width=w, height=h, depth=depth, colour=colour, interlace=interlace)
        elif ctype == b"IDAT":
            idat.append(body)
        elif ctype == b"IEND":
            break
    if header is None:
        raise ValueError("no IHDR chunk")
    if header["depth"] != 8 or header["colour"] != 6 or header["interlace"] != 0:
        return header, None
    try:
        from PIL import Image
        with Image.open(path) as im:
            return header, im.convert("RGBA").tobytes()
    except ImportError:
        pass
    return header, _unfilter(zlib.decompress(b"".join(idat)), header["width"], header["height"], 4)


def _unfilter(raw, w, h, bpp):
    stride = w * bpp
    out = bytearray(stride * h)
    prev = bytearray(stride)
    pos = 0
    for y in range(h):
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if ftype == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if (pa <= pb and pa <= pc) else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return bytes(out)


# --------------------------------------------------------------------------
# Helpers
# --------------------------------------------------------------------------
class Picture:
    def __init__(self, rgba, w, h):
        self.px = rgba
        self.w = w
        self.h = h

    def rgb(self, x, y):
        i = (y * self.w + x) * 4
        return self.px[i], self.px[i + 1], self.px[i + 2]


def gradient_at(x, y):
    """Expected background colour at pixel (x, y)."""
    vx, vy = WIDTH, -HEIGHT
    t = ((x + 0.5) * vx + (y + 0.5 - HEIGHT) * vy) / float(vx * vx + vy * vy)
    t = min(1.0, max(0.0, t))
    for (t0, c0), (t1, c1) in zip(GRADIENT_STOPS, GRADIENT_STOPS[1:]):
        if t <= t1:
            u = (t - t0) / (t1 - t0)
            return tuple(c0[i] + (c1[i] - c0[i]) * u for i in range(3))
    return GRADIENT_STOPS[-1][1]


def off_gradient(pic, x, y):
    c = pic.rgb(x, y)
    g = gradient_at(x, y)
    return max(abs(c[i] - g[i]) for i in range(3))


def in_any_disc(x, y, grow):
    for cx, cy, d, _ in DISCS.values():
        if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= d / 2.0 + grow:
            return True
    return False


def grown(box, m):
    return (box[0] - m, box[1] - m, box[2] + m, box[3] + m)


def inside(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


# --------------------------------------------------------------------------
# Checks
# --------------------------------------------------------------------------
def run(path):
    results = []

    def check(name, ok, detail=""):
        results.append(ok)
        print("%s %s%s" % ("ok  " if ok else "FAIL", name, (": " + detail) if detail else ""))

    header, rgba = read_png(path)
    check("size 1600x800", (header["width"], header["height"]) == (WIDTH, HEIGHT),
          "%dx%d" % (header["width"], header["height"]))
    check("8 bits per channel", header["depth"] == 8, "depth %d" % header["depth"])
    check("colour type 6 (RGBA)", header["colour"] == 6, "colour type %d" % header["colour"])
    check("not interlaced", header["interlace"] == 0)
    if rgba is None or (header["width"], header["height"]) != (WIDTH, HEIGHT):
        return results
    pic = Picture(rgba, WIDTH, HEIGHT)

    not_opaque = sum(1 for i in range(3, len(rgba), 4) if rgba[i] != 255)
    check("every pixel opaque", not_opaque == 0, "%d pixels with alpha < 255" % not_opaque)

    # gradient corners (well away from any artwork)
    for name, (x, y) in (("lower left", (4, 795)), ("middle", (800, 400)), ("upper right", (1595, 4))):
        c = pic.rgb(x, y)
        check("gradient %s" % name, off_gradient(pic, x, y) <= GRADIENT_TOLERANCE, "rgb%s" % (c,))

    # discs: flat colour right out to the edge, background just beyond it
    for name, (cx, cy, d, colour) in DISCS.items():
        r = d / 2.0
        centre = pic.rgb(int(cx), int(cy))
        check("%s disc centre colour" % name, centre == colour, "rgb%s" % (centre,))
        bad = 0
        x0, x1 = int(cx - r) - 1, int(cx + r) + 2
        y0, y1 = int(cy - r) - 1, int(cy + r) + 2
        for y in range(y0, y1):
            for x in range(x0, x1):
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r - 1.0 and pic.rgb(x, y) != colour:
                    bad += 1
        check("%s disc interior uniform" % name, bad == 0, "%d stray pixels" % bad)
        edge_bad = []
        for k in range(32):
            a = 2 * math.pi * k / 32
            ux, uy = math.cos(a), math.sin(a)
            xi, yi = int(math.floor(cx + ux * (r - 1.5))), int(math.floor(cy + uy * (r - 1.5)))
            xo, yo = int(math.floor(cx + ux * (r + 1.5))), int(math.floor(cy + uy * (r + 1.5)))
            if pic.rgb(xi, yi) != colour or off_gradient(pic, xo, yo) > GRADIENT_TOLERANCE:
                edge_bad.append(k)
        check("%s disc edge at radius %.1f" % (name, r), not edge_bad, "bad directions %s" % edge_bad)
        ring_bad = 0
        for y in range(y0 - 10, y1 + 10):
            for x in range(x0 - 10, x1 + 10):
                dist = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r + 1.5 <= dist <= r + 10 and not any(inside(grown(b, 2), x, y) for b in TEXT_BOXES.values()):
                    if off_gradient(pic, x, y) > GRADIENT_TOLERANCE:
                        ring_bad += 1
        check("%s disc has no glow or shadow around it" % name, ring_bad == 0, "%d pixels" % ring_bad)

    # value boxes: nothing but gradient, with a margin round them
    for name, box in VALUE_BOXES.items():
        worst, count, white = 0, 0, 0
        b = grown(box, VALUE_BOX_MARGIN)
        for y in range(b[1], b[3]):
            for x in range(b[0], b[2]):
                if in_any_disc(x, y, 1.5):
                    continue
                e = off_gradient(pic, x, y)
                worst = max(worst, e)
                count += e > GRADIENT_TOLERANCE
                white += min(pic.rgb(x, y)) > 120
        check("%s value box %s plain gradient (+%dpx margin)" % (name, box, VALUE_BOX_MARGIN),
              count == 0 and white == 0, "%d off-gradient pixels, %d whitish, worst %.1f" % (count, white, worst))

    # lettering: white ink lands in its box
    for name, box in TEXT_BOXES.items():
        win = grown(box, 8)
        xs, ys = [], []
        for y in range(max(0, win[1]), min(HEIGHT, win[3])):
            for x in range(max(0, win[0]), min(WIDTH, win[2])):
                r, g, bl = pic.rgb(x, y)
                # blue is at most ~90 in the gradient and 0 on the discs;
                # white lettering at half coverage or more is well above that
                if bl >= 150 and r >= 200 and g >= 200:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            check("%s lettering in %s" % (name, box), False, "no white ink found")
            continue
        ink = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
        ok = all(abs(ink[i] - box[i]) <= TEXT_TOLERANCE for i in range(4))
        check("%s lettering in %s" % (name, box), ok, "ink box %s" % (ink,))

    # the control panel holds nothing but gradient, discs and lettering
    stray = 0
    for y in range(HEIGHT):
        for x in range(PANEL_X, WIDTH):
            if in_any_disc(x, y, 1.5) or any(inside(grown(b, 3), x, y) for b in TEXT_BOXES.values()):
                continue
            if off_gradient(pic, x, y) > GRADIENT_TOLERANCE:
                stray += 1
    check("control panel (x >= %d) otherwise plain gradient" % PANEL_X, stray == 0, "%d stray pixels" % stray)

    # mascot: a substantial drawing in its area, and only there on the left
    xs0, ys0, xs1, ys1, drawn, total = WIDTH, HEIGHT, 0, 0, 0, 0
    for y in range(0, HEIGHT, 2):
        for x in range(0, PANEL_X, 2):
            if inside(grown(TEXT_BOXES["maker ORVENDAL"], 4), x, y):
                continue
            if off_gradient(pic, x, y) > 40:
                xs0, ys0, xs1, ys1 = min(xs0, x), min(ys0, y), max(xs1, x + 1), max(ys1, y + 1)
                if inside(MASCOT_BOX, x, y):
                    drawn += 1
            if inside(MASCOT_BOX, x, y):
                total += 1
    m = MASCOT_BOX
    ok = (xs0 >= m[0] - 25 and ys0 >= m[1] - 25 and xs1 <= m[2] + 25 and ys1 <= m[3] + 25
          and xs0 <= m[0] + 40 and ys0 <= m[1] + 40 and xs1 >= m[2] - 60 and ys1 >= m[3] - 40
          and drawn > 0.3 * total)
    check("mascot fills about %s" % (MASCOT_BOX,), ok,
          "artwork box (%d, %d, %d, %d), %.0f%% of the area drawn" % (xs0, ys0, xs1, ys1, 100.0 * drawn / max(1, total)))
    return results


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "Orvendal_Quillmere_Background_03.png")
    results = run(path)
    passed = sum(1 for r in results if r)
    failed = len(results) - passed
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
