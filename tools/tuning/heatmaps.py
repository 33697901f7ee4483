#!/usr/bin/env python3
"""Draws the evaluation parameters as pictures (PNG, no libraries beyond Python's own).

    python3 tools/tuning/heatmaps.py [--vector src/eval/param_vector.cpp] [--out DIR]
                                     [--only tables|words|all] [--curve FILE]

--only tables draws just the in-place table pictures, --only words just the piece-square and
mobility pictures, --only all (the default) both. --curve FILE also draws error_per_epoch.png from
FILE, the "epoch,training_error,held_out_error" lines that tune --curve writes.

Red is good for the piece's owner, blue bad, white zero. The table pictures are scaled to the 99th
percentile of their nonzero absolute values, the piece-square and mobility pictures to their
largest absolute value; the scale of each picture is printed. Pictures of the in-place tables:
  piece_pawn_<table>_<mg|eg>.png  one 8x8 board per pawn square (pawn files a-h left to right,
      ranks 7 down to 2), each showing the value for the piece on every square; the pawn's
      square is outlined in black (own pawns) or green (enemy pawns), the piece's colour is White.
  knight_bishop_<mg|eg>.png  one 8x8 board per knight square, each showing the value for the
      enemy bishop on every square; the knight's square is outlined.
  pawn_pair_<mg|eg>.png  a 48x48 matrix of the pawn-pair values by the two pawns' squares
      (file-major a2..a7, b2..b7, ... h7), symmetric.
Pictures of the words ahead of the tables:
  psq_<pawn|knight|bishop|rook|queen|king>_<mg|eg>.png  the piece-square values of a White piece,
      one 8x8 board, rank 8 at the top and file a on the left. The pawn's middle-game board shows
      ranks 5-7 of files e-h with the values the engine copies there from files d-a.
  mobility_<knight|bishop|rook|queen>.png  bars by the number of safe squares, 0 on the left:
      red the middle-game value, blue the end-game value, each pair side by side. The black
      line is zero, the grey lines above and below it are +-scale; ticks along the bottom mark
      every count, a longer one every fifth (0, 5, 10, ...).
The error curve:
  error_per_epoch.png  the training error (blue) and held-out error (red) against the epoch, the
      first epoch on the left; the plot spans the smallest to the largest value of both series
      (printed, with the last values).
"""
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


def read_vector(path):
    text = open(path).read()
    body = text[text.index("{") + 1:text.rindex("}")]
    v = [int(x) for x in re.findall(r"-?\d+", body)]
    assert len(v) == layout.VECTOR_SIZE, len(v)
    return v


def pawn_index48(square):
    return max(0, min(47, 6 * (square >> 3) + (square & 7) - 1))


def colour(value, scale):
    t = max(-1.0, min(1.0, value / scale)) if scale else 0.0
    if t >= 0:
        return (255, int(255 * (1 - t)), int(255 * (1 - t)))
    return (int(255 * (1 + t)), int(255 * (1 + t)), 255)


class Image:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[(200, 200, 200)] * width for _ in range(height)]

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
            self.rect(round(x), round(y), width, width, rgb)

    def save(self, path):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        open(path, "wb").write(png)


CELL, GAP = 7, 6
BOARD = 8 * CELL


def board_grid(columns, rows, value_of, mark_of, scale, path):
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
    img.save(path)


def scale_of(values):
    values = sorted(abs(x) for x in values if x)
    return values[int(0.99 * (len(values) - 1))] if values else 1


PHASES = ("mg", "eg")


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
               lambda c, r: (pawn_at(c, r), (0, 0, 0) if own else (0, 160, 0)), scale, path)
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
    board_grid(8, 8, lambda c, r, s: kb(knight_at(c, r), s), lambda c, r: (knight_at(c, r), (0, 0, 0)), scale, path)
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
    img.save(path)
    print("%s  scale +-%d" % (path, scale))


def draw_tables(v, out):
    """The in-place tables: piece-pawn, knight-bishop and pawn pairs."""
    for t, name in enumerate(TABLE_NAMES):
        for h, phase in enumerate(PHASES):
            draw_piece_pawn(v, out, t, name, h, phase)
    for h, phase in enumerate(PHASES):
        draw_knight_bishop(v, out, h, phase)
        draw_pawn_pair(v, out, h, phase)


PSQ_PIECES = ("pawn", "knight", "bishop", "rook", "queen", "king")
PSQ_CELL = 24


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


def draw_psq(v, out, piece, phase):
    cells = psq_cells(v, "%s_PSQ_%s" % (piece.upper(), phase.upper()))
    scale = max(abs(x) for x in cells)
    img = Image(8 * PSQ_CELL, 8 * PSQ_CELL)
    for sq, value in enumerate(cells):
        f, r = sq & 7, sq >> 3
        img.rect(f * PSQ_CELL, (7 - r) * PSQ_CELL, PSQ_CELL, PSQ_CELL, colour(value, scale))
    path = os.path.join(out, "psq_%s_%s.png" % (piece, phase))
    img.save(path)
    print("%s  scale +-%d" % (path, scale))


