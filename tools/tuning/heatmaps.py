#!/usr/bin/env python3
"""Draws the evaluation parameters as PNG pictures.

    python3 tools/tuning/heatmaps.py [--vector FILE] [--before FILE] [--out DIR]
                                     [--only tables|words|all] [--curve FILE]
                                     [--draw auto|matplotlib|plain]

  --vector FILE  the vector to draw, a param_vector.cpp (default src/eval/param_vector.cpp).
  --before FILE  an earlier vector to compare with, for example the one before a tuning round:
                     git show REV:src/eval/param_vector.cpp > /tmp/before.cpp
                 Each piece-square and mobility picture then shows it as "before" beside --vector
                 as "after", both on one scale. The in-place table pictures show --vector alone.
  --out DIR      where the pictures go (default tuning-data/heatmaps).
  --only WHAT    tables: the in-place table pictures; words: the piece-square and mobility
                 pictures; all (the default): both.
  --curve FILE   also draws error_per_epoch.png from FILE, the "epoch,training_error,held_out_error"
                 lines that tune --curve writes.
  --draw HOW     matplotlib: draw with matplotlib (Agg backend); plain: draw with Python's standard
                 library alone, text in a built-in bitmap font; auto (the default): matplotlib when
                 the python3 running this script can import it, else plain. Both draw the same
                 pictures with titles, labels and a scale. The in-place table pictures are always
                 drawn plain. Debian's python3-matplotlib is for /usr/bin/python3: where another
                 python3 comes first in PATH (pyenv, a venv), run /usr/bin/python3 on this script.

Colours: red is good for the piece's owner, blue bad, white zero; grey squares hold no value. Each
picture's scale is printed, with the largest change from --before.

The piece-square and mobility pictures (of the words ahead of the tables):
  psq_<pawn|knight|bishop|rook|queen|king>_<mg|eg>.png  the piece-square values of a White piece,
      an 8x8 board with files a-h and ranks 1-8 marked, rank 8 at the top, each square's value
      written in it; with --before, the before and after boards side by side. A colour key on the
      right gives the scale, the largest absolute value of the boards in the picture. The pawn's
      ranks 1 and 8 are grey; its middle-game board shows ranks 5-7 of files e-h with the values
      the engine copies there from files d-a.
  mobility_<knight|bishop|rook|queen>.png  the value by the number of safe squares: red the
      middle-game value, blue the end-game value; with --before, the before and after curves in
      two panels on the same value axis.
The error curve:
  error_per_epoch.png  the training error (blue) and held-out error (red) against the epoch, with
      the epochs along x, the error along y and the last value of each in the legend.
The in-place table pictures, each titled with its table and phase over a colour key, scaled to the
99th percentile of their nonzero absolute values:
  piece_pawn_<table>_<mg|eg>.png  one 8x8 board per pawn square (pawn files a-h left to right,
      ranks 7 down to 2), each showing the value for the piece on every square; the pawn's
      square is outlined in black (own pawns) or green (enemy pawns), the piece's colour is White.
  knight_bishop_<mg|eg>.png  one 8x8 board per knight square, each showing the value for the
      enemy bishop on every square; the knight's square is outlined.
  pawn_pair_<mg|eg>.png  a 48x48 matrix of the pawn-pair values by the two pawns' squares
      (file-major a2..a7, b2..b7, ... h7), symmetric.
"""
import collections
import math
import os
import re
import struct
import sys
import zlib

import param_layout as layout

PAWN_PAIR_BASE = layout.PAWN_PAIR_OFFSET
PIECE_PAWN_BASE = layout.PIECE_PAWN_OFFSET
PIECE_PAWN_TABLE_WORDS = layout.PIECE_PAWN_TABLE_WORDS
KNIGHT_BISHOP_BASE = layout.KNIGHT_BISHOP_OFFSET
TABLE_NAMES = [name.lower() for name in layout.PIECE_PAWN_TABLES]
PHASES = ("mg", "eg")
PHASE_NAMES = {"mg": "middle game", "eg": "end game"}


def read_vector(path):
    try:
        text = open(path).read()
    except OSError as e:
        sys.exit("%s: %s" % (path, e.strerror))
    begin, end = text.find("{"), text.rfind("}")
    if begin < 0 or end < begin:
        sys.exit("%s: no { ... } list of values" % path)
    v = [int(x) for x in re.findall(r"-?\d+", text[begin + 1:end])]
    if len(v) != layout.VECTOR_SIZE:
        sys.exit("%s: %d values, but src/eval/param_layout.def lays out %d" % (path, len(v), layout.VECTOR_SIZE))
    return v


def pawn_index48(square):
    return max(0, min(47, 6 * (square >> 3) + (square & 7) - 1))


def colour(value, scale):
    t = max(-1.0, min(1.0, value / scale)) if scale else 0.0
    if t >= 0:
        return (255, int(255 * (1 - t)), int(255 * (1 - t)))
    return (int(255 * (1 + t)), int(255 * (1 + t)), 255)


# ---- Drawing with the standard library alone -------------------------------------------------

