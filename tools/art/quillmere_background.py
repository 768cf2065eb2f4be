#!/usr/bin/python3
"""Draws the Quillmere editor background as an SVG file.

The picture is 1600 x 800 pixels (the editor is 800 x 400, drawn at 2x).
Everything is drawn here from scratch: the gradient, the mascot (Pip, a
quill-crested songbird singing into an old ribbon microphone), the control
discs and the lettering.  The lettering is turned into outlines with
fontTools so that the SVG does not depend on the fonts installed where it is
rendered, and so that every word lands exactly in the box the editor
expects.

    tools/art/quillmere_background.py OUT.svg

resources/make-background runs this, renders the SVG with rsvg-convert and
normalises the PNG.
"""

import math
import os
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

W, H = 1600, 800

# --------------------------------------------------------------------------
# Fixed geometry.  The editor places its controls on top of these, so they
# must not move.  Boxes are (x0, y0, x1, y1), pixels x0..x1-1.
# --------------------------------------------------------------------------
GRADIENT_LIGHT = "#F2BF58"   # lower left   (242,191,88)
GRADIENT_MID = "#D09523"     # middle       (208,149,35)
GRADIENT_DARK = "#A26915"    # upper right  (162,105,21)

DRIVE_COLOUR = "#F17400"
SMALL_DISC_COLOUR = "#F44900"
DRIVE_DISC = (1140.5, 340.5, 152.5)     # centre x, centre y, radius
MIX_DISC = (968.0, 623.0, 58.0)
OUTPUT_DISC = (1313.0, 623.0, 58.0)

MAKER_BOX = (33, 36, 321, 64)
PRODUCT_BOX = (831, 34, 1468, 132)
SUBTITLE_BOX = (1026, 145, 1255, 167)
DRIVE_LEGEND_BOX = (1046, 510, 1235, 553)
MIX_LEGEND_BOX = (934, 695, 1006, 721)
OUTPUT_LEGEND_BOX = (1272, 695, 1349, 722)

# Where the editor draws its editable value boxes: nothing but gradient here.
VALUE_BOXES = {
    "drive": (1290, 318, 1450, 358),
    "mix": (1024, 604, 1184, 644),
    "output": (1370, 604, 1530, 644),
}

FONT_DIR = "/usr/share/fonts"
FONTS = {
    # Debian package: fonts-vollkorn
    "maker": FONT_DIR + "/truetype/vollkorn/Vollkorn-SemiBold.ttf",
    # Debian package: fonts-league-spartan
    "product": FONT_DIR + "/opentype/league-spartan/LeagueSpartan-Bold.otf",
    "subtitle": FONT_DIR + "/opentype/league-spartan/LeagueSpartan-SemiBold.otf",
    # Debian package: fonts-comfortaa
    "legend": FONT_DIR + "/truetype/comfortaa/Comfortaa-Bold.ttf",
    # Debian package: fonts-vollkorn (the little badge on the microphone)
    "badge": FONT_DIR + "/truetype/vollkorn/Vollkorn-Bold.ttf",
}


def f(v):
    """Short number formatting for path data."""
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# --------------------------------------------------------------------------
# Lettering
# --------------------------------------------------------------------------
_font_cache = {}


def _font(path):
    if path not in _font_cache:
        if not os.path.exists(path):
            sys.exit("missing font %s (install the Debian fonts-* package named in %s)"
                     % (path, __file__))
        _font_cache[path] = TTFont(path)
    return _font_cache[path]


def _glyph_run(font, text, tracking):
    """[(glyph name, x offset)] in font units, plus ink bounds of the run."""
    gs = font.getGlyphSet()
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    x = 0.0
    run = []
    bounds = None
    for ch in text:
        g = cmap[ord(ch)]
        bp = BoundsPen(gs)
        gs[g].draw(bp)
        if bp.bounds:
            b = (bp.bounds[0] + x, bp.bounds[1], bp.bounds[2] + x, bp.bounds[3])
            bounds = b if bounds is None else (min(bounds[0], b[0]), min(bounds[1], b[1]),
                                               max(bounds[2], b[2]), max(bounds[3], b[3]))
        run.append((g, x))
        x += hmtx[g][0] + tracking
    return run, bounds


def text_outline(key, text, box, stroke=0.0):
    """SVG path data for `text` scaled to fill `box` exactly.

    The ink height sets the scale; the letter spacing is then chosen so the
    ink width matches the box too.  For stroked lettering the stroke's half
    width is kept inside the box.
    """
    font = _font(FONTS[key])
    x0, y0, x1, y1 = box
    half = stroke / 2.0
    bw = (x1 - x0) - 2 * half
    bh = (y1 - y0) - 2 * half
    _, b = _glyph_run(font, text, 0.0)
    scale = bh / (b[3] - b[1])
    # Ink width grows linearly with tracking (first and last glyph bound it).
    width0 = (b[2] - b[0]) * scale
    tracking = 0.0
    if len(text) > 1:
        tracking = (bw - width0) / scale / (len(text) - 1)
    run, b = _glyph_run(font, text, tracking)
    dx = x0 + half - b[0] * scale
    dy = y0 + half + b[3] * scale
    gs = font.getGlyphSet()
    pen = SVGPathPen(gs, ntos=f)
    for g, gx in run:
        tp = TransformPen(pen, (scale, 0, 0, -scale, dx + gx * scale, dy))
        gs[g].draw(tp)
    return pen.getCommands()


# --------------------------------------------------------------------------
# Curve helpers
# --------------------------------------------------------------------------
def smooth(points, closed=True, tension=1.0):
    """Catmull-Rom spline through points, as SVG cubic path data."""
    n = len(points)
    d = ["M%s,%s" % (f(points[0][0]), f(points[0][1]))]
    rng = range(n) if closed else range(n - 1)
    for i in rng:
        p0 = points[(i - 1) % n] if (closed or i > 0) else points[0]
        p1 = points[i]
        p2 = points[(i + 1) % n]
        p3 = points[(i + 2) % n] if (closed or i + 2 < n) else points[-1]
        c1 = (p1[0] + (p2[0] - p0[0]) * tension / 6, p1[1] + (p2[1] - p0[1]) * tension / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) * tension / 6, p2[1] - (p3[1] - p1[1]) * tension / 6)
        d.append("C%s,%s %s,%s %s,%s" % (f(c1[0]), f(c1[1]), f(c2[0]), f(c2[1]),
                                          f(p2[0]), f(p2[1])))
    if closed:
        d.append("Z")
    return " ".join(d)


