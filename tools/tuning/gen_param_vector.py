#!/usr/bin/env python3
"""Writes src/eval/param_vector.cpp: the built-in evaluation parameter vector.

Each vector value is the final parameter value minus its built-in default, laid out in
the order LoadEvalParams walks the vector. The in-place tables (pawn pairs, piece-pawn,
knight-bishop) take the learned cells of tools/tuning/learned_tables.txt, written by the
tuner (see README, "Tuning the evaluation tables"); their example cells keep the values
below and cells of impossible configurations stay 0. The words ahead of the tables take the
values below, replaced word by word by those of tools/tuning/learned_words.txt when it exists
(the tuner's --words-out). Where each block goes comes from
src/eval/param_layout.def (param_layout.py). Run from the repository root:
    python3 tools/tuning/gen_param_vector.py > src/eval/param_vector.cpp
    python3 tools/tuning/gen_param_vector.py --tables FILE > src/eval/param_vector.cpp
    python3 tools/tuning/gen_param_vector.py --tables FILE --words FILE > src/eval/param_vector.cpp
    python3 tools/tuning/gen_param_vector.py --frozen-cells   # the example cells, one pair a line
    python3 tools/tuning/gen_param_vector.py --listed-words > tests/eval/listed_words.inc
The last prints the words ahead of the tables with the values below, learned_words.txt left
out, as the body of a C++ array: the tests that check the evaluation's formulas load them.
"""

import os
import sys

import param_layout as layout

# Pairs as (mg, eg).
ISOLATED_PAWN = (1, 8)
PROTECTED_PASSER = (19, 8)
BACKWARD_PAWN = (11, 3)
PASSED_PAWN = [(-1, 11), (-4, 10), (9, 38), (35, 77), (54, 154)]  # rank index 1..5
CANDIDATE_PASSER = [(-5, 1), (1, 3), (18, 16), (44, 37), (83, 104)]  # rank index 1..5
PAWN_SHAPE = [
    (9, 9), (0, 0), (17, 2), (10, 12), (30, 3), (20, 19), (25, 11), (3, 2), (0, -19), (-23, -44),
    (35, 27), (-11, -8), (18, 8), (11, 7), (20, 20), (16, 23), (34, 30), (27, 39), (6, 14), (-14, -8),
    (1, -5), (-16, 5), (33, 29), (-3, -44), (24, 6), (19, 13), (45, 18), (8, 29), (-28, -163), (8, 29),
    (11, 12), (-5, 6), (8, 19), (31, 20), (-30, 54), (-38, -40)]
KNIGHT_MOBILITY = [(-58, -120), (-31, -55), (-15, -27), (-7, -8), (0, 1), (6, 11), (11, 11), (15, 7), (18, -3)]
BISHOP_MOBILITY = [(-20, -51), (-11, -22), (-5, -17), (-2, -7), (0, -1), (2, 3), (3, 6), (3, 6), (3, 7),
                   (4, 7), (3, 6), (10, 3), (-5, 9), (31, 0)]
ROOK_MOBILITY = [(-16, -71), (-7, -40), (-4, -22), (-3, -11), (-3, -4), (-1, 2), (0, 6), (2, 7), (4, 8),
                 (7, 9), (11, 10), (9, 12), (9, 12), (18, 6), (1, 4)]
QUEEN_MOBILITY = [(-37, -154), (-14, -64), (-5, -36), (-3, -14), (-1, -5), (-1, 3), (-1, 10), (0, 9), (1, 11),
                  (3, 8), (3, 7), (6, 3), (11, -4), (16, -11)] + [(21 + i, -19 - i) for i in range(14)]
