#!/usr/bin/env python3
"""The layout of the evaluation parameter vector, read from src/eval/param_layout.def.

The engine compiles the same file, so the scripts and the engine cannot disagree about where a
block lies. Imported by gen_param_vector.py and heatmaps.py; run on its own it prints the forms,
the blocks and the constants the scripts use, one a line (a test compares them with the engine's):
    python3 tools/tuning/param_layout.py
"""
import collections
import os
import re

DEF_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "eval", "param_layout.def")

Block = collections.namedtuple("Block", "name offset words form meaning")

FORM_LINE = re.compile(r'PARAM_FORM\((\w+),\s*"([^"\\]*)"\)')
BLOCK_LINE = re.compile(r'PARAM_BLOCK\((\w+),\s*(\d+),\s*(\d+),\s*(\w+),\s*"([^"\\]*)"\)')


def load(path=DEF_PATH):
    """Forms (name -> description) and blocks (name -> Block), both in file order."""
    forms, blocks = {}, {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line.startswith("PARAM_"):
                continue
            form, block = FORM_LINE.fullmatch(line), BLOCK_LINE.fullmatch(line)
            if form:
                forms[form.group(1)] = form.group(2)
            elif block:
                name, offset, words, kind, meaning = block.groups()
                if kind not in forms:
                    raise ValueError("%s:%d: unknown form %s" % (path, number, kind))
                blocks[name] = Block(name, int(offset), int(words), kind, meaning)
            else:
                raise ValueError("%s:%d: not a layout entry: %s" % (path, number, line))
    next_word = 0
    for b in blocks.values():
        if b.offset != next_word or b.words <= 0:
            raise ValueError("block %s at %d: the blocks must follow each other from word 0" % (b.name, b.offset))
        next_word = b.offset + b.words
    return forms, blocks


FORMS, BLOCKS = load()
VECTOR_SIZE = sum(b.words for b in BLOCKS.values())

# The in-place tables: pawn pairs, the piece-pawn tables (every block between the pawn pairs and
# knight-bishop) and knight-bishop.
PAWN_PAIR_OFFSET = BLOCKS["PAWN_PAIR"].offset
PAWN_PAIR_CODES = BLOCKS["PAWN_PAIR"].words // 2
KNIGHT_BISHOP_OFFSET = BLOCKS["KNIGHT_BISHOP"].offset
KNIGHT_BISHOP_WORDS = BLOCKS["KNIGHT_BISHOP"].words
PIECE_PAWN_TABLES = [b.name for b in BLOCKS.values() if PAWN_PAIR_OFFSET < b.offset < KNIGHT_BISHOP_OFFSET]
PIECE_PAWN_OFFSET = BLOCKS[PIECE_PAWN_TABLES[0]].offset
PIECE_PAWN_TABLE_WORDS = BLOCKS[PIECE_PAWN_TABLES[0]].words
assert all(BLOCKS[t].words == PIECE_PAWN_TABLE_WORDS for t in PIECE_PAWN_TABLES)

CONSTANTS = [
    ("PARAM_VECTOR_SIZE", VECTOR_SIZE),
    ("PAWN_PAIR_OFFSET", PAWN_PAIR_OFFSET),
    ("PAWN_PAIR_CODES", PAWN_PAIR_CODES),
    ("PIECE_PAWN_OFFSET", PIECE_PAWN_OFFSET),
    ("PIECE_PAWN_TABLE_WORDS", PIECE_PAWN_TABLE_WORDS),
    ("KNIGHT_BISHOP_OFFSET", KNIGHT_BISHOP_OFFSET),
    ("KNIGHT_BISHOP_WORDS", KNIGHT_BISHOP_WORDS),
] + [(name, table) for table, name in enumerate(PIECE_PAWN_TABLES)]


def block(name, form):
    """The block of that name, which must have that form."""
    b = BLOCKS[name]
    if b.form != form:
        raise ValueError("block %s has form %s, not %s" % (name, b.form, form))
    return b


def describe():
    """The layout as text lines: forms, blocks, then the constants the scripts use."""
    lines = ["form %s %s" % item for item in FORMS.items()]
    lines += ["block %s %d %d %s %s" % b for b in BLOCKS.values()]
    lines += ["constant %s %d" % item for item in CONSTANTS]
    return lines


if __name__ == "__main__":
    print("\n".join(describe()))