MOBILITY_PIECES = ("knight", "bishop", "rook", "queen")
MG_RGB, EG_RGB = (210, 0, 0), (0, 0, 210)
BAR, SLOT, HALF, MARGIN = 5, 14, 80, 10  # bar width, width per count, half plot height, margin


def draw_mobility(v, out, piece):
    b = layout.block("%s_MOBILITY" % piece.upper(), "SPLIT_PAIRS")
    n = b.words // 2
    mg, eg = v[b.offset:b.offset + n], v[b.offset + n:b.offset + 2 * n]
    scale = max([abs(x) for x in mg + eg] + [1])
    img = Image(2 * MARGIN + n * SLOT, 2 * MARGIN + 2 * HALF + 1)
    img.rect(0, 0, img.w, img.h, (255, 255, 255))
    zero = MARGIN + HALF
    img.rect(MARGIN, zero - HALF, n * SLOT, 1, (190, 190, 190))  # +scale
    img.rect(MARGIN, zero + HALF, n * SLOT, 1, (190, 190, 190))  # -scale
    for i in range(n):
        x = MARGIN + i * SLOT + (SLOT - 2 * BAR) // 2
        for value, dx, rgb in ((mg[i], 0, MG_RGB), (eg[i], BAR, EG_RGB)):
            height = round(abs(value) / scale * HALF)
            img.rect(x + dx, zero - height if value > 0 else zero + 1, BAR, height, rgb)
        img.rect(MARGIN + i * SLOT + SLOT // 2, zero + HALF + 2, 1, 6 if i % 5 == 0 else 3, (0, 0, 0))
    img.rect(MARGIN, zero, n * SLOT, 1, (0, 0, 0))
    path = os.path.join(out, "mobility_%s.png" % piece)
    img.save(path)
    print("%s  scale +-%d" % (path, scale))


def draw_words(v, out):
    """The piece-square tables and mobility curves among the words ahead of the tables."""
    for piece in PSQ_PIECES:
        for phase in PHASES:
            draw_psq(v, out, piece, phase)
    for piece in MOBILITY_PIECES:
        draw_mobility(v, out, piece)


CURVE_HEADER = "epoch,training_error,held_out_error"
TRAIN_RGB, HELD_OUT_RGB = (0, 60, 210), (210, 0, 0)
CURVE_W, CURVE_H = 600, 300


def read_curve(path):
    """(epoch, training error, held-out error) rows of a tune --curve file."""
    lines = [line.strip() for line in open(path) if line.strip()]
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


def draw_error_curve(rows, out):
    first, last = rows[0][0], rows[-1][0]
    low = min(min(r[1], r[2]) for r in rows)
    high = max(max(r[1], r[2]) for r in rows)
    img = Image(CURVE_W + 2 * MARGIN, CURVE_H + 2 * MARGIN)
    img.rect(0, 0, img.w, img.h, (255, 255, 255))
    def x_of(epoch):
        return MARGIN + (round((epoch - first) / (last - first) * (CURVE_W - 2)) if last > first else CURVE_W // 2)
    def y_of(error):
        return MARGIN + (round((high - error) / (high - low) * (CURVE_H - 2)) if high > low else CURVE_H // 2)
    img.rect(MARGIN - 3, MARGIN - 1, 1, CURVE_H + 3, (0, 0, 0))  # axes just outside the plot
    img.rect(MARGIN - 3, MARGIN + CURVE_H + 1, CURVE_W + 3, 1, (0, 0, 0))
    for column, rgb in ((1, TRAIN_RGB), (2, HELD_OUT_RGB)):
        points = [(x_of(r[0]), y_of(r[column])) for r in rows]
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            img.line(x0, y0, x1, y1, rgb)
        for x, y in points:
            img.rect(x - 1, y - 1, 4, 4, rgb)
    path = os.path.join(out, "error_per_epoch.png")
    img.save(path)
    print("%s  epochs %d..%d, error %.6f..%.6f, last training %.6f, held-out %.6f"
          % (path, first, last, low, high, rows[-1][1], rows[-1][2]))


def parse_args(args):
    options = {"--vector": "src/eval/param_vector.cpp", "--out": "tuning-data/heatmaps", "--only": "all",
               "--curve": None}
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
    return options


def main():
    options = parse_args(sys.argv[1:])
    v = read_vector(options["--vector"])
    curve = read_curve(options["--curve"]) if options["--curve"] else None  # a bad file stops before any drawing
    out = options["--out"]
    os.makedirs(out, exist_ok=True)
    if options["--only"] in ("tables", "all"):
        draw_tables(v, out)
    if options["--only"] in ("words", "all"):
        draw_words(v, out)
    if curve:
        draw_error_curve(curve, out)


if __name__ == "__main__":
    main()