def bez(p, t):
    u = 1 - t
    return (u * u * u * p[0][0] + 3 * u * u * t * p[1][0] + 3 * u * t * t * p[2][0] + t * t * t * p[3][0],
            u * u * u * p[0][1] + 3 * u * u * t * p[1][1] + 3 * u * t * t * p[2][1] + t * t * t * p[3][1])


def bez_tangent(p, t):
    u = 1 - t
    dx = 3 * u * u * (p[1][0] - p[0][0]) + 6 * u * t * (p[2][0] - p[1][0]) + 3 * t * t * (p[3][0] - p[2][0])
    dy = 3 * u * u * (p[1][1] - p[0][1]) + 6 * u * t * (p[2][1] - p[1][1]) + 3 * t * t * (p[3][1] - p[2][1])
    L = math.hypot(dx, dy) or 1.0
    return dx / L, dy / L


def poly(points, closed=True):
    d = "M" + " L".join("%s,%s" % (f(x), f(y)) for x, y in points)
    return d + (" Z" if closed else "")


def lerp(a, b, t):
    return a + (b - a) * t


# --------------------------------------------------------------------------
# SVG document builder
# --------------------------------------------------------------------------
class Doc:
    def __init__(self):
        self.defs = []
        self.body = []
        self._n = 0

    def uid(self, prefix):
        self._n += 1
        return "%s%d" % (prefix, self._n)

    def d(self, s):
        self.defs.append(s)

    def a(self, s):
        self.body.append(s)

    def linear(self, stops, x1, y1, x2, y2, gid=None):
        gid = gid or self.uid("lg")
        st = "".join('<stop offset="%s" stop-color="%s"%s/>'
                     % (f(o), c, (' stop-opacity="%s"' % f(op)) if op != 1 else "")
                     for o, c, op in [(s + (1,))[:3] for s in stops])
        self.d('<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" y2="%s">%s</linearGradient>'
               % (gid, f(x1), f(y1), f(x2), f(y2), st))
        return "url(#%s)" % gid

    def radial(self, stops, cx, cy, r, fx=None, fy=None, gid=None, transform=None):
        gid = gid or self.uid("rg")
        st = "".join('<stop offset="%s" stop-color="%s"%s/>'
                     % (f(o), c, (' stop-opacity="%s"' % f(op)) if op != 1 else "")
                     for o, c, op in [(s + (1,))[:3] for s in stops])
        tr = ' gradientTransform="%s"' % transform if transform else ""
        self.d('<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s" fx="%s" fy="%s"%s>%s</radialGradient>'
               % (gid, f(cx), f(cy), f(r), f(cx if fx is None else fx), f(cy if fy is None else fy), tr, st))
        return "url(#%s)" % gid

    def clip(self, path_d, cid=None):
        cid = cid or self.uid("cp")
        self.d('<clipPath id="%s"><path d="%s"/></clipPath>' % (cid, path_d))
        return "url(#%s)" % cid

    def blur(self, sd, fid=None):
        fid = fid or self.uid("bl")
        self.d('<filter id="%s" x="-50%%" y="-50%%" width="200%%" height="200%%">'
               '<feGaussianBlur stdDeviation="%s"/></filter>' % (fid, f(sd)))
        return "url(#%s)" % fid

    def svg(self):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- Quillmere editor background, 1600x800 (editor 800x400 at 2x).\n'
                '     Generated by tools/art/quillmere_background.py; regenerate with\n'
                '     resources/make-background rather than editing by hand. -->\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                '<defs>\n%s\n</defs>\n%s\n</svg>\n'
                % (W, H, W, H, "\n".join(self.defs), "\n".join(self.body)))


# --------------------------------------------------------------------------
# Feathers
# --------------------------------------------------------------------------
def feather_outline(ctrl, w_left, w_right, n=48, base=0.28, peak=0.62, tip_round=1.0):
    """Outline of a feather along the cubic `ctrl`, widths to each side."""
    def prof(t):
        if t < peak:
            s = t / peak
            return base + (1 - base) * math.sin(s * math.pi / 2) ** 0.8
        s = (t - peak) / (1 - peak)
        return max(0.0, 1 - s ** (2.0 * tip_round)) ** 0.5
    left, right = [], []
    for i in range(n + 1):
        t = i / n
        c = bez(ctrl, t)
        tx, ty = bez_tangent(ctrl, t)
        nx, ny = -ty, tx
        pw = prof(t)
        left.append((c[0] + nx * w_left * pw, c[1] + ny * w_left * pw))
        right.append((c[0] - nx * w_right * pw, c[1] - ny * w_right * pw))
    return left + right[::-1]


def draw_feather(doc, ctrl, w_left, w_right, c_base, c_tip, edge, shaft, barb_colour,
                 barb_opacity=0.35, barbs=16, tip_colour=None, tip_from=0.8, opacity=1.0,
                 shadow=True):
    outline = feather_outline(ctrl, w_left, w_right)
    d = poly(outline)
    p0, p3 = ctrl[0], ctrl[3]
    stops = [(0, c_base), (0.65, c_tip)]
    if tip_colour:
        stops = [(0, c_base), (tip_from, c_tip), (1, tip_colour)]
    else:
        stops.append((1, c_tip))
    fill = doc.linear(stops, p0[0], p0[1], p3[0], p3[1])
    cp = doc.clip(d)
    out = []
    if shadow:
        out.append('<path d="%s" fill="#3a1c00" opacity="0.18" transform="translate(3,5)"/>' % d)
    out.append('<g opacity="%s">' % f(opacity))
    out.append('<path d="%s" fill="%s"/>' % (d, fill))
    # barbs: fine diagonal lines from the shaft out to the vane edges
    g = ['<g clip-path="%s" stroke="%s" stroke-width="1.4" stroke-linecap="round" fill="none" opacity="%s">'
         % (cp, barb_colour, f(barb_opacity))]
    for side, wv in ((1, w_left), (-1, w_right)):
        for i in range(barbs):
            t = 0.08 + 0.86 * i / barbs
            c = bez(ctrl, t)
            t2 = min(1.0, t + 0.09)
            c2 = bez(ctrl, t2)
            tx, ty = bez_tangent(ctrl, t2)
            nx, ny = -ty * side, tx * side
            e = (c2[0] + nx * wv * 1.1, c2[1] + ny * wv * 1.1)
            m = ((c[0] + e[0]) / 2 + nx * wv * 0.08, (c[1] + e[1]) / 2 + ny * wv * 0.08)
            g.append('<path d="M%s,%s Q%s,%s %s,%s"/>' % (f(c[0]), f(c[1]), f(m[0]), f(m[1]), f(e[0]), f(e[1])))
    g.append("</g>")
    out.extend(g)
    # soft light down one vane
    hl = doc.linear([(0, "#ffffff", 0.0), (0.5, "#ffffff", 0.22), (1, "#ffffff", 0.0)],
                    p0[0], p0[1], p3[0], p3[1])
    half = poly(feather_outline(ctrl, w_left * 0.9, 0.0))
    out.append('<path d="%s" fill="%s" clip-path="%s"/>' % (half, hl, cp))
    out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.6" stroke-linejoin="round" opacity="0.8"/>' % (d, edge))
    # shaft (rachis)
    sp = [bez(ctrl, i / 20.0 * 0.96) for i in range(21)]
    out.append('<path d="%s" fill="none" stroke="%s" stroke-width="2.4" stroke-linecap="round" opacity="0.9"/>'
               % (poly(sp, closed=False), shaft))
    out.append("</g>")
    doc.a("\n".join(out))


