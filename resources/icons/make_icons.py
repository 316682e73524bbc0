#!/usr/bin/env python3
"""Draws the dialog icons (information, warning, error) and the two product
information button icons (preferences gear, help question mark) as PNG files.

The dialog icons are made at twice their display size: information and error
are 48 x 48 pixels, warning is 56 x 48. The button icons are 28 x 28 alpha
masks (only their alpha channel is used). Run from this folder to regenerate:
    python3 make_icons.py
Only the Python standard library is used.
"""
import math
import struct
import zlib

SUPERSAMPLE = 4


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def render(width, height, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b)) painted in order."""
    rows = []
    n = SUPERSAMPLE
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(n):
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    y = py + (sy + 0.5) / n
                    colour = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            coverage = acc[3] / (n * n)
            if coverage <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(coverage * 255)),))
        rows.append(row)
    return rows


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def triangle(points, corner):
    """A triangle with its edges pushed inwards by 'corner' and rounded by it."""
    (ax, ay), (bx, by), (cx, cy) = points

    def edge_distance(x, y, px, py, qx, qy):
        ex, ey = qx - px, qy - py
        length = math.hypot(ex, ey)
        return ((x - px) * ey - (y - py) * ex) / length

    def inside(x, y):
        d = [edge_distance(x, y, ax, ay, bx, by),
             edge_distance(x, y, bx, by, cx, cy),
             edge_distance(x, y, cx, cy, ax, ay)]
        sign = 1 if edge_distance((ax + bx + cx) / 3, (ay + by + cy) / 3, ax, ay, bx, by) > 0 else -1
        return all(v * sign >= corner for v in d) or all(v * sign >= 0 for v in d) and _near_inner(d, sign, corner)

    def _near_inner(d, sign, corner):
        inner = [v * sign - corner for v in d]
        negative = [v for v in inner if v < 0]
        return math.sqrt(sum(v * v for v in negative)) <= corner

    return inside


WHITE = (255, 255, 255)
DARK = (40, 40, 40)


def information_icon():
    return render(48, 48, [
        (disc(24, 24, 23), (46, 160, 67)),
        (disc(24, 13, 3.6), WHITE),
        (rounded_rect(20.5, 19, 27.5, 38, 2.5), WHITE),
    ])


def warning_icon():
    return render(56, 48, [
        (triangle([(28, 1), (55, 47), (1, 47)], 3), (250, 196, 30)),
        (rounded_rect(25, 15, 31, 33, 3), DARK),
        (disc(28, 39.5, 3.4), DARK),
    ])


def error_icon():
    return render(48, 48, [
        (disc(24, 24, 23), (208, 52, 44)),
        (rounded_rect(10, 20.5, 38, 27.5, 2.5), WHITE),
    ])


def gear(cx, cy, outer, inner, hole, teeth, tooth_width):
    """A gear wheel: a ring with rectangular teeth and a centre hole."""
    def inside(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        if r <= hole:
            return False
        if r <= inner:
            return True
        if r > outer:
            return False
        angle = math.atan2(dy, dx)
        step = 2 * math.pi / teeth
        nearest = round(angle / step) * step
        # distance of the point from the tooth's centre line
        across = abs(-math.sin(nearest) * dx + math.cos(nearest) * dy)
        return across <= tooth_width / 2
    return inside


def ring_arc(cx, cy, r_outer, r_inner, start, end):
    """Part of a ring between two angles (radians, clockwise from 12 o'clock)."""
    def inside(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        if r < r_inner or r > r_outer:
            return False
        a = math.atan2(dx, -dy) % (2 * math.pi)
        return start <= a <= end if start <= end else (a >= start or a <= end)
    return inside


def preferences_icon():
    return render(28, 28, [
        (gear(14, 14, 12.5, 9, 4, 8, 4.6), WHITE),
    ])


def help_icon():
    return render(28, 28, [
        (ring_arc(14, 9.5, 7, 3.8, 5.2, 2.6), WHITE),
        (rounded_rect(12.4, 13.5, 15.6, 18.5, 1.2), WHITE),
        (disc(14, 23.2, 2.1), WHITE),
    ])


if __name__ == "__main__":
    for name, (w, h), pixels in [
        ("information.png", (48, 48), information_icon()),
        ("warning.png", (56, 48), warning_icon()),
        ("error.png", (48, 48), error_icon()),
        ("preferences.png", (28, 28), preferences_icon()),
        ("help.png", (28, 28), help_icon()),
    ]:
        write_png(name, w, h, pixels)
        print("wrote", name, w, "x", h)
