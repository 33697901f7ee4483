#!/usr/bin/env python3
"""Draws the in-place evaluation tables as heat maps (PNG, no libraries beyond Python's own).

    python3 tools/tuning/heatmaps.py [--vector src/eval/param_vector.cpp] [--out DIR]

Red is good for the piece's owner, blue bad, white zero; each picture is scaled to its own
largest absolute value (printed). Pictures:
  piece_pawn_<table>_<mg|eg>.png  one 8x8 board per pawn square (pawn files a-h left to right,
      ranks 7 down to 2), each showing the value for the piece on every square; the pawn's
      square is outlined in black (own pawns) or green (enemy pawns), the piece's colour is White.
  knight_bishop_<mg|eg>.png  one 8x8 board per knight square, each showing the value for the
      enemy bishop on every square; the knight's square is outlined.
  pawn_pair_<mg|eg>.png  a 48x48 matrix of the pawn-pair values by the two pawns' squares
      (file-major a2..a7, b2..b7, ... h7), symmetric.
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


def main():
    args = sys.argv[1:]
    vector_path, out = "src/eval/param_vector.cpp", "tuning-data/heatmaps"
    while args:
        if args[0] in ("-h", "--help"):
            print(__doc__)
            return
        if len(args) < 2:
            sys.exit(__doc__)
        key, value = args[0], args[1]
        args = args[2:]
        if key == "--vector":
            vector_path = value
        elif key == "--out":
            out = value
        else:
            sys.exit(__doc__)
    v = read_vector(vector_path)
    os.makedirs(out, exist_ok=True)

    for t, name in enumerate(TABLE_NAMES):
        for h, phase in enumerate(("mg", "eg")):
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

    for h, phase in enumerate(("mg", "eg")):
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


if __name__ == "__main__":
    main()
