#!/usr/bin/env python3
"""Chess960 positions: the perft fixture of the board tests, and opening files for matches.

  tools/chess960_positions.py fixture [--oracle PROGRAM] [--seed N] [--out FILE]
      Start positions 0, 5, 10, ... 955 (every fifth of the standard numbering 0..959, 192 of
      them) plus 8 more drawn at random, and 50 middlegame positions reached by random play from
      random start positions, each with its leaf counts from an oracle engine driven over UCI
      (setoption name UCI_Chess960 value true, position fen F, go perft D, "Nodes searched: N").
      Start positions get depths 1-4, middlegame positions depths 1-3. The middlegame positions
      are chosen so that the set holds positions where castling is legal, positions whose
      rights are blocked by pieces between king and rook, positions where a rook has moved
      (one right of a colour left), and kings on the b- and g-files; the castling rights of
      every other row are written in X-FEN form (KQkq for the outermost rook, the file letter
      for an inner one), the rest in Shredder-FEN form (HAha). Writes
      tests/board/chess960_perft.epd in the layout of the shared perft files:
          <FEN> ;D1 <count> ;D2 <count> ...

  tools/chess960_positions.py openings [--count N] [--seed N] [--out FILE]
      N distinct random start positions (default 40) as EPD lines, Shredder-FEN rights, for
      fastchess -variant fischerandom -openings file=FILE format=epd.

The oracle defaults to /usr/games/stockfish; it is used as a black box only.
"""

import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FIXTURE = os.path.join(HERE, "..", "tests", "board", "chess960_perft.epd")

# Hand-made positions for corners of the rules that random play seldom reaches, with what each
# shows: a right of an inner rook (X-FEN names it by its file), a rook that shields the king's
# landing square, king and rook exchanging squares, a king that castles without moving, rook
# paths through attacked squares, and castling that gives check.
SPECIAL_POSITIONS = [
    "r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1",  # inner rooks f1 and c8 hold the rights
    "r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R b Fc - 0 1",
    "1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1",  # kings on the b-file
    "4k3/8/8/8/8/8/8/qR2K3 w Q - 0 1",  # the rook on b1 shields c1 from the queen on a1
    "k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1",  # castling g1h1 is the only move; h1 is attacked
    "4k3/8/8/8/8/8/8/R2K4 w Q - 0 1",  # the rook lands on the king's start square
    "4k3/8/8/8/8/8/8/5KR1 w K - 0 1",  # king and rook exchange squares
    "1r2k3/8/8/8/8/8/8/R5K1 w Q - 0 1",  # the rook passes b1, attacked: allowed
    "3k4/8/8/8/8/8/8/RK6 w Q - 0 1",  # castling checks along the d-file
    "rk6/8/8/8/8/8/8/3K4 b q - 0 1",  # the same for Black
    "1rk1r3/8/8/8/8/8/8/1RK1R3 w BEbe - 0 1",  # kings on c between rooks on b and e
]

# Knight placements of the standard numbering: the two knights on these of the five squares
# left once bishops and queen stand.
KNIGHT_TABLE = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(n):
    """White's first rank of start position n (0..959) of the standard numbering, a-file first."""
    rank = [None] * 8
    n, light = divmod(n, 4)
    rank[2 * light + 1] = "B"  # b, d, f or h
    n, dark = divmod(n, 4)
    rank[2 * dark] = "B"  # a, c, e or g
    n, queen = divmod(n, 6)
    empty = [f for f in range(8) if rank[f] is None]
    rank[empty[queen]] = "Q"
    empty = [f for f in range(8) if rank[f] is None]
    for k in KNIGHT_TABLE[n]:
        rank[empty[k]] = "N"
    empty = [f for f in range(8) if rank[f] is None]
    for f, piece in zip(empty, "RKR"):
        rank[f] = piece
    return "".join(rank)


def start_fen(n):
    """Start position n with its rights in Shredder-FEN form (the rooks' files, h-side first)."""
    white = back_rank(n)
    rooks = "".join("abcdefgh"[f] for f in range(8) if white[f] == "R")
    rights = rooks[::-1].upper() + rooks[::-1]
    return f"{white.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{white} w {rights} - 0 1"


