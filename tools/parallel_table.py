#!/usr/bin/env python3
"""Parallel scaling table: time-to-depth speed-up, nps ratio, tree size and CPU use by thread count.

Every run is a fresh engine process: `uci`, the options, `isready`, `ucinewgame`, `position fen F`,
`go depth D`. The time and node count of the last info line before `bestmove` are the search's;
the CPU time the whole process spent during the search (all its threads, read from /proc between
readyok and bestmove) gives the CPU use. Runs go round by round, every round visiting each
position with each design and thread count, the thread order reversed every other round, so that
a slow spell of a shared machine falls on all settings alike.

Columns, per design and thread count n, as geometric means over the positions of the per-position
ratios (each position's figures are its mean over the rounds):
  speed-up     T1 / Tn, the time to depth D against one thread of the same design
  nps ratio    nps(n) / nps(1)
  tree         nodes(n) / nodes(1)
  CPU use      CPU seconds / (wall seconds x n), arithmetic mean over the runs
  nps/CPU      nodes per CPU second against one thread: the per-core speed of the busy threads

A design is a name, optionally its own depth after '/' (default --depth), another program after
'@', and UCI options after ':', so that two builds or another engine run in the same rounds. Pin the whole script to the cores the engines may
use, e.g.
  taskset -c 3-6 tools/parallel_table.py --threads 1,2,4 --depth 17 --rounds 2 \\
      --design new --design "before@/tmp/old/quarn_popcnt" --design "bighash:Hash=256" \\
      build/release/quarn_popcnt

Usage: tools/parallel_table.py [--threads 1,2,4] [--depth 17] [--rounds 2] [--positions FILE]
                               [--count 12] [--hash 64] [--design NAME[/DEPTH][@ENGINE][:OPTION=VALUE,...]] ...
                               [--csv FILE] ENGINE
"""

import argparse
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def read_positions(path, count):
    fens = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                fens.append(line)
    return fens[:count]