class Image:
    def __init__(self, width, height, background=(200, 200, 200)):
        self.w, self.h = width, height
        self.px = [[background] * width for _ in range(height)]

    def rect(self, x, y, w, h, rgb):
        for yy in range(max(0, y), min(self.h, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(self.w, x + w)):
                row[xx] = rgb

    def outline(self, x, y, w, h, rgb):
        self.rect(x, y, w, 1, rgb)
        self.rect(x, y + h - 1, w, 1, rgb)
        self.rect(x, y, 1, h, rgb)
        self.rect(x + w - 1, y, 1, h, rgb)

    def line(self, x0, y0, x1, y1, rgb, width=2):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            self.rect(round(x) - width // 2, round(y) - width // 2, width, width, rgb)

    def paste(self, other, x, y):
        for yy in range(other.h):
            if 0 <= y + yy < self.h:
                row = self.px[y + yy]
                for xx in range(other.w):
                    if 0 <= x + xx < self.w:
                        row[x + xx] = other.px[yy][xx]

    def save(self, path):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        open(path, "wb").write(png)


# A 5 x 9 bitmap font for the pictures drawn plain: rows 0-6 hold the capitals and digits (row 6 is
# the baseline), rows 7-8 the descenders; '#' is ink and the rows left out are blank.
FONT_ROWS = {
    " ": "",
    "!": "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",
    '"': ".#.#. .#.#.",
    "#": ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",
    "$": "..#.. .#### #.#.. .###. ..#.# ####. ..#..",
    "%": "##... ##..# ...#. ..#.. .#... #..## ...##",
    "&": ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",
    "'": "..#.. ..#.. .#...",
    "(": "...#. ..#.. .#... .#... .#... ..#.. ...#.",
    ")": ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",
    "*": "..... ..#.. #.#.# .###. #.#.# ..#..",
    "+": "..... ..#.. ..#.. ##### ..#.. ..#..",
    ",": "..... ..... ..... ..... ..... .##.. .##.. ..#.. .#...",
    "-": "..... ..... ..... ##### ",
    ".": "..... ..... ..... ..... ..... .##.. .##..",
    "/": "....# ...#. ...#. ..#.. .#... .#... #....",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "3": "##### ...#. ..#.. ...#. ....# #...# .###.",
    "4": "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    "6": "..##. .#... #.... ####. #...# #...# .###.",
    "7": "##### ....# ...#. ..#.. .#... .#... .#...",
    "8": ".###. #...# #...# .###. #...# #...# .###.",
    "9": ".###. #...# #...# .#### ....# ...#. .##..",
    ":": "..... .##.. .##.. ..... .##.. .##..",
    ";": "..... .##.. .##.. ..... .##.. .##.. ..#.. .#...",
    "<": "...#. ..#.. .#... #.... .#... ..#.. ...#.",
    "=": "..... ..... ##### ..... #####",
    ">": ".#... ..#.. ...#. ....# ...#. ..#.. .#...",
    "?": ".###. #...# ....# ...#. ..#.. ..... ..#..",
    "@": ".###. #...# ....# .##.# #.#.# #.#.# .###.",
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "B": "####. #...# #...# ####. #...# #...# ####.",
    "C": ".###. #...# #.... #.... #.... #...# .###.",
    "D": "###.. #..#. #...# #...# #...# #..#. ###..",
    "E": "##### #.... #.... ####. #.... #.... #####",
    "F": "##### #.... #.... ####. #.... #.... #....",
    "G": ".###. #...# #.... #.### #...# #...# .####",
    "H": "#...# #...# #...# ##### #...# #...# #...#",
    "I": ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "J": "..### ...#. ...#. ...#. ...#. #..#. .##..",
    "K": "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    "L": "#.... #.... #.... #.... #.... #.... #####",
    "M": "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    "N": "#...# #...# ##..# #.#.# #..## #...# #...#",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "P": "####. #...# #...# ####. #.... #.... #....",
    "Q": ".###. #...# #...# #...# #.#.# #..#. .##.#",
    "R": "####. #...# #...# ####. #.#.. #..#. #...#",
    "S": ".#### #.... #.... .###. ....# ....# ####.",
    "T": "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "U": "#...# #...# #...# #...# #...# #...# .###.",
    "V": "#...# #...# #...# #...# #...# .#.#. ..#..",
    "W": "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    "X": "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    "Y": "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    "Z": "##### ....# ...#. ..#.. .#... #.... #####",
    "[": ".###. .#... .#... .#... .#... .#... .###.",
    "\\": "#.... .#... .#... ..#.. ...#. ...#. ....#",
    "]": ".###. ...#. ...#. ...#. ...#. ...#. .###.",
    "^": "..#.. .#.#. #...#",
    "_": "..... ..... ..... ..... ..... ..... ..... #####",
    "`": ".#... ..#..",
    "a": "..... ..... .###. ....# .#### #...# .####",
    "b": "#.... #.... #.##. ##..# #...# #...# ####.",
    "c": "..... ..... .###. #.... #.... #...# .###.",
    "d": "....# ....# .##.# #..## #...# #...# .####",
    "e": "..... ..... .###. #...# ##### #.... .###.",
    "f": "..##. .#..# .#... ###.. .#... .#... .#...",
    "g": "..... ..... .#### #...# #...# #...# .#### ....# .###.",
    "h": "#.... #.... #.##. ##..# #...# #...# #...#",
    "i": "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",
    "j": "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##..",
    "k": "#.... #.... #..#. #.#.. ##... #.#.. #..#.",
    "l": ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "m": "..... ..... ##.#. #.#.# #.#.# #...# #...#",
    "n": "..... ..... #.##. ##..# #...# #...# #...#",
    "o": "..... ..... .###. #...# #...# #...# .###.",
    "p": "..... ..... ####. #...# #...# #...# ####. #.... #....",
    "q": "..... ..... .#### #...# #...# #...# .#### ....# ....#",
    "r": "..... ..... #.##. ##..# #.... #.... #....",
    "s": "..... ..... .###. #.... .###. ....# ####.",
    "t": ".#... .#... ###.. .#... .#... .#..# ..##.",
    "u": "..... ..... #...# #...# #...# #..## .##.#",
    "v": "..... ..... #...# #...# #...# .#.#. ..#..",
    "w": "..... ..... #...# #...# #.#.# #.#.# .#.#.",
    "x": "..... ..... #...# .#.#. ..#.. .#.#. #...#",
    "y": "..... ..... #...# #...# #...# #...# .#### ....# .###.",
    "z": "..... ..... ##### ...#. ..#.. .#... #####",
    "{": "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.",
    "|": "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "}": ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#...",
    "~": "..... ..... .#... #.#.# ...#.",
}
GLYPH_W, GLYPH_H, ADVANCE, CAP_H = 5, 9, 6, 7


def _glyphs():
    glyphs = {}
    for char, text in FONT_ROWS.items():
        rows = text.split()
        assert len(rows) <= GLYPH_H and all(len(r) == GLYPH_W and set(r) <= set("#.") for r in rows), char
        glyphs[char] = [(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == "#"]
    assert set(glyphs) == set(chr(c) for c in range(32, 127))  # all of printable ASCII
    return glyphs


GLYPHS = _glyphs()
BOX = [(x, y) for y in range(CAP_H) for x in range(GLYPH_W) if x in (0, GLYPH_W - 1) or y in (0, CAP_H - 1)]


def text_width(text, scale):
    return max(0, len(text) * ADVANCE * scale - scale)


def draw_text(img, x, y, text, scale, rgb=(0, 0, 0), align="left"):
    """text with the top of its capitals at y; x is its left end, centre or right end by align."""
    if align == "center":
        x -= text_width(text, scale) // 2
    elif align == "right":
        x -= text_width(text, scale)
    for i, char in enumerate(text):
        for gx, gy in GLYPHS.get(char, BOX):
            img.rect(x + (i * ADVANCE + gx) * scale, y + gy * scale, scale, scale, rgb)


def draw_text_up(img, x, y, text, scale, rgb=(0, 0, 0)):
    """text reading upwards, centred on y, with the top of its capitals at column x."""
    bottom = y + text_width(text, scale) // 2
    for i, char in enumerate(text):
        for gx, gy in GLYPHS.get(char, BOX):
            img.rect(x + gy * scale, bottom - (i * ADVANCE + gx + 1) * scale, scale, scale, rgb)


TEXT = 2            # scale of titles and labels: capitals 14 pixels high
TEXT_H = GLYPH_H * TEXT
MARGIN = 20
WHITE, BLACK, GREY = (255, 255, 255), (0, 0, 0), (150, 150, 150)
PLAIN_CELL = 40     # a board square
RANK_W = 22         # the rank labels left of a board
PANEL_GAP = 32
KEY_GAP, KEY_W, KEY_LABEL_GAP = 30, 20, 12


def plain_board_geometry(picture):
    """Where draw_board_plain puts things: the picture's size, the top-left corner of each panel's
    board and the colour key's bar (x, y, width, height)."""
    board = 8 * PLAIN_CELL
    n = len(picture.panels)
    y = MARGIN + TEXT_H + 12 + TEXT_H + 8  # the title, then the panels' names and the key's
    boards = [(MARGIN + RANK_W + i * (RANK_W + board + PANEL_GAP), y) for i in range(n)]
    key = (boards[-1][0] + board + KEY_GAP, y, KEY_W, board)
    labels = max(text_width(key_label(v), TEXT) for v in (picture.scale, -picture.scale))
    width = key[0] + KEY_W + KEY_LABEL_GAP + labels + MARGIN
    width = max([width, 2 * MARGIN + text_width(picture.title, TEXT)] +
                [2 * MARGIN + text_width(line, TEXT) for line in picture.note])
    height = y + board + 8 + TEXT_H + 10 + len(picture.note) * (TEXT_H + 4) + MARGIN
    return width, height, boards, key


def key_label(value):
    return "%+d" % value if value else "0"


def draw_board_plain(picture, path):
    width, height, boards, key = plain_board_geometry(picture)
    img = Image(width, height, WHITE)
    draw_text(img, width // 2, MARGIN, picture.title, TEXT, align="center")
    scale = picture.scale
    for (name, cells), (bx, by) in zip(picture.panels, boards):
        if name:
            draw_text(img, bx + 4 * PLAIN_CELL, by - TEXT_H - 8, name, TEXT, align="center")
        for sq, value in enumerate(cells):
            f, r = sq & 7, sq >> 3
            x, y = bx + f * PLAIN_CELL, by + (7 - r) * PLAIN_CELL
            if value is None:
                img.rect(x, y, PLAIN_CELL, PLAIN_CELL, GREY)
                continue
            img.rect(x, y, PLAIN_CELL, PLAIN_CELL, colour(value, scale))
            ink = WHITE if abs(value) > 0.6 * scale else BLACK
            draw_text(img, x + PLAIN_CELL // 2, y + (PLAIN_CELL - CAP_H) // 2, "%d" % value, 1, ink, "center")
        img.outline(bx - 1, by - 1, 8 * PLAIN_CELL + 2, 8 * PLAIN_CELL + 2, BLACK)
        for i in range(8):
            draw_text(img, bx + i * PLAIN_CELL + PLAIN_CELL // 2, by + 8 * PLAIN_CELL + 8, "abcdefgh"[i], TEXT,
                      align="center")
            draw_text(img, bx - 8, by + (7 - i) * PLAIN_CELL + (PLAIN_CELL - CAP_H * TEXT) // 2, str(i + 1), TEXT,
                      align="right")
    kx, ky, kw, kh = key
    for yy in range(kh):
        img.rect(kx, ky + yy, kw, 1, colour(scale * (1 - 2 * yy / (kh - 1)), scale))
    img.outline(kx - 1, ky - 1, kw + 2, kh + 2, BLACK)
    draw_text(img, kx + kw // 2, ky - TEXT_H - 8, "value", TEXT, align="center")
    for value, yy in ((scale, 0), (0, kh // 2), (-scale, kh - 1)):
        img.rect(kx + kw, ky + yy, 4, 1, BLACK)
        draw_text(img, kx + kw + KEY_LABEL_GAP, ky + yy - CAP_H * TEXT // 2, key_label(value), TEXT)
    y = boards[0][1] + 8 * PLAIN_CELL + 8 + TEXT_H + 10
    for line in picture.note:
        draw_text(img, MARGIN, y, line, TEXT)
        y += TEXT_H + 4
    img.save(path)


def nice_ticks(low, high, most, least_step=0.0):
    """Round values from low to high for the ticks of an axis, at most most + 1 of them, and their step:
    1, 2, 2.5 or 5 times a power of ten, no smaller than least_step."""
    span = high - low
    if span <= 0:
        return [low], 1.0
    magnitude = 10.0 ** math.floor(math.log10(span / most))
    for m in (1, 2, 2.5, 5, 10):
        step = m * magnitude
        if span / step <= most * (1 + 1e-9):
            break
    if step < least_step:
        step = least_step
    first, last = math.ceil(low / step - 1e-9), math.floor(high / step + 1e-9)
    return [k * step for k in range(first, last + 1)], step


def tick_label(value, step):
    """value with as many decimals as the step needs."""
    decimals = max(0, -math.floor(math.log10(step) + 1e-9))
    scaled = step * 10 ** decimals
    if abs(scaled - round(scaled)) > 1e-6 * scaled:
        decimals += 1
    text = "%.*f" % (decimals, value)
    return text.lstrip("-") if float(text) == 0 else text


PLOT_TICK = 5
MARKER_LIMIT = 40   # points a series may have and still get a marker at each


def plot_x_ticks(picture):
    """(value, labelled) for the ticks along x."""
    low, high = picture.xlim
    if picture.xstep:
        return [(k, k % picture.xstep == 0) for k in range(math.ceil(low), math.floor(high) + 1)]
    ticks, step = nice_ticks(low, high, 8, 1.0)
    return [(round(t), True) for t in ticks]


def plot_y_ticks(picture):
    ticks, step = nice_ticks(picture.ylim[0], picture.ylim[1], 7)
    return [(t, tick_label(t, step)) for t in ticks]


def plain_plot_geometry(picture):
    """The picture's size, the plot boxes (x, y, width, height) of its panels and the legend's row."""
    y_labels = max(text_width(label, TEXT) for _, label in plot_y_ticks(picture))
    left_space = TEXT_H + 10 + y_labels + 8
    y = MARGIN + TEXT_H + 12
    legend_y = y
    y += TEXT_H + 12
    if any(p.title for p in picture.panels):
        y += TEXT_H + 8
    pw, ph = picture.size
    boxes = [(MARGIN + left_space + i * (pw + left_space), y, pw, ph) for i in range(len(picture.panels))]
    width = boxes[-1][0] + pw + MARGIN + 10
    legend = sum(32 + text_width(s.label, TEXT) + 28 for s in picture.panels[0].series) - 28
    width = max(width, 2 * MARGIN + text_width(picture.title, TEXT), boxes[0][0] + legend + MARGIN)
    height = y + ph + PLOT_TICK + 6 + TEXT_H + 10 + TEXT_H + MARGIN
    return width, height, boxes, legend_y


def draw_plot_plain(picture, path):
    width, height, boxes, legend_y = plain_plot_geometry(picture)
    img = Image(width, height, WHITE)
    draw_text(img, width // 2, MARGIN, picture.title, TEXT, align="center")
    (xlo, xhi), (ylo, yhi) = picture.xlim, picture.ylim
    x_ticks, y_ticks = plot_x_ticks(picture), plot_y_ticks(picture)
    # The legend, from the first panel's series.
    x = boxes[0][0]
    for s in picture.panels[0].series:
        img.rect(x, legend_y + CAP_H * TEXT // 2 - 1, 24, 3, s.rgb)
        img.rect(x + 9, legend_y + CAP_H * TEXT // 2 - 3, 6, 7, s.rgb)
        draw_text(img, x + 32, legend_y, s.label, TEXT)
        x += 32 + text_width(s.label, TEXT) + 28
    for panel, (bx, by, pw, ph) in zip(picture.panels, boxes):
        def px(value):
            return bx + round((value - xlo) / (xhi - xlo) * (pw - 1))
        def py(value):
            return by + round((yhi - value) / (yhi - ylo) * (ph - 1))
        if panel.title:
            draw_text(img, bx + pw // 2, by - TEXT_H - 8, panel.title, TEXT, align="center")
        for value, label in y_ticks:
            img.rect(bx, py(value), pw, 1, (225, 225, 225))
            img.rect(bx - PLOT_TICK, py(value), PLOT_TICK, 1, BLACK)
            draw_text(img, bx - PLOT_TICK - 4, py(value) - CAP_H * TEXT // 2, label, TEXT, align="right")
        if picture.zero_line and ylo < 0 < yhi:
            img.rect(bx, py(0), pw, 1, (110, 110, 110))
        for value, labelled in x_ticks:
            img.rect(px(value), by + ph, 1, PLOT_TICK if labelled else 3, BLACK)
            if labelled:
                draw_text(img, px(value), by + ph + PLOT_TICK + 6, str(value), TEXT, align="center")
        for s in panel.series:
            points = [(px(a), py(b)) for a, b in zip(s.xs, s.ys)]
            for (x0, y0), (x1, y1) in zip(points, points[1:]):
                img.line(x0, y0, x1, y1, s.rgb)
            if len(points) <= MARKER_LIMIT:
                for x0, y0 in points:
                    img.rect(x0 - 3, y0 - 3, 7, 7, s.rgb)
        img.outline(bx - 1, by - 1, pw + 2, ph + 2, BLACK)
        draw_text(img, bx + pw // 2, by + ph + PLOT_TICK + 6 + TEXT_H + 10, picture.xlabel, TEXT, align="center")
        draw_text_up(img, bx - (boxes[0][0] - MARGIN), by + ph // 2, picture.ylabel, TEXT)
    img.save(path)


# ---- Drawing with matplotlib ----------------------------------------------------------------

def load_pyplot(how):
    """pyplot with the Agg backend, or None to draw plain."""
    if how == "plain":
        return None
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError as e:
        if how == "matplotlib":
            sys.exit("--draw matplotlib: %s cannot import matplotlib (%s)" % (sys.executable, e))
        return None
    return plt


def rgb01(rgb):
    return tuple(c / 255 for c in rgb)


def draw_board_matplotlib(plt, picture, path):
    import numpy
    n = len(picture.panels)
    scale = picture.scale
    fig, axes = plt.subplots(1, n, figsize=(3.9 * n + 1.3, 4.5 + 0.25 * len(picture.note)), squeeze=False,
                             layout="constrained")
    cmap = plt.get_cmap("bwr").with_extremes(bad=rgb01(GREY))  # the same colours as colour()
    for ax, (name, cells) in zip(axes[0], picture.panels):
        grid = numpy.array([[numpy.nan if cells[r * 8 + f] is None else cells[r * 8 + f] for f in range(8)]
                            for r in range(8)], dtype=float)
        image = ax.imshow(numpy.ma.masked_invalid(grid), cmap=cmap, vmin=-scale, vmax=scale, origin="lower")
        ax.set_xticks(range(8), list("abcdefgh"))
        ax.set_yticks(range(8), [str(r + 1) for r in range(8)])
        ax.tick_params(length=0)
        for sq, value in enumerate(cells):
            if value is not None:
                ax.text(sq & 7, sq >> 3, "%d" % value, ha="center", va="center", fontsize=7.5,
                        color="white" if abs(value) > 0.6 * scale else "black")
        if name:
            ax.set_title(name)
    key = fig.colorbar(image, ax=list(axes[0]), shrink=0.8, pad=0.02)
    key.set_ticks([-scale, -scale / 2, 0, scale / 2, scale])
    key.set_ticklabels([key_label(round(v)) for v in (-scale, -scale / 2, 0, scale / 2, scale)])
    key.set_label("value")
    fig.suptitle(picture.title)
    if picture.note:
        fig.supxlabel("\n".join(picture.note), fontsize=9)
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_plot_matplotlib(plt, picture, path):
    from matplotlib.ticker import MaxNLocator
    n = len(picture.panels)
    width, height = picture.size
    fig, axes = plt.subplots(1, n, figsize=(width / 80 * n + 1.0, height / 80 + 1.4), squeeze=False, sharey=True,
                             layout="constrained")
    for ax, panel in zip(axes[0], picture.panels):
        for s in panel.series:
            ax.plot(s.xs, s.ys, color=rgb01(s.rgb), label=s.label, linewidth=1.6,
                    marker="o" if len(s.xs) <= MARKER_LIMIT else None, markersize=3.5)
        if picture.zero_line:
            ax.axhline(0, color="0.35", linewidth=0.8)
        ax.set_xlim(*picture.xlim)
        ax.set_ylim(*picture.ylim)
        if picture.xstep:
            ax.set_xticks(range(0, math.floor(picture.xlim[1]) + 1, picture.xstep))
            ax.set_xticks(range(0, math.floor(picture.xlim[1]) + 1), minor=True)
        else:
            ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        ax.grid(True, color="0.88")
        ax.set_xlabel(picture.xlabel)
        if panel.title:
            ax.set_title(panel.title)
    axes[0][0].set_ylabel(picture.ylabel)
    axes[0][0].legend()
    fig.suptitle(picture.title)
    fig.savefig(path, dpi=110)
    plt.close(fig)


# ---- What the pictures show ------------------------------------------------------------------

# A board picture: panels of (name, 64 values by rank * 8 + file, None for a grey square) on one
# colour scale of +-scale, and lines of notes under the boards.
BoardPicture = collections.namedtuple("BoardPicture", "title panels scale note")
# A line plot: panels of series on shared axes; xstep labels every xstep-th whole x (None: round
# ticks); size is one panel's plot area in pixels when drawn plain.
Series = collections.namedtuple("Series", "label rgb xs ys")
PlotPanel = collections.namedtuple("PlotPanel", "title series")
PlotPicture = collections.namedtuple("PlotPicture", "title panels xlabel ylabel xlim ylim xstep zero_line size")


def before_and_after(after, before, make):
    """[(name, make(vector))]: the one vector unnamed, or before and after."""
    if before is None:
        return [("", make(after))]
    return [("before", make(before)), ("after", make(after))]


PSQ_PIECES = ("pawn", "knight", "bishop", "rook", "queen", "king")


def psq_cells(v, name):
    """The 64 cells (rank * 8 + file) of a piece-square block, as the engine loads them."""
    cells = [0] * 64
    if name == "PAWN_PSQ_MG":
        b = layout.block(name, "PSQ_TWO_WINGS")
        for j in range(32):
            cells[(j % 8) * 8 + j // 8] = v[b.offset + j]
            cells[(j % 8) * 8 + 7 - j // 8] = v[b.offset + 32 + j]
        for rank in range(4, 7):  # ranks 5-7: files e-h copy files d-a
            for f in range(4, 8):
                cells[rank * 8 + f] = cells[rank * 8 + 7 - f]
    else:
        b = layout.block(name, "PSQ_SYMMETRIC")
        for j in range(32):
            cells[(j % 8) * 8 + j // 8] = cells[(j % 8) * 8 + 7 - j // 8] = v[b.offset + j]
    return cells


def psq_picture(after, before, piece, phase):
    def board(v):
        cells = psq_cells(v, "%s_PSQ_%s" % (piece.upper(), phase.upper()))
        if piece == "pawn":
            cells[0:8] = cells[56:64] = [None] * 8
        return cells
    panels = before_and_after(after, before, board)
    scale = max([abs(x) for _, cells in panels for x in cells if x is not None] + [1])
    note = []
    if piece == "pawn":
        note.append("grey: ranks 1 and 8, where no pawn stands")
    if piece == "pawn" and phase == "mg":
        note.append("ranks 5-7 of files e-h: the engine copies files d-a")
    return BoardPicture("%s piece-square, %s" % (piece, PHASE_NAMES[phase]), panels, scale, note)


MOBILITY_PIECES = ("knight", "bishop", "rook", "queen")
MG_RGB, EG_RGB = (210, 0, 0), (0, 60, 210)


def mobility_values(v, piece):
    """The middle-game and end-game values by the number of safe squares, 0 first."""
    b = layout.block("%s_MOBILITY" % piece.upper(), "SPLIT_PAIRS")
    n = b.words // 2
    return v[b.offset:b.offset + n], v[b.offset + n:b.offset + 2 * n]


def mobility_picture(after, before, piece):
    def curves(v):
        mg, eg = mobility_values(v, piece)
        xs = list(range(len(mg)))
        return [Series("middle game", MG_RGB, xs, mg), Series("end game", EG_RGB, xs, eg)]
    panels = [PlotPanel(name, series) for name, series in before_and_after(after, before, curves)]
    values = [y for p in panels for s in p.series for y in s.ys] + [0]
    low, high = min(values), max(values)
    pad = max(1, 0.06 * (high - low))
    n = len(panels[0].series[0].xs)
    return PlotPicture("%s mobility by safe squares" % piece, panels, "safe squares", "value", (-0.5, n - 0.5),
                       (low - pad, high + pad), 1 if n <= 10 else 2 if n <= 16 else 5, True, (360, 240))


TRAIN_RGB, HELD_OUT_RGB = (0, 60, 210), (210, 0, 0)


def curve_picture(rows):
    epochs = [r[0] for r in rows]
    training, held_out = [r[1] for r in rows], [r[2] for r in rows]
    low, high = min(training + held_out), max(training + held_out)
    pad = 0.05 * (high - low) if high > low else max(1e-6, 0.01 * abs(high))
    first, last = min(epochs), max(epochs)
    xlim = (first, last) if last > first else (first - 1, first + 1)
    series = [Series("training (last %.6f)" % training[-1], TRAIN_RGB, epochs, training),
              Series("held-out (last %.6f)" % held_out[-1], HELD_OUT_RGB, epochs, held_out)]
    return PlotPicture("training and held-out error per epoch", [PlotPanel("", series)], "epoch", "error", xlim,
                       (low - pad, high + pad), None, False, (640, 320))


def largest_change(picture):
    """(change, where) of the largest difference between a before and after panel, or None."""
    if len(picture.panels) != 2:
        return None
    if isinstance(picture, BoardPicture):
        (_, before), (_, after) = picture.panels
        pairs = [(a - b, "%s%d" % ("abcdefgh"[sq & 7], (sq >> 3) + 1)) for sq, (b, a) in enumerate(zip(before, after))
                 if a is not None and b is not None]
    else:
        before, after = picture.panels
        pairs = [(a - b, "%s at %d" % (s.label, x)) for s, t in zip(before.series, after.series)
                 for x, b, a in zip(s.xs, s.ys, t.ys)]
    return max(pairs, key=lambda p: abs(p[0]))


def render(plt, picture, path):
    board = isinstance(picture, BoardPicture)
    if plt is None:
        (draw_board_plain if board else draw_plot_plain)(picture, path)
    else:
        (draw_board_matplotlib if board else draw_plot_matplotlib)(plt, picture, path)


def draw_word_picture(plt, picture, path):
    render(plt, picture, path)
    if isinstance(picture, BoardPicture):
        scale = picture.scale
    else:
        scale = max(abs(y) for p in picture.panels for s in p.series for y in s.ys)
    change = largest_change(picture)
    print("%s  scale +-%d%s" % (path, scale, "" if change is None else
                                "  (before and after; largest change %+d, %s)" % change))


def draw_words(after, before, out, plt):
    """The piece-square tables and mobility curves among the words ahead of the tables."""
    for piece in PSQ_PIECES:
        for phase in PHASES:
            draw_word_picture(plt, psq_picture(after, before, piece, phase), os.path.join(out, "psq_%s_%s.png" % (piece, phase)))
    for piece in MOBILITY_PIECES:
        draw_word_picture(plt, mobility_picture(after, before, piece), os.path.join(out, "mobility_%s.png" % piece))


# ---- The in-place tables (always drawn plain) ------------------------------------------------

CELL, GAP = 7, 6
BOARD = 8 * CELL


def with_header(body, title, scale):
    """body under its title and a colour key from -scale to +scale."""
    key = "%+d" % -scale, "%+d" % scale
    bar = 100
    width = max(body.w, 2 * 8 + text_width(title, TEXT),
                2 * 8 + text_width(key[0], TEXT) + bar + text_width(key[1], TEXT) + 16)
    top = 8 + TEXT_H + 8 + CAP_H * TEXT + 10
    img = Image(width, top + body.h, WHITE)
    draw_text(img, 8, 8, title, TEXT)
    y = 8 + TEXT_H + 8
    draw_text(img, 8, y, key[0], TEXT)
    x = 8 + text_width(key[0], TEXT) + 8
    for i in range(bar):
        img.rect(x + i, y, 1, CAP_H * TEXT, colour(scale * (2 * i / (bar - 1) - 1), scale))
    img.outline(x - 1, y - 1, bar + 2, CAP_H * TEXT + 2, BLACK)
    draw_text(img, x + bar + 8, y, key[1], TEXT)
    img.paste(body, 0, top)
    return img


def board_grid(columns, rows, value_of, mark_of, scale, title, path):
    """columns x rows mini boards; value_of(col, row, square) gives a value or None."""
    img = Image(columns * (BOARD + GAP) + GAP, rows * (BOARD + GAP) + GAP)
    for col in range(columns):
        for row in range(rows):
            x0, y0 = GAP + col * (BOARD + GAP), GAP + row * (BOARD + GAP)
            for sq in range(64):
                f, r = sq >> 3, sq & 7
                value = value_of(col, row, sq)
                rgb = (120, 120, 120) if value is None else colour(value, scale)
                img.rect(x0 + f * CELL, y0 + (7 - r) * CELL, CELL, CELL, rgb)
            mark, rgb = mark_of(col, row)
            if mark is not None:
                img.outline(x0 + (mark >> 3) * CELL, y0 + (7 - (mark & 7)) * CELL, CELL, CELL, rgb)
    with_header(img, title, scale).save(path)


def scale_of(values):
    values = sorted(abs(x) for x in values if x)
    return values[int(0.99 * (len(values) - 1))] if values else 1


def draw_piece_pawn(v, out, t, name, h, phase):
    def cell(pawn_square, piece_square):
        if piece_square == pawn_square:
            return None
        x = 0 if piece_square < 32 else 56  # the piece is normalised to files a-d
        base = PIECE_PAWN_BASE + t * PIECE_PAWN_TABLE_WORDS
        return v[base + 2 * (pawn_index48(pawn_square ^ x) * 32 + (piece_square ^ x)) + h]
    # Boards: pawn file = column, pawn rank 7..2 = row.
    pawn_at = lambda col, row: col * 8 + (6 - row)
    values = [cell(pawn_at(c, r), s) for c in range(8) for r in range(6) for s in range(64)]
    scale = scale_of([x for x in values if x is not None])
    own = "own" in name
    path = os.path.join(out, "piece_pawn_%s_%s.png" % (name, phase))
    board_grid(8, 6, lambda c, r, s: cell(pawn_at(c, r), s),
               lambda c, r: (pawn_at(c, r), (0, 0, 0) if own else (0, 160, 0)), scale,
               "%s, %s" % (name, PHASE_NAMES[phase]), path)
    print("%s  scale +-%d" % (path, scale))


def draw_knight_bishop(v, out, h, phase):
    def kb(knight, bishop):
        if knight == bishop:
            return None
        x = 0 if knight < 32 else 56
        return v[KNIGHT_BISHOP_BASE + 2 * ((bishop ^ x) * 32 + (knight ^ x)) + h]
    knight_at = lambda col, row: col * 8 + (7 - row)
    values = [kb(n, b) for n in range(64) for b in range(64)]
    scale = scale_of([x for x in values if x is not None])
    path = os.path.join(out, "knight_bishop_%s.png" % phase)
    board_grid(8, 8, lambda c, r, s: kb(knight_at(c, r), s), lambda c, r: (knight_at(c, r), (0, 0, 0)), scale,
               "knight-bishop, %s" % PHASE_NAMES[phase], path)
    print("%s  scale +-%d" % (path, scale))


def draw_pawn_pair(v, out, h, phase):
    def pair(i, j):
        if i == j:
            return None
        sq = lambda k: (k // 6) * 8 + k % 6 + 1
        p, q = sq(i), sq(j)
        tri = lambda a, b: max(a, b) * (max(a, b) - 1) // 2 + min(a, b)
        code = min(tri(pawn_index48(p), pawn_index48(q)), tri(pawn_index48(p ^ 56), pawn_index48(q ^ 56)))
        return v[PAWN_PAIR_BASE + 2 * code + h]
    values = [pair(i, j) for i in range(48) for j in range(48)]
    scale = scale_of([x for x in values if x is not None])
    img = Image(48 * CELL, 48 * CELL)
    for i in range(48):
        for j in range(48):
            value = pair(i, j)
            img.rect(j * CELL, i * CELL, CELL, CELL, (120, 120, 120) if value is None else colour(value, scale))
    path = os.path.join(out, "pawn_pair_%s.png" % phase)
    with_header(img, "pawn pairs, %s" % PHASE_NAMES[phase], scale).save(path)
    print("%s  scale +-%d" % (path, scale))


def draw_tables(v, out):
    """The in-place tables: piece-pawn, knight-bishop and pawn pairs."""
    for t, name in enumerate(TABLE_NAMES):
        for h, phase in enumerate(PHASES):
            draw_piece_pawn(v, out, t, name, h, phase)
    for h, phase in enumerate(PHASES):
        draw_knight_bishop(v, out, h, phase)
        draw_pawn_pair(v, out, h, phase)


# ---- The error curve -------------------------------------------------------------------------

CURVE_HEADER = "epoch,training_error,held_out_error"


def read_curve(path):
    """(epoch, training error, held-out error) rows of a tune --curve file."""
    try:
        lines = [line.strip() for line in open(path) if line.strip()]
    except OSError as e:
        sys.exit("%s: %s" % (path, e.strerror))
    if not lines or lines[0].replace(" ", "") != CURVE_HEADER:
        sys.exit("%s: the first line must be %s" % (path, CURVE_HEADER))
    rows = []
    for number, line in enumerate(lines[1:], 2):
        fields = line.split(",")
        try:
            if len(fields) != 3:
                raise ValueError
            rows.append((int(fields[0]), float(fields[1]), float(fields[2])))
        except ValueError:
            sys.exit("%s:%d: not an epoch line: %s" % (path, number, line))
    if not rows:
        sys.exit("%s: no epochs" % path)
    return rows


def draw_error_curve(rows, out, plt):
    path = os.path.join(out, "error_per_epoch.png")
    render(plt, curve_picture(rows), path)
    low = min(min(r[1], r[2]) for r in rows)
    high = max(max(r[1], r[2]) for r in rows)
    print("%s  epochs %d..%d, error %.6f..%.6f, last training %.6f, held-out %.6f"
          % (path, rows[0][0], rows[-1][0], low, high, rows[-1][1], rows[-1][2]))


def parse_args(args):
    options = {"--vector": "src/eval/param_vector.cpp", "--before": None, "--out": "tuning-data/heatmaps",
               "--only": "all", "--curve": None, "--draw": "auto"}
    while args:
        if args[0] in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        if len(args) < 2 or args[0] not in options:
            sys.exit(__doc__)
        options[args[0]] = args[1]
        args = args[2:]
    if options["--only"] not in ("tables", "words", "all"):
        sys.exit("--only takes tables, words or all")
    if options["--draw"] not in ("auto", "matplotlib", "plain"):
        sys.exit("--draw takes auto, matplotlib or plain")
    return options


def main():
    options = parse_args(sys.argv[1:])
    # Bad input stops before any drawing.
    v = read_vector(options["--vector"])
    before = read_vector(options["--before"]) if options["--before"] else None
    curve = read_curve(options["--curve"]) if options["--curve"] else None
    plt = load_pyplot(options["--draw"])
    if options["--only"] != "tables" or curve:
        if plt is None:
            print("drawing plain (Python's standard library)")
        else:
            import matplotlib
            print("drawing with matplotlib %s" % matplotlib.__version__)
    if before is not None and options["--only"] == "tables":
        print("--before: the in-place table pictures show --vector alone")
    out = options["--out"]
    os.makedirs(out, exist_ok=True)
    if options["--only"] in ("tables", "all"):
        draw_tables(v, out)
    if options["--only"] in ("words", "all"):
        draw_words(v, before, out, plt)
    if curve:
        draw_error_curve(curve, out, plt)


if __name__ == "__main__":
    main()
