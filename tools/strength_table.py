#!/usr/bin/env python3
"""Strength-limit calibration table: reads "elo games wins losses draws" lines (the engine's results
against the reference at the same UCI_Elo) and the level table of src/search/strength.cpp, and
prints the README's table and each setting's measured Elo beside the level it ran at."""
import math
import re
import sys


def levels_of(source):
    """The rows {elo, level} of EloLevels in strength.cpp."""
    text = open(source).read()
    block = re.search(r"EloLevels\[\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    return [(int(e), float(l)) for e, l in re.findall(r"\{\s*(\d+)\s*,\s*(-?[0-9.]+)\s*\}", block)]


def level_of_elo(rows, elo):
    if elo <= rows[0][0]:
        return rows[0][1]
    for (e0, l0), (e1, l1) in zip(rows, rows[1:]):
        if elo <= e1:
            return l0 + (l1 - l0) * (elo - e0) / (e1 - e0)
    return rows[-1][1]


def elo_difference(points, games):
    # Half a point of prior on each side keeps a clean sweep finite.
    score = (points + 0.5) / (games + 1)
    return -400 * math.log10(1 / score - 1)


def main():
    rows = levels_of(sys.argv[1])
    print("| UCI_Elo | level | games | wins | losses | draws | score | Elo difference |")
    print("|---|---|---|---|---|---|---|---|")
    measured = []
    for line in sys.stdin:
        if not line.strip():
            continue
        elo, games, wins, losses, draws = (int(v) for v in line.split())
        points = wins + draws / 2
        diff = elo_difference(points, games)
        level = level_of_elo(rows, elo)
        measured.append((elo + diff, level))
        print(f"| {elo} | {level:.1f} | {games} | {wins} | {losses} | {draws} | "
              f"{100 * points / games:.1f} % | {diff:+.0f} |")
    print()
    print("Measured Elo of each level (rows for EloLevels, to be smoothed before use):")
    for elo, level in sorted(measured):
        print(f"    {{{elo:.0f}, {level:.1f}}},")


if __name__ == "__main__":
    main()
