#!/usr/bin/env python3
"""Draws the editor's artwork as PNG files, in the editor's palette:

  learnkey_animation.png  180 x 2604: 62 frames of 180 x 42, top to bottom.
                          Frame 0 rests, frames 1..59 are the listening loop
                          (frame 59 leads back into frame 1), frame 60 settles
                          and frame 61 is the plate the detected key is shown on.
  product_logo.png        140 x 56: the mark and the two-weight wordmark.
  cancel.png, apply.png   66 x 66 round buttons.
  microtuning_icon.png    36 x 36 alpha mask: three fine-tuning sliders.

Shapes are described by distance functions and drawn with one pixel of
anti-aliasing. Run from this folder to regenerate: python3 make_editor_art.py
Only the Python standard library is used.
"""
import math
import struct
import zlib

# The editor's palette.
ACCENT = (0xa5, 0xd2, 0xff)
NEAR_WHITE = (0xf1, 0xf1, 0xf1)
LIGHT_TEXT = (0xd8, 0xd8, 0xd8)
GREY = (0x9c, 0x9c, 0x9c)
OUTLINE = (0x66, 0x66, 0x66)
MID_GREY = (0x4d, 0x4d, 0x4d)
BACKGROUND = (0x36, 0x36, 0x36)
BACKGROUND_DARK = (0x2e, 0x2e, 0x2e)
BLUE_GREY = (0x7e, 0x8e, 0x9e)
WHITE = (0xff, 0xff, 0xff)


