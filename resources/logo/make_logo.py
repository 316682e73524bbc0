#!/usr/bin/env python3
"""Writes the maker's logo (logo.svg): an 800 x 800 document with two
even-odd filled paths, "bubbles" (three rings) and "vantrel" (the lettering).

The colours in the file are placeholders; the toolkit recolours both paths
when it builds the logo drawable. Run from this folder: python3 make_logo.py
"""

CELL_W = 90
CELL_GAP = 10
LETTER_TOP = 540
LEFT = 50

# Letter outlines in cell coordinates (0..90 wide, 0..160 high; the stems
# of t and l rise 40 above the cell). Each letter is a list of closed
# polygons that do not overlap, so even-odd filling only cuts the holes.
LETTERS = {
    "v": [[(0, 0), (24, 0), (45, 120), (66, 0), (90, 0), (57, 160), (33, 160)]],
    "a": [[(0, 0), (90, 0), (90, 160), (0, 160), (0, 60), (68, 60), (68, 22), (0, 22)],
          [(22, 82), (68, 82), (68, 138), (22, 138)]],
    "n": [[(0, 0), (90, 0), (90, 160), (68, 160), (68, 22), (22, 22), (22, 160), (0, 160)]],
    "t": [[(25, -40), (47, -40), (47, 0), (80, 0), (80, 22), (47, 22), (47, 138), (85, 138),
           (85, 160), (25, 160), (25, 22), (5, 22), (5, 0), (25, 0)]],
    "r": [[(0, 0), (90, 0), (90, 40), (68, 40), (68, 22), (22, 22), (22, 160), (0, 160)]],
    "e": [[(0, 0), (90, 0), (90, 90), (22, 90), (22, 138), (90, 138), (90, 160), (0, 160)],
          [(22, 22), (68, 22), (68, 68), (22, 68)]],
    "l": [[(25, -40), (47, -40), (47, 138), (75, 138), (75, 160), (25, 160)]],
}

BUBBLES = [(250, 300, 120), (470, 230, 80), (600, 360, 55)]
RING = 24


def polygon(points, dx, dy):
    head, *tail = points
    text = "M%g %g" % (head[0] + dx, head[1] + dy)
    for x, y in tail:
        text += " L%g %g" % (x + dx, y + dy)
    return text + " Z"


def circle(cx, cy, r):
    return "M%g %g A%g %g 0 1 0 %g %g A%g %g 0 1 0 %g %g Z" % (
        cx - r, cy, r, r, cx + r, cy, r, r, cx - r, cy)


def lettering():
    parts = []
    for i, ch in enumerate("vantrel"):
        dx = LEFT + i * (CELL_W + CELL_GAP)
        for poly in LETTERS[ch]:
            parts.append(polygon(poly, dx, LETTER_TOP))
    return " ".join(parts)


def bubbles():
    parts = []
    for cx, cy, r in BUBBLES:
        parts.append(circle(cx, cy, r))
        parts.append(circle(cx, cy, r - RING))
    return " ".join(parts)


if __name__ == "__main__":
    svg = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="800" viewBox="0 0 800 800">\n'
        '  <path id="bubbles" fill="#ffa500" fill-rule="evenodd" d="%s"/>\n'
        '  <path id="vantrel" fill="#808080" fill-rule="evenodd" d="%s"/>\n'
        '</svg>\n' % (bubbles(), lettering()))
    with open("logo.svg", "w") as f:
        f.write(svg)
    print("wrote logo.svg")