class Board:
    """The placement of a FEN as a dictionary square name -> piece letter."""

    def __init__(self, fen):
        self.squares = {}
        rank = 8
        for row in fen.split()[0].split("/"):
            file = 0
            for ch in row:
                if ch.isdigit():
                    file += int(ch)
                else:
                    self.squares["abcdefgh"[file] + str(rank)] = ch
                    file += 1
            rank -= 1

    def at(self, square):
        return self.squares.get(square)

    def king_file(self, white):
        rank = "1" if white else "8"
        for f in "abcdefgh":
            if self.at(f + rank) == ("K" if white else "k"):
                return f
        return None

    def rook_files(self, white):
        rank = "1" if white else "8"
        return [f for f in "abcdefgh" if self.at(f + rank) == ("R" if white else "r")]


def rights_in_xfen(fen):
    """The FEN with its castling rights written as X-FEN: K/Q/k/q for the outermost rook of
    that side, the file letter for an inner rook."""
    fields = fen.split()
    if fields[2] == "-":
        return fen
    board = Board(fen)
    out = ""
    for ch in fields[2]:
        white = ch.isupper()
        f = ch.lower()
        king = board.king_file(white)
        rooks = board.rook_files(white)
        if f < king:
            letter = "q" if rooks and rooks[0] == f else f
        else:
            letter = "k" if rooks and rooks[-1] == f else f
        out += letter.upper() if white else letter
    fields[2] = out
    return " ".join(fields)


class Oracle:
    """A UCI engine in Chess960 mode, asked for perft counts and move lists."""

    def __init__(self, program):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name UCI_Chess960 value true")
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, word):
        lines = []
        for line in self.proc.stdout:
            lines.append(line.strip())
            if line.startswith(word):
                return lines
        raise RuntimeError(f"oracle ended before '{word}'")

    def perft(self, position, depth):
        """(moves with their counts, total) for `position ...` text at depth."""
        self.send(position)
        self.send(f"go perft {depth}")
        moves = {}
        for line in self.wait_for("Nodes searched"):
            if line.startswith("Nodes searched"):
                return moves, int(line.split(":")[1])
            if ": " in line:
                move, count = line.split(": ")
                moves[move] = int(count)
        raise RuntimeError("no node count")

    def fen(self, position):
        self.send(position)
        self.send("d")
        for line in self.wait_for("Checkers"):
            if line.startswith("Fen: "):
                return line[5:]
        raise RuntimeError("no FEN")

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=10)


def castling_moves(fen, moves):
    """The moves of the list that are castling: the king taking its own rook."""
    board = Board(fen)
    white = fen.split()[1] == "w"
    king, rook = ("K", "R") if white else ("k", "r")
    return [m for m in moves if board.at(m[:2]) == king and board.at(m[2:4]) == rook]


def random_game(oracle, rng, start, plies):
    """Plays random moves from start; moves of back-rank pieces and castling are preferred so that
    castling paths open. Returns the final FEN, or None when the game ended early."""
    played = []
    fen = start
    for _ in range(plies):
        position = f"position fen {start} moves {' '.join(played)}".strip()
        moves, _ = oracle.perft(position, 1)
        if not moves:
            return None
        fen = oracle.fen(position)
        castles = castling_moves(fen, list(moves))
        home = "1" if fen.split()[1] == "w" else "8"
        developing = [m for m in moves if m[1] == home and m[3] != home]
        if castles and rng.random() < 0.3:
            move = rng.choice(castles)
        elif developing and rng.random() < 0.6:
            move = rng.choice(developing)
        else:
            move = rng.choice(sorted(moves))
        played.append(move)
    return oracle.fen(f"position fen {start} moves {' '.join(played)}")


def features(oracle, fen):
    """What the position offers for the castling tests."""
    rights = fen.split()[2]
    board = Board(fen)
    moves, _ = oracle.perft(f"position fen {fen}", 1)
    found = set()
    if castling_moves(fen, list(moves)):
        found.add("castling legal")
    if rights != "-":
        found.add("rights")
        for white in (True, False):
            own = [r for r in rights if r.isupper() == white]
            if len(own) == 1:
                found.add("one right left")
            king = board.king_file(white)
            if own and king in ("b", "g"):
                found.add("king on b or g")
    if "rights" in found and "castling legal" not in found:
        found.add("rights blocked")
    return found


