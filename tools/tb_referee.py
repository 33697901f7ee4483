#!/usr/bin/env python3
"""Tablebase referee: random positions of every table in a folder, probed by the engine's
`tbprobe` command and by an independent prober (fathom, used as a black box), answers compared.

usage: tools/tb_referee.py [--engine build/release/quarn] [--tables ../shared/syzygy]
                           [--per-material 60] [--seed 1] [--prober /usr/games/fathom]

WDL values must agree exactly. DTZ: for results of -2 and 2 the engine's distance equals the
prober's; for -1 and 1 (results the fifty-move rule spoils) the prober prints the whole ply
distance and the engine 101 + floor((distance - 100) / 2) (see tests/tablebase/probe_test.cpp).
Positions with an en-passant square are not generated (the probes leave en passant to the search),
nor positions without a legal move. Positions the prober cannot answer are counted and skipped;
positions only the prober answers (the engine's probe needs a table the folder lacks) are listed
apart. The exit code is 1 when any answer disagrees.
"""
import argparse
import os
import random
import subprocess
import sys

KINDS = "KQRBNP"
WDL_NAMES = {"Win": 2, "CursedWin": 1, "Draw": 0, "BlessedLoss": -1, "Loss": -2}
KNIGHT = [(1, 2), (2, 1), (-1, 2), (-2, 1), (1, -2), (2, -1), (-1, -2), (-2, -1)]
KING = [(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (1, -1), (-1, 1), (-1, -1)]


def attacked(board, square, by_white):
    """Is square (file, rank) attacked by the pieces of one colour? board maps squares to letters."""
    f, r = square

    def piece(df, dr):
        return board.get((f + df, r + dr))

    own = str.isupper if by_white else str.islower
    pawn_rank = -1 if by_white else 1
    for df in (-1, 1):
        p = piece(df, pawn_rank)
        if p and own(p) and p.upper() == "P":
            return True
    for df, dr in KNIGHT:
        p = piece(df, dr)
        if p and own(p) and p.upper() == "N":
            return True
    for df, dr in KING:
        p = piece(df, dr)
        if p and own(p) and p.upper() == "K":
            return True
    for df, dr in KING:
        sliders = "RQ" if df == 0 or dr == 0 else "BQ"
        x, y = f + df, r + dr
        while 0 <= x < 8 and 0 <= y < 8:
            p = board.get((x, y))
            if p:
                if own(p) and p.upper() in sliders:
                    return True
                break
            x, y = x + df, y + dr
    return False


def random_position(material, rng):
    """FEN of the material (first side as named) on random squares, or None if illegal."""
    first, second = material.split("v")
    swap = rng.random() < 0.5
    board = {}
    for side, pieces in ((0, first), (1, second)):
        white = (side == 0) != swap
        for letter in pieces:
            while True:
                sq = (rng.randrange(8), rng.randrange(8))
                if sq in board or (letter == "P" and sq[1] in (0, 7)):
                    continue
                break
            board[sq] = letter if white else letter.lower()
    white_to_move = rng.random() < 0.5
    kings = {p: sq for sq, p in board.items() if p in "Kk"}
    enemy_king = kings["k"] if white_to_move else kings["K"]
    if attacked(board, enemy_king, white_to_move):
        return None  # the side not to move is in check
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            p = board.get((f, r))
            if p:
                row += (str(empty) if empty else "") + p
                empty = 0
            else:
                empty += 1
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows) + (" w" if white_to_move else " b") + " - - 0 1"


class Engine:
    def __init__(self, path, tables):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("setoption name SyzygyPath value " + tables)
        self.until("info string")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("engine ended")
            if line.startswith(prefix):
                return line.strip()

    def probe(self, fen):
        """(accepted, legal move count, wdl, dtz, success) of the engine for fen."""
        self.send("position fen " + fen)
        self.send("d")
        accepted = self.until("Fen:")[5:] == fen
        self.send("perft 1")
        moves = int(self.until("Nodes searched:").split()[-1])
        self.send("tbprobe")
        w = self.until("wdl ").split()
        return accepted, moves, int(w[1]), int(w[3]), int(w[5])


def prober_answer(prober, tables, fen):
    out = subprocess.run([prober, "--path=" + tables, fen], capture_output=True, text=True, cwd=tables)
    if out.returncode != 0:
        return None
    tags = {}
    for line in out.stdout.splitlines():
        if line.startswith("[") and " " in line:
            key, value = line[1:-1].split(" ", 1)
            tags[key] = value.strip('"')
    if "WDL" not in tags or "DTZ" not in tags:
        return None
    return WDL_NAMES[tags["WDL"]], int(tags["DTZ"])


def expected_dtz(wdl, distance):
    if wdl == 0:
        return 0
    magnitude = 101 + (distance - 100) // 2 if wdl in (-1, 1) else distance
    return magnitude if wdl > 0 else -magnitude


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="build/release/quarn")
    ap.add_argument("--tables", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "syzygy"))
    ap.add_argument("--per-material", type=int, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--prober", default="/usr/games/fathom")
    args = ap.parse_args()
    tables = os.path.abspath(args.tables)
    names = sorted(f[:-5] for f in os.listdir(tables) if f.endswith(".rtbw"))
    with_dtz = {f[:-5] for f in os.listdir(tables) if f.endswith(".rtbz")}
    rng = random.Random(args.seed)
    engine = Engine(args.engine, tables)
    compared = skipped = failures = unanswered = 0
    for name in names:
        done = tries = 0
        while done < args.per_material and tries < 50 * args.per_material:
            tries += 1
            fen = random_position(name, rng)
            if not fen:
                continue
            accepted, moves, wdl, dtz, success = engine.probe(fen)
            if not accepted or moves == 0:
                continue
            done += 1
            answer = prober_answer(args.prober, tables, fen)
            if answer is None:
                skipped += 1
                continue
            compared += 1
            ref_wdl, ref_dtz = answer
            problems = []
            if success == 0 and name in with_dtz:
                # A safe failure, not a disagreement: the probe needs a table the folder lacks
                # (for example the promotion tables of KPPvKN).
                unanswered += 1
                print("NO ANSWER %s  %s (prober: %d, %d)" % (name, fen, ref_wdl, ref_dtz))
                continue
            if wdl != ref_wdl:
                problems.append("wdl %d, prober %d" % (wdl, ref_wdl))
            elif name in with_dtz and success != 0 and dtz != expected_dtz(ref_wdl, ref_dtz):
                problems.append("dtz %d, prober %d (expected %d)" % (dtz, ref_dtz, expected_dtz(ref_wdl, ref_dtz)))
            if problems:
                failures += 1
                print("MISMATCH %s  %s: %s" % (name, fen, "; ".join(problems)))
        print("%-8s %d positions" % (name, done), flush=True)
    engine.send("quit")
    print("compared %d, prober could not answer %d, engine could not answer %d, mismatches %d"
          % (compared, skipped, unanswered, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