def cpu_seconds(pid):
    """User plus system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the record (utime, stime) are 12 and 13 after the command name.
    return (int(fields[11]) + int(fields[12])) / TICKS


def read_until(proc, word):
    for line in proc.stdout:
        if line.startswith(word):
            return line
    raise RuntimeError(f"the engine ended before '{word}'")


def one_search(engine, options, threads, hash_mb, fen, depth):
    """Returns (milliseconds, nodes, cpu seconds) of one search in a fresh process."""
    proc = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    try:
        commands = ["uci", f"setoption name Hash value {hash_mb}", f"setoption name Threads value {threads}"]
        commands += [f"setoption name {name} value {value}" for name, value in options]
        commands += ["isready"]
        proc.stdin.write("\n".join(commands) + "\n")
        proc.stdin.flush()
        read_until(proc, "readyok")
        proc.stdin.write(f"ucinewgame\nposition fen {fen}\nisready\n")
        proc.stdin.flush()
        read_until(proc, "readyok")
        cpu_before = cpu_seconds(proc.pid)
        wall_before = time.monotonic()
        proc.stdin.write(f"go depth {depth}\n")
        proc.stdin.flush()
        ms = nodes = None
        for line in proc.stdout:
            words = line.split()
            if words and words[0] == "info" and "nodes" in words and "time" in words:
                ms = int(words[words.index("time") + 1])
                nodes = int(words[words.index("nodes") + 1])
            if words and words[0] == "bestmove":
                break
        cpu = cpu_seconds(proc.pid) - cpu_before
        wall = time.monotonic() - wall_before
        proc.stdin.write("quit\n")
        proc.stdin.flush()
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
    if ms is None:
        raise RuntimeError(f"no node count for depth {depth} of {fen}")
    return max(ms, 1), nodes, cpu, wall


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def parse_design(text, default_engine, default_depth):
    """NAME[/DEPTH][@ENGINE][:OPTION=VALUE,...] -> (name, engine, options, depth)."""
    head, _, rest = text.partition(":")
    name, _, engine = head.partition("@")
    name, _, depth = name.partition("/")
    options = []
    if rest:
        for item in rest.split(","):
            option, _, value = item.partition("=")
            options.append((option.strip(), value.strip()))
    return name, engine or default_engine, options, int(depth) if depth else default_depth


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engine")
    parser.add_argument("--threads", default="1,2,4")
    parser.add_argument("--depth", type=int, default=17)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--positions", default=os.path.join(HERE, "bench_positions.txt"))
    parser.add_argument("--count", type=int, default=12, help="positions taken from the head of the file")
    parser.add_argument("--hash", type=int, default=64)
    parser.add_argument("--design", action="append",
                        help="NAME[/DEPTH][@ENGINE][:OPTION=VALUE,...]: a program (default ENGINE) with options; default: default")
    parser.add_argument("--csv", help="also write every run to this file")
    parser.add_argument("--from-csv", help="print the table of the runs in this file (a --csv of an earlier, "
                        "possibly stopped, run: only the positions every design and thread count reached count)")
    args = parser.parse_args()
    if args.from_csv:
        table_from_csv(args.from_csv)
        return

    threads = [int(t) for t in args.threads.split(",")]
    if 1 not in threads:
        threads = [1] + threads
    designs = [parse_design(d, args.engine, args.depth) for d in (args.design or ["default"])]
    fens = read_positions(args.positions, args.count)
    runs = {}  # (design, threads, position) -> list of (ms, nodes, cpu, wall)
    csv = open(args.csv, "w") if args.csv else None
    if csv:
        csv.write("round,design,threads,position,ms,nodes,cpu_s,wall_s\n")
    for round_index in range(args.rounds):
        order = threads if round_index % 2 == 0 else list(reversed(threads))
        for p, fen in enumerate(fens):
            for name, engine, options, depth in designs:
                for n in order:
                    ms, nodes, cpu, wall = one_search(engine, options, n, args.hash, fen, depth)
                    runs.setdefault((name, n, p), []).append((ms, nodes, cpu, wall))
                    print(f"round {round_index + 1} {name} threads {n} position {p + 1}: {ms} ms {nodes} nodes "
                          f"cpu {cpu:.2f} s", file=sys.stderr, flush=True)
                    if csv:
                        csv.write(f"{round_index + 1},{name},{n},{p + 1},{ms},{nodes},{cpu:.3f},{wall:.3f}\n")
                        csv.flush()

    print_table(runs, [(name, depth) for name, _, _, depth in designs], threads, range(len(fens)),
                f"{len(fens)} positions, {args.rounds} rounds, Hash {args.hash}")


def table_from_csv(path):
    runs = {}
    designs, threads, positions = [], set(), set()
    with open(path) as f:
        next(f)
        for line in f:
            _, name, n, p, ms, nodes, cpu, wall = line.strip().split(",")
            key = (name, int(n), int(p) - 1)
            runs.setdefault(key, []).append((int(ms), int(nodes), float(cpu), float(wall)))
            if name not in designs:
                designs.append(name)
            threads.add(int(n))
            positions.add(int(p) - 1)
    threads = sorted(threads)
    complete = [p for p in sorted(positions) if all((d, n, p) in runs for d in designs for n in threads)]
    rounds = max(len(v) for v in runs.values())
    print_table(runs, [(d, "-") for d in designs], threads, complete,
                f"{len(complete)} positions complete in {path}, up to {rounds} runs each")


def print_table(runs, designs, threads, positions, heading):
    def mean(name, n, p, field):
        values = [r[field] for r in runs[(name, n, p)]]
        return sum(values) / len(values)

    print(heading)
    print("| design | depth | threads | time-to-depth speed-up | nps ratio | tree (nodes Tn/T1) | CPU use | nps/CPU-s ratio |")
    print("|---|---|---|---|---|---|---|---|")
    for name, depth in designs:
        for n in threads:
            speedup, nps, tree, per_cpu = [], [], [], []
            cpu_use = []
            for p in positions:
                t1, tn = mean(name, 1, p, 0), mean(name, n, p, 0)
                n1, nn = mean(name, 1, p, 1), mean(name, n, p, 1)
                c1, cn = mean(name, 1, p, 2), mean(name, n, p, 2)
                speedup.append(t1 / tn)
                nps.append((nn / tn) / (n1 / t1))
                tree.append(nn / n1)
                if c1 > 0 and cn > 0:
                    per_cpu.append((nn / cn) / (n1 / c1))
                for ms, _, cpu, wall in runs[(name, n, p)]:
                    cpu_use.append(cpu / (wall * n))
            cpu_text = f"{100 * sum(cpu_use) / len(cpu_use):.0f} %"
            per_cpu_text = f"{geomean(per_cpu):.2f}" if per_cpu else "-"
            print(f"| {name} | {depth} | {n} | {geomean(speedup):.2f} | {geomean(nps):.2f} | {geomean(tree):.2f} | {cpu_text} "
                  f"| {per_cpu_text} |")


if __name__ == "__main__":
    main()
