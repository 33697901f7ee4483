#!/usr/bin/env python3
"""Nodes each engine searches to complete given depths, one fresh process per position and depth.

For every position and depth the engine is started anew, sent `position fen F` and `go depth D`,
and the node count of the last info line before `bestmove` is taken. Prints a table per depth
with the geometric mean over the positions for each engine.

Usage:
  tools/nodes_to_depth.py [--depths 12,14,16] [--positions FILE] [--option NAME=VALUE ...]
                          ENGINE [ENGINE ...]
ENGINE is a program path, optionally followed by options for it only after a colon:
  build/release/quarn_popcnt  /usr/games/ethereal-chess:Hash=64
The positions default to the bench positions listed in tools/bench_positions.txt (one FEN a line,
'#' starts a comment).
"""

import argparse
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_positions(path):
    fens = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                fens.append(line)
    return fens


def nodes_to_depth(program, options, fen, depth, timeout):
    commands = ["uci"]
    for name, value in options:
        commands.append(f"setoption name {name} value {value}")
    commands += ["isready", "ucinewgame", f"position fen {fen}", f"go depth {depth}"]
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    proc.stdin.write("\n".join(commands) + "\n")
    proc.stdin.flush()
    nodes = None
    try:
        for line in proc.stdout:
            words = line.split()
            if words and words[0] == "info" and "nodes" in words:
                nodes = int(words[words.index("nodes") + 1])
            if words and words[0] == "bestmove":
                break
    finally:
        try:
            proc.stdin.write("quit\n")
            proc.stdin.flush()
        except BrokenPipeError:
            pass
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
    if nodes is None:
        raise RuntimeError(f"{program} printed no node count for depth {depth} of {fen}")
    return nodes


def parse_engine(text, common):
    program, _, rest = text.partition(":")
    options = list(common)
    if rest:
        for item in rest.split(","):
            name, _, value = item.partition("=")
            options.append((name, value))
    return program, options


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engines", nargs="+")
    parser.add_argument("--depths", default="12,14,16")
    parser.add_argument("--positions", default=os.path.join(HERE, "bench_positions.txt"))
    parser.add_argument("--option", action="append", default=[], help="NAME=VALUE for every engine")
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()

    common = [tuple(o.split("=", 1)) for o in args.option]
    engines = [parse_engine(e, common) for e in args.engines]
    depths = [int(d) for d in args.depths.split(",")]
    fens = read_positions(args.positions)

    for depth in depths:
        print(f"depth {depth}")
        means = []
        for program, options in engines:
            counts = []
            for fen in fens:
                n = nodes_to_depth(program, options, fen, depth, args.timeout)
                counts.append(max(n, 1))
                print(f"  {os.path.basename(program):24s} {n:12d}  {fen}", flush=True)
            mean = math.exp(sum(math.log(c) for c in counts) / len(counts))
            means.append((program, mean))
        for program, mean in means:
            print(f"depth {depth} geometric mean {mean:14.0f}  {program}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