# Outposts at b4, b5, b6, c3, c4, c5, c6, d3, d4, d5, d6.
KNIGHT_OUTPOST = [19, 17, 0, 0, 15, 23, 57, 0, 12, 29, 71]
KNIGHT_OUTPOST_UNCHALLENGED = [0, 0, 0, 0, 32, 57, 25, 0, 60, 81, 32]
BISHOP_OUTPOST = [14, -10, 0, 0, 10, 11, -47, 0, 8, 19, -29]
BISHOP_OUTPOST_UNCHALLENGED = [0, 0, 0, 0, 5, 24, 23, 0, 11, 31, -6]
ROOK_XRAY_QUEEN, ROOK_XRAY_KING = 15, 24
BISHOP_XRAY_QUEEN = (24, 23)
BISHOP_XRAY_KING = (18, 38)
CONNECTED_ROOKS = (10, 5)
THREAT = [-37, 19, -10, -33, -25, -40, -157]
KING_ATTACK_CURVE = [
    -14, -14, -14, -14, -13, -11, -10, -8, -6, -3, 0, 3, 7, 12, 17, 23, 29, 35, 41, 47, 54, 61, 68, 77, 85,
    94, 103, 111, 117, 122, 128, 135, 141, 152, 163, 174, 185, 196, 203, 210, 217, 225, 233, 244, 256, 270,
    285, 302, 325, 348, 371, 393, 415, 427, 438, 448, 457, 464, 474, 484, 493, 594]
# Must match KingAttackCurveDefault in src/eval/params.cpp.
KING_ATTACK_CURVE_DEFAULT = [
    0, 0, 0, 3, 6, 9, 11, 14, 16, 18, 21, 24, 27, 32, 37, 43, 49, 56, 62, 69, 75, 81, 88, 95, 102, 109, 115,
    122, 128, 134, 140, 145, 151, 157, 162, 168, 174, 180, 187, 193, 199, 205, 211, 213, 216, 220, 225, 230,
    245, 259, 273, 287, 300, 294, 300, 305, 307, 306, 306, 303, 298, 380]
KING_ESCAPE = [196, 84, 28, 6]  # entries 0..3; 4..8 stay 0
PASSER_KING_DISTANCE_PAWN_ENDING = [42, 65, 60, 31, 45, 46, 60, 36, 34, 33, 60, 35, -11, 13, 52, 53]
PASSER_KING_DISTANCE = [-42, -21, 29, 42, -63, -17, 28, 11, -55, -28, -5, -16, -25, -27, -15, -35]
UNSTOPPABLE_PASSER = 228
NO_PAWNS_PENALTY, WEAK_MATERIAL_PENALTY, BISHOP_PAIR = 81, 19, 43
RESERVED = 11

# Piece-square parameters, rows rank 8 down to rank 1, files a..h.
PAWN_MG = [
    [0, 0, 0, 0, 0, 0, 0, 0],
    [322, 300, 296, 253, 253, 296, 300, 322],
    [79, 70, 59, 65, 65, 59, 70, 79],
    [-24, -35, -51, -41, -41, -51, -35, -24],
    [-21, -21, -21, -50, -61, -41, -57, -53],
    [-3, 8, -15, -22, -30, -41, -59, -59],
    [-16, 43, 44, 13, -14, -12, -51, -64],
    [0, 0, 0, 0, 0, 0, 0, 0]]

# Symmetric tables: rows rank 8 down to rank 1, files a..d.
SYMMETRIC = {
    "pawn eg": "0 0 0 0 | 225 270 239 228 | 9 9 -25 -46 | 8 -5 -26 -39 | -3 -8 -20 -35 | -12 -13 -15 -20 | -9 -6 -9 -11 | 0 0 0 0",
    "knight mg": "-116 -58 -49 73 | -27 0 37 66 | 10 11 47 59 | 29 39 55 41 | 21 56 34 44 | -6 31 25 37 | 25 2 11 30 | -73 -6 13 16",
    "knight eg": "-50 -16 -10 -27 | -39 -16 -8 -8 | -27 -14 10 15 | -14 2 19 24 | -15 -10 17 19 | -38 -17 -4 7 | -42 -14 -24 -11 | -10 -43 -25 -24",
    "bishop mg": "53 -27 20 -49 | 28 57 30 47 | 90 88 110 100 | 59 71 96 161 | 63 60 116 132 | 59 94 95 88 | 18 72 74 56 | 22 33 18 2",
    "bishop eg": "-45 -17 -19 -18 | -18 -26 -25 -6 | -20 -26 -10 -16 | -21 -13 -10 -20 | -25 -16 -8 -10 | -30 -8 -7 -6 | -44 -19 -27 -13 | -36 -24 -24 -21",
    "rook mg": "49 47 50 37 | 56 78 92 132 | 33 64 74 102 | 18 48 56 94 | 13 64 62 54 | 2 59 37 45 | -31 5 38 35 | -15 32 70 69",
    "rook eg": "-15 -8 -9 -12 | -15 -19 -26 -30 | -11 -19 -18 -24 | -3 -13 -11 -21 | -6 -8 -7 -12 | -21 -15 -12 -16 | -26 -15 -12 -8 | -8 0 -6 -7",
    "queen mg": "111 113 115 122 | 106 79 71 141 | 73 117 119 141 | 84 93 98 142 | 41 80 82 99 | 17 38 72 51 | -10 13 26 46 | -25 -2 -7 13",
    "queen eg": "-89 -81 -69 -71 | -82 -57 -57 -72 | -55 -67 -36 -49 | -47 -38 -26 -33 | -36 -36 -5 -10 | -44 -30 -15 -2 | -98 -65 -31 -30 | -30 -83 -41 -58",
    "king mg": "65 65 65 65 | 65 65 65 65 | 65 65 65 65 | 65 65 65 65 | 65 65 65 65 | 9 62 0 -30 | 36 50 -15 -60 | 2 -1 -147 -154",
    "king eg": "-143 -114 -129 -103 | -79 -81 -64 -61 | -61 -47 -36 -49 | -41 -16 -14 -16 | -26 -1 8 10 | -3 13 22 18 | 0 11 13 12 | -15 -3 -4 -14",
}