# --------------------------------------------------------------------------
# Pieces of the picture
# --------------------------------------------------------------------------
def background(doc):
    g = doc.linear([(0, GRADIENT_LIGHT), (0.5, GRADIENT_MID), (1, GRADIENT_DARK)], 0, H, W, 0)
    doc.a('<rect x="0" y="0" width="%d" height="%d" fill="%s"/>' % (W, H, g))


def stage_glow(doc):
    """Warm light behind the mascot, and faint rays like an old poster."""
    glow = doc.radial([(0, "#fff6d8", 0.85), (0.35, "#ffe7a6", 0.5), (0.7, "#ffd27a", 0.18), (1, "#ffd27a", 0.0)],
                      380, 400, 330)
    doc.a('<ellipse cx="380" cy="400" rx="330" ry="330" fill="%s"/>' % glow)
    rays = []
    cx, cy = 380, 400
    n = 28
    for i in range(n):
        a0 = 2 * math.pi * i / n
        a1 = a0 + math.pi / n * 0.9
        r = 420
        rays.append("M%s,%s L%s,%s L%s,%s Z" % (f(cx), f(cy),
                                                 f(cx + r * math.cos(a0)), f(cy + r * math.sin(a0)),
                                                 f(cx + r * math.cos(a1)), f(cy + r * math.sin(a1))))
    fade = doc.radial([(0, "#ffffff", 0.0), (0.25, "#ffffff", 0.16), (0.7, "#fff3d0", 0.07), (1, "#fff3d0", 0.0)],
                      cx, cy, 320)
    doc.a('<path d="%s" fill="%s"/>' % (" ".join(rays), fade))


# --------------------------------------------------------------------------
# Pip, the mascot: a plump quill-crested songbird on a branch
# --------------------------------------------------------------------------
HEAD_C, HEAD_R = (374.0, 298.0), 110.0
BODY_C, BODY_RX, BODY_RY = (312.0, 500.0), 152.0, 146.0

TEAL_DEEP = "#0d4553"
TEAL = "#1b6f7a"
TEAL_LIGHT = "#35a3a0"
TEAL_GLOW = "#8fe3d2"
INK = "#0a3641"
CREAM = "#fff3dc"
CORAL = "#f59a62"
CORAL_DEEP = "#d45c39"
QUILL_INK = "#1b2440"


def body_outline():
    pts = []
    for a in range(35, -186, -20):
        r = math.radians(a)
        pts.append((HEAD_C[0] + HEAD_R * math.cos(r), HEAD_C[1] + HEAD_R * math.sin(r)))
    for a in [-166 - 20.5 * k for k in range(12)]:
        r = math.radians(a)
        pts.append((BODY_C[0] + BODY_RX * math.cos(r), BODY_C[1] + BODY_RY * math.sin(r)))
    return smooth(pts, closed=True, tension=1.0)


def curved(b, t, bow):
    """Cubic from b to t bowing sideways by `bow` pixels."""
    dx, dy = t[0] - b[0], t[1] - b[1]
    L = math.hypot(dx, dy)
    nx, ny = -dy / L, dx / L
    return (b, (b[0] + dx * 0.33 + nx * bow, b[1] + dy * 0.33 + ny * bow),
            (b[0] + dx * 0.7 + nx * bow * 0.8, b[1] + dy * 0.7 + ny * bow * 0.8), t)


