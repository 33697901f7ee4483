#!/usr/bin/env python3
"""Pentanomial counts of one or more fastchess PGNs of the same two programs, and the SPRT figures
of them taken together: for a test that was stopped and carried on with another opening seed.

A game pair is the two games of one Round (fastchess -repeat); a round with one game is left out.
The log-likelihood ratio is the normal approximation of the normalised-Elo SPRT
(N * (t1 - t0) * (2t - t0 - t1), t the per-game normalised score); fastchess solves the exact
maximum-likelihood form, which differs by a few hundredths (1.08 against fastchess's own 1.06
on a run of 260 pairs).

Usage: tools/sprt_combine.py ELO0 ELO1 NEW_NAME FILE.pgn [FILE.pgn ...]
"""
import math
import re
import sys

SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)


def pairs_of(path, new):
    """Pentanomial counts [LL, LD, DD+WL, WD, WW] and (wins, losses, draws) of `new` in one PGN."""
    by_round, tags = {}, {}
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r'\[(\w+) "(.*)"\]', line)
            if not m:
                continue
            tags[m.group(1)] = m.group(2)
            if m.group(1) != "Result":
                continue
            result = m.group(2)
            if result in ("1-0", "0-1", "1/2-1/2"):
                white = 1.0 if result == "1-0" else 0.0 if result == "0-1" else 0.5
                score = white if tags.get("White") == new else 1.0 - white
                by_round.setdefault(tags.get("Round"), []).append(score)
            tags = {}
    penta, wld = [0] * 5, [0, 0, 0]
    for scores in by_round.values():
        if len(scores) != 2:
            continue
        penta[int(round(2 * sum(scores)))] += 1
        for s in scores:
            wld[0 if s == 1.0 else 1 if s == 0.0 else 2] += 1
    return penta, wld


def sprt(penta, elo0, elo1):
    n = sum(penta)
    mu = sum(c * x for c, x in zip(penta, SCORES)) / n
    var = sum(c * (x - mu) ** 2 for c, x in zip(penta, SCORES)) / n
    k = math.log(10) / 800  # normalised Elo per unit of t
    t = (mu - 0.5) / math.sqrt(2 * var)
    t0, t1 = elo0 * k, elo1 * k
    half = 1.96 * math.sqrt(var / n)
    elo = lambda s: -400 * math.log10(1 / s - 1)
    return {"pairs": n, "elo": elo(mu), "margin": (elo(mu + half) - elo(mu - half)) / 2, "nelo": t / k,
            "llr": n * (t1 - t0) * (2 * t - t0 - t1), "bound": math.log(0.95 / 0.05)}


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    elo0, elo1, new = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    total, total_wld = [0] * 5, [0, 0, 0]
    for path in sys.argv[4:]:
        penta, wld = pairs_of(path, new)
        print(f"{path}: pentanomial {penta}, W/L/D {wld[0]}/{wld[1]}/{wld[2]}")
        total = [a + b for a, b in zip(total, penta)]
        total_wld = [a + b for a, b in zip(total_wld, wld)]
    s = sprt(total, elo0, elo1)
    print(f"together: pentanomial {total}, W/L/D {total_wld[0]}/{total_wld[1]}/{total_wld[2]} in {2 * s['pairs']} games; "
          f"Elo {s['elo']:+.1f} +- {s['margin']:.1f}, nElo {s['nelo']:+.1f}, "
          f"LLR {s['llr']:.2f} (bounds +-{s['bound']:.2f}, elo0 {elo0:g}, elo1 {elo1:g})")


if __name__ == "__main__":
    main()
