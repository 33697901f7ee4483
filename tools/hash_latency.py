#!/usr/bin/env python3
"""Hash-size latencies of an engine program: how long `isready` waits after a new Hash size and
after `ucinewgame` (the first one on the new table, and later ones), and how far `go movetime` runs
over its time at that size, in the middle game and (with --syzygy) in a position inside the
tablebases.

Usage: tools/hash_latency.py [--engine PATH] [--hash MB[,MB...]] [--movetime MS] [--runs N]
                             [--wait S] [--resize-only] [--syzygy DIR]
(defaults: build/release/quarn_popcnt, 8192, 100, 5, no wait, the searches too, no tables). Times
are wall-clock, measured from the moment the command is written to the moment the answer is read.
Next to the resize times stands the processor time the engine spent on them (all its threads, read
from /proc; left out where that is missing): it separates the cost of getting the pages from time
spent waiting for a processor. Several sizes are measured one after the other, each with its own
runs.

--wait S sleeps S seconds before each run's Hash command. On a virtual machine whose host takes back
the memory its guest frees (free page reporting, ballooning), the next process gets pages that the
host must supply again, which costs far more than pages the guest still holds: a run after a pause
is "cold", a run straight after another is "warm". On such a machine the 8 GiB freed by one run go
cold within about 20-30 s, so `--runs 3 --wait 40 --resize-only` gives cold figures and `--runs 5`
without a wait mostly warm ones. Run one such process at a time: at 8192 MiB the engine holds 8 GiB.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

POSITIONS = [
    ("middlegame", "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7"),
    ("startpos", None),
]
TABLE_POSITION = ("in tables", "8/k1K5/8/3b4/8/6B1/8/8 b - - 0 72")


class Engine:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def until(self, prefix):
        while True:
            line = self.process.stdout.readline()
            if not line:
                sys.exit("the engine ended while we waited for " + prefix)
            if line.startswith(prefix):
                return line.rstrip("\n")

    def timed(self, lines, prefix):
        """Milliseconds from writing the lines to reading a line that starts with prefix."""
        start = time.monotonic()
        for line in lines:
            self.send(line)
        self.until(prefix)
        return (time.monotonic() - start) * 1000.0

    def cpu_ms(self):
        """Processor time of the engine so far (user and system, all its threads), or None."""
        try:
            with open("/proc/%d/stat" % self.process.pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")
        except (OSError, ValueError, IndexError):
            return None

    def quit(self):
        self.send("quit")
        self.process.wait(30)


def summary(values):
    return "min %7.1f  median %7.1f  max %7.1f ms  (%s)" % (
        min(values), statistics.median(values), max(values), " ".join("%.0f" % v for v in values))


def measure(args, hash_mb):
    # A new Hash size: a fresh engine each run, so that every run allocates; then the first
    # ucinewgame on the new table, before any search has used it.
    resize = []
    resize_cpu = []
    first_newgame = []
    for _ in range(args.runs):
        engine = Engine(args.engine)
        engine.timed(["uci"], "uciok")
        if args.wait > 0:
            time.sleep(args.wait)
        before = engine.cpu_ms()
        resize.append(engine.timed(["setoption name Hash value %d" % hash_mb, "isready"], "readyok"))
        after = engine.cpu_ms()
        if before is not None and after is not None:
            resize_cpu.append(after - before)
        first_newgame.append(engine.timed(["ucinewgame", "isready"], "readyok"))
        engine.quit()

    wait = ", %g s wait before each" % args.wait if args.wait > 0 else ""
    print("engine %s, Hash %d MiB, %d runs%s" % (args.engine, hash_mb, args.runs, wait))
    print("isready after setoption Hash:       " + summary(resize))
    if len(resize_cpu) == len(resize):
        print("  processor time of that resize:    " + summary(resize_cpu))
    print("isready after the first ucinewgame: " + summary(first_newgame))
    if args.resize_only:
        return

    engine = Engine(args.engine)
    engine.timed(["uci"], "uciok")
    engine.timed(["setoption name Hash value %d" % hash_mb, "isready"], "readyok")
    positions = list(POSITIONS)
    if args.syzygy:
        engine.send("setoption name SyzygyPath value " + args.syzygy)
        engine.until("info string")
        positions.append(TABLE_POSITION)

    # The first searches after the resize, before any ucinewgame: fresh memory shows here.
    first = {}
    for name, fen in positions:
        engine.send("position startpos" if fen is None else "position fen " + fen)
        first[name] = engine.timed(["go movetime %d" % args.movetime], "bestmove") - args.movetime

    newgame = []
    overrun = {name: [] for name, _ in positions}
    for _ in range(args.runs):
        newgame.append(engine.timed(["ucinewgame", "isready"], "readyok"))
        for name, fen in positions:
            engine.send("position startpos" if fen is None else "position fen " + fen)
            engine.timed(["isready"], "readyok")
            overrun[name].append(engine.timed(["go movetime %d" % args.movetime], "bestmove") - args.movetime)
    engine.quit()

    print("isready after later ucinewgames:    " + summary(newgame))
    for name, _ in positions:
        print("go movetime %d overrun, %-10s first %7.1f ms; after ucinewgame %s" %
              (args.movetime, name + ":", first[name], summary(overrun[name])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default="build/release/quarn_popcnt")
    parser.add_argument("--hash", default="8192", help="a size in MiB, or several separated by commas")
    parser.add_argument("--movetime", type=int, default=100)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--wait", type=float, default=0.0, help="seconds to sleep before each Hash command")
    parser.add_argument("--resize-only", action="store_true", help="only the Hash and first ucinewgame runs")
    parser.add_argument("--syzygy", default="")
    args = parser.parse_args()
    try:
        sizes = [int(size) for size in args.hash.split(",")]
    except ValueError:
        sys.exit("--hash takes sizes in MiB separated by commas, not " + args.hash)
    for hash_mb in sizes:
        measure(args, hash_mb)


if __name__ == "__main__":
    main()