def choose_middlegames(candidates, count):
    """Picks count positions so that each feature has its share, then fills up in order."""
    quota = {"castling legal": 15, "rights blocked": 10, "one right left": 10, "king on b or g": 8}
    chosen = []
    for feature, need in quota.items():
        for fen, found in candidates:
            if need == 0 or len(chosen) == count:
                break
            if feature in found and fen not in chosen:
                chosen.append(fen)
                need -= 1
    for fen, _ in candidates:
        if len(chosen) == count:
            break
        if fen not in chosen:
            chosen.append(fen)
    return chosen


def make_fixture(args):
    rng = random.Random(args.seed)
    oracle = Oracle(args.oracle)
    numbers = list(range(0, 960, 5))
    numbers += rng.sample([n for n in range(960) if n % 5], 8)
    starts = [start_fen(n) for n in numbers]

    candidates = []
    while len(candidates) < 6 * args.middlegames:
        fen = random_game(oracle, rng, start_fen(rng.randrange(960)), rng.randrange(8, 28))
        if fen is None or any(fen == c for c, _ in candidates):
            continue
        candidates.append((fen, features(oracle, fen)))
    middlegames = choose_middlegames(candidates, args.middlegames)

    rows = [(fen, 4) for fen in starts] + [(fen, 3) for fen in middlegames]
    lines = []
    for i, (fen, depth) in enumerate(rows):
        # Every other row in X-FEN form; the oracle's own FENs are Shredder-FEN.
        written = rights_in_xfen(fen) if i % 2 == 0 else fen
        rows[i] = (written, depth)
    rows += [(fen, 4) for fen in SPECIAL_POSITIONS]
    for written, depth in rows:
        counts = [oracle.perft(f"position fen {written}", d)[1] for d in range(1, depth + 1)]
        lines.append(written + "".join(f" ;D{d} {c}" for d, c in enumerate(counts, 1)))
    oracle.close()

    total = sum(int(part.split()[1]) for line in lines for part in line.split(";")[1:])
    found = {}
    for fen in middlegames:
        for feature in dict(candidates)[fen]:
            found[feature] = found.get(feature, 0) + 1
    with open(args.out, "w") as f:
        f.write(f"# Chess960 perft counts from {os.path.basename(args.oracle)} (UCI_Chess960, go perft), made by\n")
        f.write(f"# tools/chess960_positions.py fixture --seed {args.seed}: {len(starts)} start positions,\n")
        f.write(f"# {len(middlegames)} middlegame positions reached by random play, {len(SPECIAL_POSITIONS)} hand-made\n")
        f.write(f"# positions (see the script). {total} leaves in all.\n")
        for line in lines:
            f.write(line + "\n")
    print(f"{len(lines)} rows, {total} leaves; middlegame features: {found}", file=sys.stderr)


def make_openings(args):
    rng = random.Random(args.seed)
    with open(args.out, "w") as f:
        for n in rng.sample(range(960), args.count):
            f.write(start_fen(n).rsplit(" ", 2)[0] + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    fixture = sub.add_parser("fixture")
    fixture.add_argument("--oracle", default="/usr/games/stockfish")
    fixture.add_argument("--seed", type=int, default=960)
    fixture.add_argument("--middlegames", type=int, default=50)
    fixture.add_argument("--out", default=DEFAULT_FIXTURE)
    openings = sub.add_parser("openings")
    openings.add_argument("--count", type=int, default=40)
    openings.add_argument("--seed", type=int, default=1)
    openings.add_argument("--out", default="chess960_openings.epd")
    args = parser.parse_args()
    assert back_rank(518) == "RNBQKBNR", "the numbering must give the usual start as 518"
    if args.command == "fixture":
        make_fixture(args)
    else:
        make_openings(args)


if __name__ == "__main__":
    main()
