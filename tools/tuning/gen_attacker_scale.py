#!/usr/bin/env python3
"""Writes learned attacker-scale entries (tune --scale-out: "entry value (positions)" lines) into
the king-safety scale table of src/eval/kingsafety.cpp; entries the file does not name keep
their values. Prints the new source on standard output with --print, else rewrites the file.

Usage: gen_attacker_scale.py [--scale FILE] [--source src/eval/kingsafety.cpp] [--print]
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRIES = 44
# Rows of the table as written: first and last entry of each row, and the row's comment.
ROWS = [(0, 12, "0..12"), (13, 26, "13..26"), (27, 42, "27..42"), (43, 43, "43, only after promotions")]
START = "int32_t AttackerScaleTable[ATTACKER_SCALE_ENTRIES] = {\n"


def read_learned(path):
    values = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            entry, value = line.split()[:2]
            if not 0 <= int(entry) < ENTRIES:
                sys.exit(f"{path}: entry {entry} outside 0..{ENTRIES - 1}")
            values[int(entry)] = int(value)
    return values


def table_text(values):
    rows = []
    for i, (first, last, comment) in enumerate(ROWS):
        body = ", ".join(str(v) for v in values[first:last + 1])
        body = "    " + body + ("};" if i == len(ROWS) - 1 else ",")
        rows.append(f"{body:<72}// {comment}\n")
    return "".join(rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", help="learned entries (default: none, the table stays)")
    ap.add_argument("--source", default=os.path.join(HERE, "..", "..", "src", "eval", "kingsafety.cpp"))
    ap.add_argument("--print", action="store_true")
    args = ap.parse_args()
    with open(args.source) as f:
        text = f.read()
    begin = text.index(START) + len(START)
    end = text.index("};", begin) + 2
    end = text.index("\n", end) + 1
    values = [int(v) for v in re.findall(r"-?\d+", re.sub(r"//[^\n]*", "", text[begin:end]))]
    if len(values) != ENTRIES:
        sys.exit(f"{args.source}: {len(values)} entries in the table, expected {ENTRIES}")
    if args.scale:
        for entry, value in read_learned(args.scale).items():
            values[entry] = value
    text = text[:begin] + table_text(values) + text[end:]
    if args.print:
        sys.stdout.write(text)
    else:
        with open(args.source, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
