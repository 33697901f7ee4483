#!/usr/bin/env python3
"""SPSA over games: tunes the search constants of the tuning build (`make tune`), which offers each
as a UCI spin option, by playing an engine with every value nudged up against the same engine
with every value nudged down, and moving each value toward the side that scored.

Each iteration draws a sign for every constant, plays PAIRS game pairs (fastchess, shared
openings, one thread, Hash 16) between theta + c_k * sign and theta - c_k * sign, and adds
a_k * (wins - losses) * sign / c_k to theta. The gains follow the usual schedule:
c_k = c / (k + 1)^0.101, a_k = a / (A + k + 1)^0.602 with A a tenth of the pairs, where c is chosen
so that the last perturbation is C_END (a twentieth of the option's range unless given) and a so
that the last step rate a_k / c_k^2 is R_END. k counts game pairs.

The state (theta, iteration) is written to OUT/state.json after every iteration and read back when
the same command runs again, so a stopped run carries on; OUT/history.csv has one row per
iteration. At the end the values rounded to integers are printed as option lines.

Usage: tools/spsa.py --engine build/tune/quarn_popcnt --out DIR [--params NAME,NAME...]
       [--iterations N] [--pairs P] [--tc 5+0.05] [--concurrency 2] [--r-end 0.002]
       [--c-end NAME=VALUE,...] [--seed S]
"""
import argparse
import csv
import json
import math
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FASTCHESS = os.path.join(HERE, "..", "..", "shared", "tools", "fastchess", "fastchess")
OPENINGS = os.path.join(HERE, "..", "..", "shared", "tools", "match", "openings.epd")
ALPHA, GAMMA = 0.602, 0.101


def spin_options(engine):
    """The engine's spin options whose names are constants (capitals and underscores)."""
    out = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True, timeout=30).stdout
    options = {}
    for m in re.finditer(r"option name ([A-Z0-9_]+) type spin default (-?\d+) min (-?\d+) max (-?\d+)", out):
        options[m.group(1)] = {"default": int(m.group(2)), "min": int(m.group(3)), "max": int(m.group(4))}
    return options


def play(args, plus, minus, seed):
    """Wins and losses of the plus side over args.pairs game pairs."""
    def side(name, values):
        return ["-engine", f"cmd={args.engine}", f"name={name}"] + [f"option.{k}={v}" for k, v in values.items()]
    cmd = [args.fastchess] + side("plus", plus) + side("minus", minus) + [
        "-each", f"tc={args.tc}", "option.Hash=16", "option.Threads=1",
        "-openings", f"file={args.openings}", "format=epd", "order=random", "-srand", str(seed),
        "-repeat", "-rounds", str(args.pairs), "-concurrency", str(args.concurrency), "-recover"]
    out = subprocess.run(cmd, capture_output=True, text=True, cwd=args.out).stdout
    found = re.findall(r"Games: (\d+), Wins: (\d+), Losses: (\d+), Draws: (\d+)", out)
    if not found:
        sys.exit("fastchess gave no result:\n" + out[-2000:])
    games, wins, losses, draws = map(int, found[-1])
    return wins, losses, draws


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--params", default="", help="comma-separated option names (default: every constant)")
    ap.add_argument("--iterations", type=int, default=500)
    ap.add_argument("--pairs", type=int, default=2)
    ap.add_argument("--tc", default="5+0.05")
    ap.add_argument("--concurrency", type=int, default=2)
    ap.add_argument("--r-end", type=float, default=0.002)
    ap.add_argument("--c-end", default="", help="NAME=VALUE,... perturbations at the end")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--fastchess", default=FASTCHESS)
    ap.add_argument("--openings", default=OPENINGS)
    args = ap.parse_args()
    args.engine = os.path.abspath(args.engine)
    args.openings = os.path.abspath(args.openings)
    os.makedirs(args.out, exist_ok=True)

    options = spin_options(args.engine)
    names = [n for n in args.params.split(",") if n] or sorted(options)
    unknown = [n for n in names if n not in options]
    if unknown:
        sys.exit(f"not a constant of this engine: {', '.join(unknown)} (is it the tuning build?)")
    c_end = {n: max(1.0, (options[n]["max"] - options[n]["min"]) / 20) for n in names}
    for item in filter(None, args.c_end.split(",")):
        k, v = item.split("=")
        c_end[k] = float(v)

    total_pairs = args.iterations * args.pairs
    big_a = 0.1 * total_pairs
    c0 = {n: c_end[n] * total_pairs ** GAMMA for n in names}
    a0 = {n: args.r_end * c_end[n] ** 2 * (big_a + total_pairs) ** ALPHA for n in names}

    state_path = os.path.join(args.out, "state.json")
    if os.path.exists(state_path):
        with open(state_path) as f:
            state = json.load(f)
    else:
        state = {"iteration": 0, "theta": {n: float(options[n]["default"]) for n in names}}
    theta = state["theta"]
    rng = random.Random(args.seed * 1000003 + state["iteration"])
    history = os.path.join(args.out, "history.csv")
    new_file = not os.path.exists(history)
    with open(history, "a", newline="") as hf:
        writer = csv.writer(hf)
        if new_file:
            writer.writerow(["iteration", "wins", "losses", "draws"] + names)
        while state["iteration"] < args.iterations:
            it = state["iteration"]
            k = it * args.pairs
            signs = {n: rng.choice((-1, 1)) for n in names}
            ck = {n: c0[n] / (k + 1) ** GAMMA for n in names}
            ak = {n: a0[n] / (big_a + k + 1) ** ALPHA for n in names}

            def clamp(n, v):
                return max(options[n]["min"], min(options[n]["max"], int(round(v))))
            plus = {n: clamp(n, theta[n] + ck[n] * signs[n]) for n in names}
            minus = {n: clamp(n, theta[n] - ck[n] * signs[n]) for n in names}
            wins, losses, draws = play(args, plus, minus, args.seed * 100000 + it)
            for n in names:
                theta[n] += ak[n] * (wins - losses) * signs[n] / ck[n]
                theta[n] = max(options[n]["min"], min(options[n]["max"], theta[n]))
            state["iteration"] = it + 1
            with open(state_path + ".tmp", "w") as f:
                json.dump(state, f, indent=1)
            os.replace(state_path + ".tmp", state_path)
            writer.writerow([it + 1, wins, losses, draws] + [f"{theta[n]:.2f}" for n in names])
            hf.flush()
            print(f"iteration {it + 1}/{args.iterations}: +{wins} -{losses} ={draws}  " +
                  " ".join(f"{n}={theta[n]:.1f}" for n in names), flush=True)
    for n in names:
        print(f"setoption name {n} value {int(round(theta[n]))}  (default {options[n]['default']})")


if __name__ == "__main__":
    main()