class Canvas:
    """Premultiplied RGBA floats in 0..1, painted back to front."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, distance, box, rgb, alpha=1.0):
        """Fills where distance(x, y) < 0 (pixel units; negative inside)."""
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        r, g, b = (c / 255.0 for c in rgb)
        for py in range(y0, y1):
            row = py * self.width
            for px in range(x0, x1):
                d = distance(px + 0.5, py + 0.5)
                cover = 0.5 - d
                if cover <= 0.0:
                    continue
                a = alpha * (1.0 if cover >= 1.0 else cover)
                p = self.pixels[row + px]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def blit(self, other, dx, dy):
        for y in range(other.height):
            for x in range(other.width):
                self.pixels[(y + dy) * self.width + x + dx] = list(other.pixels[y * other.width + x])

    def save(self, path, mask_only=False):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                if a <= 0.0:
                    raw += bytes((0, 0, 0, 0))
                    continue
                alpha = min(255, int(round(a * 255)))
                if mask_only:
                    raw += bytes((255, 255, 255, alpha))
                else:
                    raw += bytes(min(255, int(round(c / a * 255))) for c in (r, g, b)) + bytes((alpha,))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", header))
            f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
            f.write(chunk(b"IEND", b""))


# Distance functions -----------------------------------------------------------

def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def stroke(points, width):
    """A polyline with round caps and joins."""
    segments = list(zip(points, points[1:])) or [(points[0], points[0])]
    half = width / 2.0

    def distance(x, y):
        return min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - half

    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return distance, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)


def arc_points(cx, cy, radius, start, end, steps=24, radius_y=None):
    """Angles in degrees, 0 = right, 90 = down (screen coordinates); an
    ellipse when radius_y is given."""
    ry = radius if radius_y is None else radius_y
    return [(cx + radius * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


def disc(cx, cy, radius):
    return (lambda x, y: math.hypot(x - cx, y - cy) - radius), (cx - radius, cy - radius, cx + radius, cy + radius)


def ring(cx, cy, radius, width):
    return (lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - width / 2.0), \
        (cx - radius - width, cy - radius - width, cx + radius + width, cy + radius + width)


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius

    return distance, (x0, y0, x1, y1)


def outline_of(shape, width):
    distance, box = shape
    return (lambda x, y: abs(distance(x, y) + width / 2.0) - width / 2.0), box


def minus(shape, cut):
    distance, box = shape
    cut_distance = cut[0]
    return (lambda x, y: max(distance(x, y), -cut_distance(x, y))), box


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# Learn-key animation ---------------------------------------------------------

FRAME_W, FRAME_H, FRAMES = 180, 42, 62
LOOP = 59  # frames 1..59
BARS = 21
BAR_PITCH = 8
BAR_WIDTH = 4.0
BAR_LEFT = (FRAME_W - (BARS - 1) * BAR_PITCH) / 2.0
MIN_BAR, MAX_BAR = 4.0, 34.0


def bar_level(i, phase):
    """0..1 level of bar i at a loop phase 0..1: a few partials that each
    make whole turns in one loop, so frame 59 leads into frame 1."""
    u = i / (BARS - 1.0)
    envelope = 0.35 + 0.65 * math.sin(math.pi * u) ** 0.8
    turn = 2.0 * math.pi * phase
    wave = (0.5 * math.sin(turn * 2 + u * 7.0)
            + 0.3 * math.sin(turn * 3 - u * 11.0 + 1.3)
            + 0.2 * math.sin(turn * 5 + u * 17.0 + 0.4))
    return envelope * (0.25 + 0.75 * abs(wave))


def draw_bars(canvas, levels, colours, alpha=1.0):
    cy = FRAME_H / 2.0
    for i, (level, rgb) in enumerate(zip(levels, colours)):
        x = BAR_LEFT + i * BAR_PITCH
        half = (MIN_BAR + (MAX_BAR - MIN_BAR) * level) / 2.0 - BAR_WIDTH / 2.0
        canvas.paint(*stroke([(x, cy - half), (x, cy + half)], BAR_WIDTH), rgb, alpha)


def listening_frame(phase):
    canvas = Canvas(FRAME_W, FRAME_H)
    # A highlight sweeps across the bars once per loop.
    sweep = -0.15 + 1.3 * phase
    levels, colours = [], []
    for i in range(BARS):
        u = i / (BARS - 1.0)
        glow = math.exp(-((u - sweep) / 0.12) ** 2)
        levels.append(min(1.0, bar_level(i, phase) + 0.45 * glow))
        colours.append(mix(ACCENT, NEAR_WHITE, glow))
    # A faint base line under the bars.
    canvas.paint(*stroke([(BAR_LEFT, FRAME_H / 2.0), (BAR_LEFT + (BARS - 1) * BAR_PITCH, FRAME_H / 2.0)], 1.0),
                 BLUE_GREY, 0.5)
    draw_bars(canvas, levels, colours)
    return canvas


def resting_frame():
    canvas = Canvas(FRAME_W, FRAME_H)
    draw_bars(canvas, [0.0] * BARS, [OUTLINE] * BARS)
    return canvas


def settling_frame():
    canvas = Canvas(FRAME_W, FRAME_H)
    levels = [0.5 * bar_level(i, 0.0) for i in range(BARS)]
    draw_bars(canvas, levels, [ACCENT] * BARS, 0.6)
    return canvas


def result_frame():
    """The plate behind the detected key's name, with a small tick at its
    left end; the name itself is drawn over it by the editor."""
    canvas = Canvas(FRAME_W, FRAME_H)
    plate = rounded_rect(3, 3, FRAME_W - 3, FRAME_H - 3, (FRAME_H - 6) / 2.0)
    canvas.paint(*plate, BACKGROUND)
    canvas.paint(*outline_of(plate, 2.0), ACCENT, 0.55)
    canvas.paint(*disc(21, FRAME_H / 2.0, 10), ACCENT, 0.18)
    canvas.paint(*stroke([(16, 21.5), (19.5, 25), (26, 17)], 2.6), ACCENT)
    return canvas


def make_learn_key_animation(path):
    strip = Canvas(FRAME_W, FRAME_H * FRAMES)
    strip.blit(resting_frame(), 0, 0)
    for f in range(1, LOOP + 1):
        strip.blit(listening_frame((f - 1) / float(LOOP)), 0, f * FRAME_H)
    strip.blit(settling_frame(), 0, 60 * FRAME_H)
    strip.blit(result_frame(), 0, 61 * FRAME_H)
    strip.save(path)


# Product logo ------------------------------------------------------------------

def letter_strokes(letter, x, baseline, xh):
    """Strokes of one lower-case letter whose left stroke centre is x;
    returns the strokes (point lists) and the letter's advance between its
    outer stroke centres."""
    top = baseline - xh
    rx, ry = xh * 0.43, xh / 2.0  # bowls are slightly narrow ellipses
    if letter in "mn":
        a = xh * (0.38 if letter == "m" else 0.42)  # half the width of one arch
        arches = 2 if letter == "m" else 1
        s = [[(x, top), (x, baseline)]]
        for k in range(arches):
            left = x + 2 * a * k
            s.append([(left, top + a)] + arc_points(left + a, top + a, a, 180, 360)[1:] + [(left + 2 * a, baseline)])
        return s, 2 * a * arches
    if letter == "e":
        cx, cy = x + rx, baseline - ry
        # Open at the lower right, closed by the bar across the middle.
        s = [arc_points(cx, cy, rx, 40, 360, 32, ry), [(x, cy), (x + 2 * rx, cy)]]
        return s, 2 * rx
    if letter == "a":
        cx, cy = x + rx, baseline - ry
        s = [arc_points(cx, cy, rx, 0, 360, 36, ry), [(x + 2 * rx, top), (x + 2 * rx, baseline)]]
        return s, 2 * rx
    if letter == "l":
        return [[(x, baseline - xh * 1.55), (x, baseline)]], 0.0
    if letter == "v":
        return [[(x, top), (x + rx, baseline), (x + 2 * rx, top)]], 2 * rx
    raise ValueError(letter)


def make_logo(path):
    canvas = Canvas(140, 56)

    # The mark: a ring holding a wave that settles onto one straight pitch.
    cx, cy, radius = 21.0, 28.0, 18.0
    canvas.paint(*disc(cx, cy, radius), BACKGROUND)
    canvas.paint(*ring(cx, cy, radius - 1.25, 2.5), NEAR_WHITE)
    wave = []
    for i in range(61):
        t = i / 60.0
        x = cx - 12.0 + 24.0 * t
        settle = max(0.0, 1.0 - t / 0.62)
        wave.append((x, cy - 7.5 * settle ** 1.3 * math.sin(2.0 * math.pi * 2.2 * t)))
    canvas.paint(*stroke(wave, 2.6), ACCENT)
    canvas.paint(*disc(cx + 12.0, cy, 2.6), ACCENT)

    # The word, light "me" then medium "lvane", centred on the mark's middle.
    xh, gap = 11.0, 2.0
    baseline = cy + xh / 2.0
    x = 46.0
    for part, width, colour in (("me", 1.6, ACCENT), ("lvane", 2.4, NEAR_WHITE)):
        for letter in part:
            x += width / 2.0
            strokes, advance = letter_strokes(letter, x, baseline, xh)
            for points in strokes:
                canvas.paint(*stroke(points, width), colour)
            x += advance + width / 2.0 + gap
    canvas.save(path)


# Buttons and icon ---------------------------------------------------------------

def make_cancel(path):
    canvas = Canvas(66, 66)
    canvas.paint(*disc(33, 33, 30), MID_GREY)
    canvas.paint(*outline_of(disc(33, 33, 30), 2.0), OUTLINE)
    canvas.paint(*stroke([(23, 23), (43, 43)], 5.0), LIGHT_TEXT)
    canvas.paint(*stroke([(43, 23), (23, 43)], 5.0), LIGHT_TEXT)
    canvas.save(path)


def make_apply(path):
    canvas = Canvas(66, 66)
    canvas.paint(*disc(33, 33, 30), ACCENT)
    canvas.paint(*stroke([(20, 34), (29, 43), (46, 24)], 5.5), BACKGROUND_DARK)
    canvas.save(path)


def make_microtuning_icon(path):
    canvas = Canvas(36, 36)
    for y, knob in ((9.0, 13.0), (18.0, 24.0), (27.0, 17.0)):
        track = stroke([(5.0, y), (31.0, y)], 2.0)
        canvas.paint(*minus(track, disc(knob, y, 6.0)), WHITE)
        canvas.paint(*disc(knob, y, 4.0), WHITE)
    canvas.save(path, mask_only=True)


if __name__ == "__main__":
    make_learn_key_animation("learnkey_animation.png")
    make_logo("product_logo.png")
    make_cancel("cancel.png")
    make_apply("apply.png")
    make_microtuning_icon("microtuning_icon.png")