# In-place tables: only the listed example cells carry values; everything else is zero.
# Pawn pairs by pair code.
PAWN_PAIR_EXAMPLES = {345: (44, 50), 209: (-8, -22), 72: (23, 4), 15: (6, 10), 189: (-25, -35)}
# Piece-pawn cells: (table, normalised pawn index, normalised piece square) -> pair.
# A white king on g1 normalises to b1 (square 8); pawns go through the same XOR 56.
def pawn_index48(square):
    return max(0, min(47, 6 * (square >> 3) + (square & 7) - 1))

def square_of(name):
    return (ord(name[0]) - ord("a")) * 8 + int(name[1]) - 1

KING_G1 = square_of("g1") ^ 56
KING_OWN_PAWN = layout.PIECE_PAWN_TABLES.index("KING_OWN_PAWN")
KING_ENEMY_PAWN = layout.PIECE_PAWN_TABLES.index("KING_ENEMY_PAWN")
PIECE_PAWN_EXAMPLES = {}
for pawn, pair in {"f2": (-1, -8), "g2": (21, -13), "h2": (20, -20), "g3": (17, -15), "h3": (20, -13)}.items():
    PIECE_PAWN_EXAMPLES[(KING_OWN_PAWN, pawn_index48(square_of(pawn) ^ 56), KING_G1)] = pair
for pawn, pair in {"g2": (162, 235), "f3": (-44, 37), "g3": (-46, 64), "h3": (-47, 48)}.items():
    PIECE_PAWN_EXAMPLES[(KING_ENEMY_PAWN, pawn_index48(square_of(pawn) ^ 56), KING_G1)] = pair
# Knight-bishop cells: (enemy bishop square, knight square), both normalised.
KNIGHT_BISHOP_EXAMPLES = {(square_of("b4"), square_of("c3")): (-26, -35)}

PAWN_PAIR_BASE = layout.PAWN_PAIR_OFFSET
PIECE_PAWN_BASE = layout.PIECE_PAWN_OFFSET
PIECE_PAWN_TABLE_WORDS = layout.PIECE_PAWN_TABLE_WORDS
KNIGHT_BISHOP_BASE = layout.KNIGHT_BISHOP_OFFSET
TABLES_END = KNIGHT_BISHOP_BASE + layout.KNIGHT_BISHOP_WORDS


def parse_symmetric(text):
    """Returns the 32 values in vector order: file a ranks 1..8, file b, file c, file d."""
    rows = [[int(v) for v in row.split()] for row in text.split("|")]  # rank 8 first
    assert len(rows) == 8 and all(len(r) == 4 for r in rows)
    return [rows[7 - rank][file] for file in range(4) for rank in range(8)]


DEFAULT_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "learned_tables.txt")
DEFAULT_WORDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "learned_words.txt")