def tube(points, w0, w1, n=60):
    """A tapering tube along a smooth open polyline."""
    # sample a Catmull-Rom curve through the points
    samples = []
    m = len(points)
    for i in range(m - 1):
        p0 = points[max(0, i - 1)]
        p1, p2 = points[i], points[i + 1]
        p3 = points[min(m - 1, i + 2)]
        ctrl = (p1, (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6),
                (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6), p2)
        for k in range(n // (m - 1)):
            samples.append((bez(ctrl, k / (n // (m - 1))), bez_tangent(ctrl, k / (n // (m - 1)))))
    samples.append((points[-1], samples[-1][1]))
    left, right = [], []
    for j, (c, (tx, ty)) in enumerate(samples):
        w = lerp(w0, w1, j / (len(samples) - 1)) / 2
        left.append((c[0] - ty * w, c[1] + tx * w))
        right.append((c[0] + ty * w, c[1] - tx * w))
    return left, right


def tail(doc):
    plumes = [
        # base, tip, bow, wl, wr, base colour, tip colour, tip accent
        ((214, 548), (56, 556), -22, 17, 14, TEAL, TEAL_DEEP, "#183a55"),
        ((222, 584), (84, 684), -10, 17, 14, TEAL, TEAL_DEEP, "#183a55"),
        ((216, 566), (58, 620), -16, 19, 16, "#f7ead0", "#efd9b0", QUILL_INK),
    ]
    for b, t, bow, wl, wr, cb, ct, acc in plumes:
        cream = cb.startswith("#f7")
        draw_feather(doc, curved(b, t, bow), wl, wr, cb, ct, edge=("#8a6a3c" if cream else INK),
                     shaft=("#b58d52" if cream else CREAM),
                     barb_colour=("#c7a16a" if cream else TEAL_GLOW), tip_colour=acc, tip_from=0.8, barbs=15,
                     barb_opacity=0.4 if cream else 0.32)


def crest(doc):
    plumes = [
        (((348, 200), (306, 166), (268, 146), (226, 142)), 13, 10, TEAL, "#2d8f92", "#f2884a", 0.74),
        (((382, 192), (390, 162), (384, 142), (362, 127)), 12, 9, TEAL, "#2d8f92", "#f2884a", 0.74),
        (((364, 194), (354, 156), (328, 132), (288, 122)), 15, 12, "#fbf0da", "#f1ddb8", QUILL_INK, 0.8),
    ]
    for ctrl, wl, wr, cb, ct, tipc, tf in plumes:
        cream = cb.startswith("#fb")
        draw_feather(doc, ctrl, wl, wr, cb, ct, edge=("#8a6a3c" if cream else INK),
                     shaft=("#b58d52" if cream else "#fff0cf"),
                     barb_colour=("#c7a16a" if cream else TEAL_GLOW), tip_colour=tipc, tip_from=tf, barbs=13,
                     barb_opacity=0.4 if cream else 0.3)


def body(doc):
    d = body_outline()
    cp = doc.clip(d, "bodyclip")
    doc.a('<path d="%s" fill="#5a2e00" opacity="0.25" transform="translate(12,14)" filter="%s"/>' % (d, doc.blur(9)))
    base = doc.radial([(0, "#49b9b0"), (0.45, TEAL_LIGHT), (0.75, TEAL), (1, TEAL_DEEP)], 330, 330, 360, fx=320, fy=260)
    doc.a('<path d="%s" fill="%s"/>' % (d, base))
    parts = ['<g clip-path="%s">' % cp]
    sh = doc.blur(20)
    parts.append('<ellipse cx="262" cy="612" rx="180" ry="80" fill="#062c38" opacity="0.55" filter="%s"/>' % sh)
    parts.append('<ellipse cx="150" cy="500" rx="40" ry="150" fill="#062c38" opacity="0.35" filter="%s"/>' % sh)
    parts.append('<ellipse cx="300" cy="392" rx="110" ry="26" fill="#062c38" opacity="0.28" filter="%s"/>' % doc.blur(14))
    # breast and belly
    breast = doc.radial([(0, CREAM), (0.4, "#ffe0b3"), (0.78, CORAL), (1, CORAL_DEEP)], 446, 430, 215, fx=456, fy=392)
    parts.append('<ellipse cx="446" cy="474" rx="96" ry="190" transform="rotate(12 446 474)" fill="%s" filter="%s"/>'
                 % (breast, doc.blur(6)))
    parts.append('<ellipse cx="450" cy="372" rx="40" ry="30" fill="#fff8ea" opacity="0.8" filter="%s"/>' % doc.blur(10))
    # scalloped breast feathers, smaller towards the throat
    sc = []
    for row in range(8):
        y = 392 + row * 30
        s = 0.7 + row * 0.06
        for k in range(5):
            x = 386 + k * 24 * s - (row % 2) * 12 * s + row * 4
            yy = y + (k - 2) ** 2 * 2
            sc.append("M%s,%s q%s,%s %s,0" % (f(x), f(yy), f(12 * s), f(12 * s), f(24 * s)))
    parts.append('<path d="%s" fill="none" stroke="#c8633c" stroke-width="2" stroke-linecap="round" opacity="0.32"/>'
                 % " ".join(sc))
    parts.append('<path d="%s" fill="none" stroke="#ffffff" stroke-width="1.5" stroke-linecap="round" opacity="0.4" transform="translate(0,-3)"/>'
                 % " ".join(sc))
    # top light on the head
    parts.append('<ellipse cx="350" cy="238" rx="78" ry="40" transform="rotate(-18 350 238)" fill="%s" opacity="0.9" filter="%s"/>'
                 % (TEAL_GLOW, doc.blur(20)))
    parts.append('<ellipse cx="338" cy="222" rx="22" ry="10" transform="rotate(-25 338 222)" fill="#ffffff" opacity="0.55" filter="%s"/>'
                 % doc.blur(5))
    # fine head feathering
    ht = []
    for row in range(7):
        for k in range(8):
            x = 280 + k * 20 + (row % 2) * 10
            y = 224 + row * 20 + k * 2
            if (x - HEAD_C[0]) ** 2 + (y - HEAD_C[1]) ** 2 < 96 ** 2 and x < 420 and not (380 < x < 440 and y > 255):
                ht.append("M%s,%s q8,8 16,0" % (f(x), f(y)))
    parts.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" opacity="0.25"/>'
                 % (" ".join(ht), TEAL_GLOW))
    bt = []
    for row in range(9):
        for k in range(5):
            x = 170 + k * 26 + (row % 2) * 13 + row * 3
            y = 400 + row * 26 - k * 4
            if ((x - BODY_C[0]) / BODY_RX) ** 2 + ((y - BODY_C[1]) / BODY_RY) ** 2 < 0.8 and x < 290:
                bt.append("M%s,%s q11,11 22,0" % (f(x), f(y)))
    parts.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" opacity="0.18"/>'
                 % (" ".join(bt), TEAL_GLOW))
    parts.append("</g>")
    doc.a("\n".join(parts))
    rim = doc.linear([(0, "#ffe9b0", 1.0), (0.55, "#ffe9b0", 0.55), (1, "#ffe9b0", 0.0)], 220, 220, 300, 660)
    doc.a('<g clip-path="%s"><path d="%s" fill="none" stroke="%s" stroke-width="14" filter="%s" transform="translate(7,5)"/></g>'
          % (cp, d, rim, doc.blur(3.5)))
    doc.a('<path d="%s" fill="none" stroke="%s" stroke-width="2.4" stroke-linejoin="round" opacity="0.75"/>' % (d, INK))


def wing(doc):
    prim = [
        ((290, 430), (168, 626), 10),
        ((306, 442), (188, 636), 8),
        ((324, 454), (212, 640), 6),
        ((342, 466), (238, 638), 4),
    ]
    for b, t, bow in prim:
        draw_feather(doc, curved(b, t, bow), 20, 16, "#1f6784", "#14425e", edge="#07273a", shaft="#cdeee6",
                     barb_colour="#7fd2d0", tip_colour="#0f2b44", tip_from=0.82, barbs=15, barb_opacity=0.3)
    sec = [
        ((330, 420), (252, 600), 8),
        ((350, 430), (284, 604), 6),
        ((370, 440), (316, 596), 4),
    ]
    for b, t, bow in sec:
        draw_feather(doc, curved(b, t, bow), 23, 19, "#238086", "#1a5f76", edge="#07273a", shaft="#d9f5ee",
                     barb_colour=TEAL_GLOW, tip_colour="#174c66", tip_from=0.86, barbs=13, barb_opacity=0.3)
    # shoulder, covered in small rounded covert feathers
    sh = [(296, 384), (336, 368), (378, 378), (402, 410), (404, 452), (388, 494), (356, 526), (316, 552),
          (290, 540), (274, 500), (270, 450), (278, 412)]
    d = smooth(sh)
    fill = doc.radial([(0, "#4fc0b4"), (0.55, "#28888c"), (1, "#1a6470")], 326, 396, 140, fx=320, fy=384)
    doc.a('<path d="%s" fill="#062a36" opacity="0.35" transform="translate(4,7)" filter="%s"/>' % (d, doc.blur(5)))
    doc.a('<path d="%s" fill="%s"/>' % (d, fill))
    cp = doc.clip(d)
    cov = []
    rows = ((410, 5, 276, 24, 13), (438, 5, 278, 24, 13), (466, 5, 278, 24, 14), (494, 4, 284, 26, 15),
            (522, 3, 290, 28, 16), (548, 2, 290, 28, 16))
    for row, (y0, n, x0, step, r) in enumerate(rows):
        for k in range(n):
            x = x0 + k * step + row * 4
            y = y0 + k * 5
            cov.append("M%s,%s a%s,%s 0 0 0 %s,0" % (f(x), f(y), f(r), f(r * 1.05), f(2 * r)))
    doc.a('<g clip-path="%s"><path d="%s" fill="#1f7580" stroke="#0a3a48" stroke-width="1.6" opacity="0.8"/>'
          '<path d="%s" fill="none" stroke="%s" stroke-width="1.5" opacity="0.5" transform="translate(0,-2.5)"/>'
          '<ellipse cx="326" cy="388" rx="52" ry="20" fill="#c8f6ea" opacity="0.5" filter="%s"/>'
          '<ellipse cx="360" cy="510" rx="80" ry="30" fill="#06303c" opacity="0.4" filter="%s"/></g>'
          % (cp, " ".join(cov), " ".join(cov), TEAL_GLOW, doc.blur(10), doc.blur(12)))
    doc.a('<path d="%s" fill="none" stroke="%s" stroke-width="2" opacity="0.7"/>' % (d, INK))


def branch(doc):
    centre = [(58, 678), (150, 666), (262, 658), (362, 652), (452, 640), (520, 622), (560, 606)]
    left, right = tube(centre, 32, 12)
    d = poly(left + right[::-1])
    doc.a('<path d="%s" fill="#3a1c00" opacity="0.22" transform="translate(5,10)" filter="%s"/>' % (d, doc.blur(5)))
    wood = doc.linear([(0, "#a8713d"), (0.4, "#7f4d22"), (1, "#4a2910")], 0, 640, 0, 694)
    doc.a('<path d="%s" fill="%s" stroke="#3a1d08" stroke-width="1.5"/>' % (d, wood))
    cp = doc.clip(d)
    grain = []
    for k, (frac, op) in enumerate(((0.3, 0.35), (0.5, 0.25), (0.68, 0.3), (0.82, 0.22))):
        pts = [(lerp(a[0], b[0], frac), lerp(a[1], b[1], frac)) for a, b in zip(left, right)]
        grain.append('<path d="%s" fill="none" stroke="#3d2008" stroke-width="1.6" opacity="%s" stroke-dasharray="%d %d"/>'
                     % (poly(pts, closed=False), f(op), 46 + 17 * k, 10 + 5 * k))
    top = [(lerp(a[0], b[0], 0.12), lerp(a[1], b[1], 0.12)) for a, b in zip(left, right)]
    doc.a('<g clip-path="%s">%s<path d="%s" fill="none" stroke="#e0ad6e" stroke-width="3" opacity="0.6"/>'
          '<ellipse cx="200" cy="668" rx="9" ry="5" fill="#4a2910" opacity="0.8"/>'
          '<ellipse cx="200" cy="667" rx="5" ry="2.5" fill="#a8713d"/></g>'
          % (cp, "".join(grain), poly(top, closed=False)))
    # the cut end of the branch, showing its rings
    ex, ey = centre[0]
    doc.a('<ellipse cx="%s" cy="%s" rx="7" ry="16" fill="#d8a66a" stroke="#5a3314" stroke-width="1.8" transform="rotate(-8 %s %s)"/>'
          '<ellipse cx="%s" cy="%s" rx="4" ry="9.5" fill="none" stroke="#a8713d" stroke-width="1.3" transform="rotate(-8 %s %s)"/>'
          '<circle cx="%s" cy="%s" r="1.6" fill="#7f4d22"/>'
          % (f(ex), f(ey), f(ex), f(ey), f(ex), f(ey), f(ex), f(ey), f(ex), f(ey)))
    # a twig with leaves near the tip, and a couple at the far end
    doc.a('<path d="M476,634 C492,608 506,592 530,580" fill="none" stroke="#5a3314" stroke-width="7" stroke-linecap="round"/>')
    leaf(doc, (528, 582), 38, -30, "#6f8a31", "#b9cf63")
    leaf(doc, (504, 600), 32, -80, "#617a2a", "#a9c257")
    leaf(doc, (556, 608), 40, 12, "#6f8a31", "#b9cf63")
    leaf(doc, (98, 672), 42, 160, "#617a2a", "#a9c257")
    leaf(doc, (120, 668), 36, 215, "#6f8a31", "#b9cf63")


def leaf(doc, at, length, angle, dark, light):
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    nx, ny = -uy, ux
    x, y = at
    tip = (x + ux * length, y + uy * length)
    w = length * 0.36
    d = ("M%s,%s C%s,%s %s,%s %s,%s C%s,%s %s,%s %s,%s Z"
         % (f(x), f(y),
            f(x + ux * length * 0.3 + nx * w), f(y + uy * length * 0.3 + ny * w),
            f(x + ux * length * 0.8 + nx * w * 0.6), f(y + uy * length * 0.8 + ny * w * 0.6),
            f(tip[0]), f(tip[1]),
            f(x + ux * length * 0.8 - nx * w * 0.6), f(y + uy * length * 0.8 - ny * w * 0.6),
            f(x + ux * length * 0.3 - nx * w), f(y + uy * length * 0.3 - ny * w),
            f(x), f(y)))
    g = doc.linear([(0, dark), (1, light)], x - nx * w, y - ny * w, x + nx * w, y + ny * w)
    doc.a('<path d="%s" fill="%s" stroke="#46591c" stroke-width="1.2"/><path d="M%s,%s Q%s,%s %s,%s" fill="none" stroke="#e6f0b0" stroke-width="1.5" opacity="0.6"/>'
          % (d, g, f(x), f(y), f(x + ux * length * 0.5 + nx * 2), f(y + uy * length * 0.5 + ny * 2),
             f(x + ux * length * 0.9), f(y + uy * length * 0.9)))


def feet(doc):
    """Toes curled over the branch, gripping it."""
    for x, y in ((304, 646), (358, 642)):
        toes = []
        for dx0, dx1, dy1 in ((-8, -19, 17), (0, -1, 21), (8, 17, 17)):
            x0, y0 = x + dx0, y - 6
            x1, y1 = x + dx1, y + dy1
            toes.append((x0, y0, x1, y1))
        d = " ".join("M%s,%s C%s,%s %s,%s %s,%s" % (f(x0), f(y0), f(x0 + (x1 - x0) * 0.2), f(y0 + 8),
                                                     f(x1 + (x0 - x1) * 0.1), f(y1 - 8), f(x1), f(y1))
                     for x0, y0, x1, y1 in toes)
        doc.a('<path d="%s" fill="none" stroke="#6e300a" stroke-width="10.5" stroke-linecap="round"/>' % d)
        g = doc.linear([(0, "#ffb45c"), (1, "#d9671c")], 0, y - 6, 0, y + 24)
        doc.a('<path d="%s" fill="none" stroke="%s" stroke-width="7" stroke-linecap="round"/>' % (d, g))
        for x0, y0, x1, y1 in toes:
            doc.a('<circle cx="%s" cy="%s" r="3" fill="#3b1a06"/>' % (f(x1), f(y1 + 2.5)))
            for k in (0.35, 0.65):
                kx, ky = lerp(x0, x1, k), lerp(y0, y1, k)
                doc.a('<path d="M%s,%s h5" stroke="#8a4010" stroke-width="1.2" opacity="0.6" stroke-linecap="round"/>'
                      % (f(kx - 2.5), f(ky)))
        doc.a('<path d="M%s,%s q1,8 0,16" fill="none" stroke="#ffe0b0" stroke-width="2" stroke-linecap="round" opacity="0.8"/>'
              % (f(x - 2), f(y - 3)))


def face(doc):
    # cheek blush
    doc.a('<ellipse cx="436" cy="334" rx="26" ry="15" fill="#ff7a7a" opacity="0.6" filter="%s"/>' % doc.blur(6))
    # beak: wide open in song
    bx = 474
    mouth = "M%d,274 C%d,286 %d,300 %d,314 C%d,318 %d,320 %d,318 Z" % (bx, bx + 28, bx + 48, bx + 58, bx + 42, bx + 22, bx)
    doc.a('<path d="%s" fill="#6a1717" stroke="#4a0c0c" stroke-width="1.5"/>' % mouth)
    doc.a('<path d="M%d,310 C%d,302 %d,304 %d,312 C%d,315 %d,316 %d,314 Z" fill="#e0646a"/>'
          % (bx + 8, bx + 22, bx + 36, bx + 46, bx + 32, bx + 20, bx + 8))
    upper = ("M%d,254 C%d,252 %d,266 %d,292 C%d,296 %d,294 %d,290 C%d,288 %d,284 %d,282 Z"
             % (bx - 6, bx + 24, bx + 48, bx + 64, bx + 50, bx + 30, bx + 16, bx + 8, bx + 2, bx - 4))
    ug = doc.linear([(0, "#ffdc73"), (0.55, "#f8a832"), (1, "#e07b17")], bx, 254, bx + 50, 296)
    doc.a('<path d="%s" fill="%s" stroke="#8a4208" stroke-width="2.2" stroke-linejoin="round"/>' % (upper, ug))
    doc.a('<path d="M%d,262 C%d,262 %d,272 %d,284" fill="none" stroke="#fff8d4" stroke-width="4" stroke-linecap="round" opacity="0.85"/>'
          % (bx + 4, bx + 24, bx + 40, bx + 52))
    doc.a('<circle cx="%d" cy="270" r="2.4" fill="#8a4208" opacity="0.7"/>' % (bx + 10))
    lower = ("M%d,318 C%d,320 %d,320 %d,314 C%d,328 %d,336 %d,338 C%d,336 %d,328 %d,318 Z"
             % (bx - 2, bx + 20, bx + 40, bx + 56, bx + 42, bx + 24, bx + 6, bx, bx - 2, bx - 2))
    lg = doc.linear([(0, "#fbb640"), (1, "#cf6a10")], bx + 10, 314, bx + 16, 338)
    doc.a('<path d="%s" fill="%s" stroke="#8a4208" stroke-width="2.2" stroke-linejoin="round"/>' % (lower, lg))
    # eye: closed and happy, lost in the song, with lashes
    doc.a('<path d="M394,292 C402,276 424,274 434,290" fill="none" stroke="#1d0f08" stroke-width="6.5" stroke-linecap="round"/>')
    doc.a('<path d="M398,283 l-9,-6 M406,278 l-5,-9 M417,276 l0,-10" fill="none" stroke="#1d0f08" stroke-width="3" stroke-linecap="round"/>')
    doc.a('<path d="M396,302 C406,298 420,298 430,302" fill="none" stroke="%s" stroke-width="2" stroke-linecap="round" opacity="0.3"/>' % INK)
    # eyebrow raised in feeling
    doc.a('<path d="M392,262 C402,252 418,250 430,256" fill="none" stroke="%s" stroke-width="4" stroke-linecap="round" opacity="0.55"/>' % INK)


def bokeh(doc):
    import random
    rnd = random.Random(11)
    blur = doc.blur(2.5)
    out = []
    for _ in range(26):
        a = rnd.uniform(0, 2 * math.pi)
        r = rnd.uniform(150, 320)
        x = 380 + r * math.cos(a)
        y = 410 + r * math.sin(a) * 0.95
        if not (60 < x < 690 and 120 < y < 715):
            continue
        out.append('<circle cx="%s" cy="%s" r="%s" fill="#fffbe8" opacity="%s"/>'
                   % (f(x), f(y), f(rnd.uniform(4, 15)), f(rnd.uniform(0.12, 0.32))))
    doc.a('<g filter="%s">%s</g>' % (blur, "".join(out)))


def microphone(doc):
    cx, cy = 610, 330
    hw, hh = 58, 92
    rot = -4
    # soft warm halo around the head
    halo = doc.radial([(0, "#fff3c4", 0.7), (0.5, "#ffe08a", 0.3), (1, "#ffd070", 0.0)], cx, cy, 150)
    doc.a('<circle cx="%d" cy="%d" r="150" fill="%s"/>' % (cx, cy, halo))
    # stand, lined up under the yoke of the tilted head
    drop = 0.75 * (hh + 58) + 26
    sx = cx + drop * math.sin(math.radians(-rot))
    sy = cy + drop * math.cos(math.radians(rot))
    doc.a('<ellipse cx="%s" cy="704" rx="66" ry="11" fill="#3a1c00" opacity="0.28" filter="%s"/>' % (f(sx), doc.blur(5)))
    rod = doc.linear([(0, "#5b6068"), (0.3, "#f4f5f7"), (0.55, "#b4b9c1"), (1, "#4a4e56")], sx - 8, 0, sx + 8, 0)
    doc.a('<rect x="%s" y="%s" width="16" height="%s" rx="4" fill="%s"/>' % (f(sx - 8), f(sy - 10), f(686 - sy + 10), rod))
    col = doc.linear([(0, "#4d5159"), (0.35, "#ffffff"), (0.6, "#aeb3bb"), (1, "#3e4249")], sx - 16, 0, sx + 16, 0)
    doc.a('<rect x="%s" y="556" width="32" height="22" rx="5" fill="%s"/>' % (f(sx - 16), col))
    for y in (560, 565, 570):
        doc.a('<line x1="%s" y1="%d" x2="%s" y2="%d" stroke="#50555e" stroke-width="1.2" opacity="0.6"/>'
              % (f(sx - 14), y, f(sx + 14), y))
    base = doc.linear([(0, "#fdfdfe"), (0.4, "#c5c9d0"), (1, "#50545c")], 0, 672, 0, 706)
    dome = ("M%s,700 C%s,684 %s,672 %s,672 C%s,672 %s,684 %s,700 C%s,708 %s,712 %s,712 C%s,712 %s,708 %s,700 Z"
            % tuple(f(sx + v) for v in (-62, -62, -36, 0, 36, 62, 62, 62, 36, 0, -36, -62, -62)))
    doc.a('<path d="%s" fill="%s" stroke="#3b3f46" stroke-width="1.5"/>' % (dome, base))
    doc.a('<path d="M%s,686 C%s,678 %s,676 %s,684" fill="none" stroke="#ffffff" stroke-width="3" opacity="0.8" stroke-linecap="round"/>'
          % (f(sx - 42), f(sx - 25), f(sx + 18), f(sx + 42)))
    doc.a('<path d="M%s,702 C%s,710 %s,710 %s,702" fill="none" stroke="#ffb347" stroke-width="2" opacity="0.6"/>'
          % (f(sx - 55), f(sx - 32), f(sx + 34), f(sx + 56)))

    g = ['<g transform="rotate(%s %s %s)">' % (rot, cx, cy)]
    # yoke
    yoke = doc.linear([(0, "#4b4f57"), (0.25, "#e9ebee"), (0.5, "#9aa0a8"), (0.8, "#eef0f2"), (1, "#50545c")],
                      cx - hw - 14, 0, cx + hw + 14, 0)
    g.append('<path d="M%s,%s C%s,%s %s,%s %s,%s L%s,%s C%s,%s %s,%s %s,%s Z" fill="%s" stroke="#33373d" stroke-width="1.5"/>'
             % (f(cx - hw - 14), f(cy), f(cx - hw - 14), f(cy + hh + 58), f(cx + hw + 14), f(cy + hh + 58),
                f(cx + hw + 14), f(cy), f(cx + hw + 4), f(cy), f(cx + hw + 2), f(cy + hh + 40),
                f(cx - hw - 2), f(cy + hh + 40), f(cx - hw - 4), f(cy), yoke))
    g.append('<rect x="%s" y="%s" width="20" height="%s" rx="4" fill="%s" stroke="#33373d" stroke-width="1.2"/>'
             % (f(cx - 10), f(cy + 0.75 * (hh + 58) - 5), f(drop - 0.75 * (hh + 58) + 5), yoke))
    # head shell
    shell = doc.linear([(0, "#3f434a"), (0.12, "#9ea3ab"), (0.3, "#f7f8fa"), (0.5, "#c9cdd3"),
                        (0.78, "#7c8189"), (0.92, "#d8a865"), (1, "#4a4238")], cx - hw, 0, cx + hw, 0)
    g.append('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s" stroke="#2c2f35" stroke-width="2"/>'
             % (f(cx - hw), f(cy - hh), f(2 * hw), f(2 * hh), f(hw), shell))
    # grille
    gw, gh = hw - 11, hh - 11
    gd = "M%s,%s a%s,%s 0 0 1 %s,0 v%s a%s,%s 0 0 1 %s,0 Z" % (
        f(cx - gw), f(cy - gh + gw), f(gw), f(gw), f(2 * gw), f(2 * (gh - gw)), f(gw), f(gw), f(-2 * gw))
    gcp = doc.clip(gd)
    mesh = doc.radial([(0, "#5a5f69"), (0.7, "#2f323a"), (1, "#1b1d22")], cx - 18, cy - 30, 140)
    g.append('<path d="%s" fill="%s"/>' % (gd, mesh))
    slats = []
    y = cy - gh + 6
    while y < cy + gh:
        slats.append("M%s,%s H%s" % (f(cx - gw - 2), f(y), f(cx + gw + 2)))
        y += 8.5
    vlines = []
    x = cx - gw + 5
    while x < cx + gw:
        vlines.append("M%s,%s V%s" % (f(x), f(cy - gh), f(cy + gh)))
        x += 8.5
    slat_g = doc.linear([(0, "#6c717b"), (0.3, "#e6e9ee"), (0.6, "#a4a9b2"), (1, "#555a63")], cx - gw, 0, cx + gw, 0)
    g.append('<g clip-path="%s"><path d="%s" stroke="#15171b" stroke-width="1" opacity="0.8"/>'
             '<path d="%s" stroke="%s" stroke-width="3.4" stroke-linecap="round"/>'
             '<path d="%s" stroke="#000000" stroke-width="1" opacity="0.35" transform="translate(0,2)"/>'
             % (gcp, " ".join(vlines), " ".join(slats), slat_g, " ".join(slats)))
    # warm inner glow, as if the capsule were singing back
    ig = doc.radial([(0, "#ffb347", 0.55), (1, "#ff8c1a", 0.0)], cx + 8, cy + 10, 70)
    g.append('<ellipse cx="%s" cy="%s" rx="52" ry="80" fill="%s"/></g>' % (f(cx + 8), f(cy + 10), ig))
    # waist band with badge
    band = doc.linear([(0, "#44484f"), (0.25, "#c3c7cd"), (0.38, "#ffffff"), (0.6, "#aab0b8"), (1, "#41454c")],
                      cx - hw, 0, cx + hw, 0)
    g.append('<rect x="%s" y="%s" width="%s" height="22" fill="%s" stroke="#2c2f35" stroke-width="1.5"/>'
             % (f(cx - hw), f(cy - 11), f(2 * hw), band))
    badge = doc.radial([(0, "#ffd98a"), (0.6, "#f39a1e"), (1, "#a45208")], cx - 4, cy - 4, 22)
    g.append('<ellipse cx="%s" cy="%s" rx="20" ry="15" fill="%s" stroke="#6a3604" stroke-width="1.5"/>'
             % (f(cx), f(cy), badge))
    g.append('<path d="%s" fill="#fffaf0"/>' % text_outline("badge", "Q", (cx - 8, cy - 10, cx + 8, cy + 10)))
    # bright streaks of reflected light
    g.append('<rect x="%s" y="%s" width="9" height="%s" rx="4.5" fill="#ffffff" opacity="0.55"/>'
             % (f(cx - hw + 20), f(cy - hh + 24), f(2 * hh - 48)))
    g.append('<path d="M%s,%s a%s,%s 0 0 1 %s,%s" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round" opacity="0.85"/>'
             % (f(cx - hw + 14), f(cy - hh + 52), f(hw - 14), f(hw - 14), f(hw - 6), f(-(hw - 30))))
    # pivot knobs
    knob = doc.radial([(0, "#ffffff"), (0.5, "#b9bec6"), (1, "#3c4047")], cx - hw - 12, cy - 4, 16)
    for kx in (cx - hw - 7, cx + hw + 7):
        g.append('<circle cx="%s" cy="%s" r="9.5" fill="%s" stroke="#2c2f35" stroke-width="1.5"/>' % (f(kx), f(cy), knob))
        g.append('<circle cx="%s" cy="%s" r="3" fill="#2c2f35"/>' % (f(kx), f(cy)))
    g.append("</g>")
    doc.a("\n".join(g))


def note_glyph(kind, x, y, s):
    """A hand-drawn music note; (x, y) is the bottom-left of the note head."""
    head = ("M%s,%s a%s,%s -20 1 1 %s,%s a%s,%s -20 1 1 %s,%s Z"
            % (f(x), f(y), f(11 * s), f(8 * s), f(22 * s), f(-8 * s), f(11 * s), f(8 * s), f(-22 * s), f(8 * s)))
    stem_x = x + 20.5 * s
    top = y - 58 * s
    out = head + " M%s,%s L%s,%s L%s,%s L%s,%s Z" % (
        f(stem_x - 3 * s), f(y - 6 * s), f(stem_x - 3 * s), f(top), f(stem_x + 1.5 * s), f(top), f(stem_x + 1.5 * s), f(y - 8 * s))
    if kind == "eighth":
        out += " M%s,%s C%s,%s %s,%s %s,%s C%s,%s %s,%s %s,%s Z" % (
            f(stem_x), f(top), f(stem_x + 4 * s), f(top + 14 * s), f(stem_x + 24 * s), f(top + 16 * s),
            f(stem_x + 16 * s), f(top + 40 * s), f(stem_x + 18 * s), f(top + 24 * s), f(stem_x + 6 * s),
            f(top + 20 * s), f(stem_x), f(top + 16 * s))
    return out


def beamed_pair(x, y, s):
    """Two beamed eighth notes; (x, y) bottom-left of the first head."""
    dx = 40 * s
    rise = 10 * s
    a = note_glyph("quarter", x, y, s)
    b = note_glyph("quarter", x + dx, y - rise, s)
    sx1 = x + 20.5 * s
    sx2 = x + dx + 20.5 * s
    t1 = y - 58 * s
    t2 = y - rise - 58 * s
    beam = "M%s,%s L%s,%s L%s,%s L%s,%s Z" % (f(sx1 - 3 * s), f(t1), f(sx2 + 1.5 * s), f(t2),
                                              f(sx2 + 1.5 * s), f(t2 + 10 * s), f(sx1 - 3 * s), f(t1 + 10 * s))
    return a + " " + b + " " + beam


def notes(doc):
    d = " ".join([
        note_glyph("eighth", 512, 238, 1.0),
        beamed_pair(420, 178, 0.85),
        note_glyph("quarter", 560, 160, 0.72),
        note_glyph("eighth", 640, 196, 0.6),
        note_glyph("eighth", 120, 250, 0.7),
    ])
    doc.a('<path d="%s" fill="#fff1c2" opacity="0.9" filter="%s"/>' % (d, doc.blur(6)))
    doc.a('<path d="%s" fill="#7a3d00" opacity="0.22" transform="translate(3,4)"/>' % d)
    ng = doc.linear([(0, "#ffffff"), (1, "#fff0cc")], 0, 100, 0, 250)
    doc.a('<path d="%s" fill="%s"/>' % (d, ng))
    # sparkles
    for (x, y, r) in ((468, 132, 9), (604, 132, 7), (660, 262, 8), (176, 196, 8), (418, 226, 6)):
        doc.a('<path d="M%s,%s Q%s,%s %s,%s Q%s,%s %s,%s Q%s,%s %s,%s Q%s,%s %s,%s Z" fill="#ffffff" opacity="0.9"/>'
              % (f(x), f(y - r), f(x), f(y), f(x + r), f(y), f(x), f(y), f(x), f(y + r), f(x), f(y),
                 f(x - r), f(y), f(x), f(y), f(x), f(y - r)))


def mascot(doc):
    stage_glow(doc)
    bokeh(doc)
    microphone(doc)
    tail(doc)
    crest(doc)
    body(doc)
    wing(doc)
    branch(doc)
    feet(doc)
    face(doc)
    notes(doc)


def discs(doc):
    for (cx, cy, r), col in ((DRIVE_DISC, DRIVE_COLOUR), (MIX_DISC, SMALL_DISC_COLOUR), (OUTPUT_DISC, SMALL_DISC_COLOUR)):
        doc.a('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (f(cx), f(cy), f(r), col))


def lettering(doc):
    white = "#FFFFFF"
    doc.a('<path d="%s" fill="%s"/>' % (text_outline("maker", "ORVENDAL", MAKER_BOX), white))
    doc.a('<path d="%s" fill="%s"/>' % (text_outline("product", "QUILLMERE", PRODUCT_BOX), white))
    doc.a('<path d="%s" fill="%s"/>' % (text_outline("subtitle", "SATURATION", SUBTITLE_BOX), white))
    for text, box, sw in (("DRIVE", DRIVE_LEGEND_BOX, 3.4), ("MIX", MIX_LEGEND_BOX, 2.6),
                          ("VOL", OUTPUT_LEGEND_BOX, 2.6)):
        doc.a('<path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linejoin="round" stroke-linecap="round"/>'
              % (text_outline("legend", text, box, stroke=sw), white, f(sw)))


def build():
    doc = Doc()
    background(doc)
    mascot(doc)
    discs(doc)
    lettering(doc)
    return doc.svg()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: %s OUT.svg" % sys.argv[0])
    with open(sys.argv[1], "w", encoding="utf-8") as fh:
        fh.write(build())


if __name__ == "__main__":
    main()