def frozen_pairs():
    """Pair numbers (vector word / 2) of the example cells, which the tuner leaves alone."""
    pairs = [(PAWN_PAIR_BASE + 2 * code) // 2 for code in PAWN_PAIR_EXAMPLES]
    pairs += [(PIECE_PAWN_BASE + table * PIECE_PAWN_TABLE_WORDS + 2 * (pawn * 32 + piece)) // 2
              for (table, pawn, piece) in PIECE_PAWN_EXAMPLES]
    pairs += [(KNIGHT_BISHOP_BASE + 2 * (bishop * 32 + knight)) // 2 for (bishop, knight) in KNIGHT_BISHOP_EXAMPLES]
    return sorted(pairs)


def impossible_pair(pair):
    """Cells no position reads: a piece on its pawn's square, a knight on its bishop's square."""
    word = 2 * pair
    if PIECE_PAWN_BASE <= word < KNIGHT_BISHOP_BASE:
        cell = (word - PIECE_PAWN_BASE) % PIECE_PAWN_TABLE_WORDS // 2
        pawn, piece = divmod(cell, 32)
        return (pawn // 6) * 8 + pawn % 6 + 1 == piece
    if KNIGHT_BISHOP_BASE <= word < TABLES_END:
        bishop, knight = divmod((word - KNIGHT_BISHOP_BASE) // 2, 32)
        return bishop == knight
    return False


def learned_lines(path):
    """The fields of each line of a learned-values file ('#' starts a comment, blank lines
    skipped); nothing when path is None."""
    if path is None:
        return
    with open(path) as f:
        for line in f:
            fields = line.split("#")[0].split()
            if fields:
                yield fields


def read_tables(path):
    """Learned cells: 'pair mg eg' lines."""
    cells = {}
    for fields in learned_lines(path):
        pair, mg, eg = (int(x) for x in fields)
        assert PAWN_PAIR_BASE <= 2 * pair < TABLES_END, pair
        cells[pair] = (mg, eg)
    return cells


def read_words(path):
    """Learned words ahead of the tables: 'word value' lines, anything after the value (the
    tuner's position count in brackets) ignored."""
    words = {}
    for fields in learned_lines(path):
        word, value = int(fields[0]), int(fields[1])
        assert 0 <= word < PAWN_PAIR_BASE, word
        words[word] = value
    return words


def build(tables=None, words=None):
    v = [0] * layout.VECTOR_SIZE

    def put(index, value):
        assert -32768 <= value <= 32767
        v[index] = value

    def put_pairs(name, pairs):
        b = layout.block(name, "SPLIT_PAIRS")
        n = b.words // 2
        assert len(pairs) == n, name
        for i, (mg, eg) in enumerate(pairs):
            put(b.offset + i, mg); put(b.offset + n + i, eg)

    def put_values(name, values, form="VALUES"):
        b = layout.block(name, form)
        assert len(values) == b.words, name
        for i, value in enumerate(values):
            put(b.offset + i, value)

    put_pairs("ISOLATED_PAWN", [ISOLATED_PAWN])
    put_pairs("PASSED_PAWN", PASSED_PAWN)
    put_pairs("PROTECTED_PASSER", [PROTECTED_PASSER])
    put_pairs("PAWN_SHAPE", PAWN_SHAPE)
    for name in ["knight mg", "knight eg", "bishop mg", "bishop eg", "rook mg", "rook eg",
                 "queen mg", "queen eg", "king mg", "king eg", "pawn eg"]:
        put_values(name.replace(" ", "_psq_").upper(), parse_symmetric(SYMMETRIC[name]), "PSQ_SYMMETRIC")
    # Pawn mg: files a-d, then the mirrored cells h, g, f, e, each file ranks 1..8.
    put_values("PAWN_PSQ_MG", [PAWN_MG[7 - j % 8][j // 8] for j in range(32)] +
               [PAWN_MG[7 - j % 8][7 - j // 8] for j in range(32)], "PSQ_TWO_WINGS")
    put_pairs("CANDIDATE_PASSER", CANDIDATE_PASSER)
    put_pairs("BACKWARD_PAWN", [BACKWARD_PAWN])
    put_pairs("KNIGHT_MOBILITY", KNIGHT_MOBILITY)
    put_pairs("BISHOP_MOBILITY", BISHOP_MOBILITY)
    put_pairs("ROOK_MOBILITY", ROOK_MOBILITY)
    put_pairs("QUEEN_MOBILITY", QUEEN_MOBILITY)
    put_values("KNIGHT_OUTPOST", KNIGHT_OUTPOST, "OUTPOSTS")
    put_values("KNIGHT_OUTPOST_UNCHALLENGED", KNIGHT_OUTPOST_UNCHALLENGED, "OUTPOSTS")
    put_values("BISHOP_OUTPOST", BISHOP_OUTPOST, "OUTPOSTS")
    put_values("BISHOP_OUTPOST_UNCHALLENGED", BISHOP_OUTPOST_UNCHALLENGED, "OUTPOSTS")
    put_values("ROOK_XRAY_QUEEN", [ROOK_XRAY_QUEEN])
    put_values("ROOK_XRAY_KING", [ROOK_XRAY_KING])
    put_values("KING_ATTACK_CURVE", [a - b for a, b in zip(KING_ATTACK_CURVE, KING_ATTACK_CURVE_DEFAULT)])
    put_values("PASSER_KING_DISTANCE_PAWN_ENDING", PASSER_KING_DISTANCE_PAWN_ENDING)
    put_values("UNSTOPPABLE_PASSER", [UNSTOPPABLE_PASSER])
    put_values("NO_PAWNS_PENALTY", [NO_PAWNS_PENALTY])
    put_values("WEAK_MATERIAL_PENALTY", [WEAK_MATERIAL_PENALTY])
    put_values("BISHOP_PAIR", [BISHOP_PAIR])
    put_pairs("BISHOP_XRAY_QUEEN", [BISHOP_XRAY_QUEEN])
    put_pairs("BISHOP_XRAY_KING", [BISHOP_XRAY_KING])
    put_values("PASSER_KING_DISTANCE", PASSER_KING_DISTANCE)
    put_values("KING_ESCAPE", KING_ESCAPE)
    put_pairs("CONNECTED_ROOKS", [CONNECTED_ROOKS])
    put_values("THREAT", THREAT)
    put_values("RESERVED", [RESERVED])
    for word, value in read_words(words).items():
        put(word, value)
    frozen = set(frozen_pairs())
    for pair, (mg, eg) in read_tables(tables).items():
        if pair in frozen or impossible_pair(pair):
            continue
        put(2 * pair, mg); put(2 * pair + 1, eg)
    for code, (mg, eg) in PAWN_PAIR_EXAMPLES.items():
        put(PAWN_PAIR_BASE + 2 * code, mg); put(PAWN_PAIR_BASE + 2 * code + 1, eg)
    for (table, pawn, piece), (mg, eg) in PIECE_PAWN_EXAMPLES.items():
        word = PIECE_PAWN_BASE + table * PIECE_PAWN_TABLE_WORDS + 2 * (pawn * 32 + piece)
        put(word, mg); put(word + 1, eg)
    for (bishop, knight), (mg, eg) in KNIGHT_BISHOP_EXAMPLES.items():
        word = KNIGHT_BISHOP_BASE + 2 * (bishop * 32 + knight)
        put(word, mg); put(word + 1, eg)
    return v


def main():
    args = sys.argv[1:]
    if args == ["--frozen-cells"]:
        print("\n".join(str(p) for p in frozen_pairs()))
        return
    if args == ["--listed-words"]:
        words = build()[:PAWN_PAIR_BASE]
        out = ["// The words ahead of the tables with their hand-set values (made by "
               "python3 tools/tuning/gen_param_vector.py --listed-words > tests/eval/listed_words.inc)."]
        for start in range(0, len(words), 16):
            out.append("    " + ", ".join(str(x) for x in words[start:start + 16]) + ",")
        print("\n".join(out))
        return
    files = {"--tables": DEFAULT_TABLES if os.path.exists(DEFAULT_TABLES) else None,
             "--words": DEFAULT_WORDS if os.path.exists(DEFAULT_WORDS) else None}
    if len(args) % 2 or any(name not in files for name in args[0::2]):
        sys.exit("usage: gen_param_vector.py [--tables FILE] [--words FILE] | --frozen-cells | --listed-words")
    for name, path in zip(args[0::2], args[1::2]):
        files[name] = path
    v = build(files["--tables"], files["--words"])
    out = ["// The built-in evaluation parameter vector (generated by tools/tuning/gen_param_vector.py; do not edit).",
           "#include \"eval/params.h\"",
           "",
           "const int16_t ParamVector[PARAM_VECTOR_SIZE] = {"]
    for start in range(0, len(v), 16):
        out.append("    " + ", ".join(str(x) for x in v[start:start + 16]) + ",")
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
