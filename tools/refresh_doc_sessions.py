#!/usr/bin/python3
"""Writes the engine's answers back into the example sessions of the README and docs/.

Runs the session tests (the DocSessions tests of build/release/tests/quarn_tests), reads the
differences they report and puts the engine's lines where the example's stood. A new net or a
search change moves scores, lines and node counts; this saves copying them by hand.

An example with "< ..." (any lines) keeps it: the lines before it take the engine's first answers,
the lines after it the engine's last. An example line with "..." among its words is kept when
the engine's line still fits it and otherwise listed for a hand edit, as is an example with
more than one "< ..." line. The real tables' path goes back to /path/to/syzygy. The tests run
again at the end and what still differs is printed.

usage: tools/refresh_doc_sessions.py [--tests build/release/tests/quarn_tests] [--dry-run]
Run from the repository root after building the program the docs describe.
"""
import argparse
import os
import re
import subprocess
import sys

FILTER = "DocSessions.*AsShown"
PLACEHOLDER = "/path/to/syzygy"
HEAD = re.compile(r"^(\S+\.md):(\d+): the answers from line (\d+) differ\.$")


def run_tests(tests):
    result = subprocess.run([tests, "--gtest_filter=" + FILTER], capture_output=True, text=True)
    return result.returncode, result.stdout


def differences(output):
    """(file, first answer line, example lines, engine lines) of every difference reported."""
    found = []
    lines = output.splitlines()
    i = 0
    while i < len(lines):
        head = HEAD.match(lines[i])
        i += 1
        if not head or i >= len(lines) or lines[i] != "The example:":
            continue
        i += 1
        example, engine = [], []
        while i < len(lines) and lines[i].startswith("  < "):
            example.append(lines[i][4:])
            i += 1
        if i >= len(lines) or lines[i] != "The engine:":
            continue
        i += 1
        while i < len(lines) and lines[i].startswith("  < "):
            engine.append(lines[i][4:])
            i += 1
        found.append((head.group(1), int(head.group(3)), example, engine))
    return found


def fits(example, answer):
    """True when an example line with "..." words can stand for the answer: the words before the
    first "..." begin it and those after the last end it."""
    words, said = example.split(), answer.split()
    first = words.index("...")
    last = len(words) - 1 - words[::-1].index("...")
    before, after = words[:first], words[last + 1:]
    return said[:len(before)] == before and (not after or said[-len(after):] == after) and \
        len(said) >= len(before) + len(after)


def new_answers(example, engine):
    """The lines to write in place of the example's, or None and the reason to edit it by hand."""
    wildcards = [k for k, line in enumerate(example) if line == "..."]
    if len(wildcards) > 1:
        return None, "more than one '< ...' line"
    if wildcards:
        before, after = example[:wildcards[0]], example[wildcards[0] + 1:]
        if len(engine) < len(before) + len(after):
            return None, "fewer answers than the example's fixed lines"
        olds = before + after
        news = engine[:len(before)] + engine[len(engine) - len(after):]
    else:
        olds, news = example, engine
    kept = []
    for old, new in zip(olds, news):
        if "..." in old.split():
            if not fits(old, new):
                return None, "a line with '...' no longer fits: " + old
            kept.append(old)  # an abbreviated line that still fits stays as it was written
        else:
            kept.append(new)
    if wildcards:
        return kept[:len(before)] + ["..."] + kept[len(before):], None
    return kept + news[len(olds):], None


def with_placeholder(line, tables):
    """The line with every spelling of the tables' folder written as the docs' placeholder."""
    for path in tables:
        line = line.replace(path, PLACEHOLDER)
    return line


def answer_rows(text_lines, first):
    """Indexes (0-based) of the answer lines of a reply that starts at line first (1-based)."""
    rows = []
    k = first - 1
    while k < len(text_lines):
        stripped = text_lines[k].strip()
        if stripped.startswith("< ") or stripped == "<":
            rows.append(k)
        elif stripped != "":
            break
        k += 1
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tests", default="build/release/tests/quarn_tests")
    parser.add_argument("--dry-run", action="store_true", help="print the changes, write nothing")
    args = parser.parse_args()
    if not os.access(args.tests, os.X_OK):
        sys.exit(f"no test program at {args.tests} (build it first)")
    # The tests name the tables by the source folder's ../shared/syzygy; the real path is the same place.
    tables = [os.path.join(os.getcwd(), "../shared/syzygy"), os.path.realpath("../shared/syzygy")]

    status, output = run_tests(args.tests)
    found = differences(output)
    if status != 0 and not found:
        sys.exit("the session tests failed without answers to refresh:\n" + output)
    by_file = {}
    for file, first, example, engine in found:
        by_file.setdefault(file, []).append((first, example, [with_placeholder(l, tables) for l in engine]))

    by_hand = []
    for file, replies in by_file.items():
        text_lines = open(file).read().split("\n")
        # From the bottom up, so that a reply that changes its length leaves the lines above in place.
        for first, example, engine in sorted(replies, reverse=True):
            fresh, reason = new_answers(example, engine)
            rows = answer_rows(text_lines, first)
            if fresh is not None and not rows:
                fresh, reason = None, "the example shows no answers here"
            if fresh is not None and len(rows) != len(example):
                fresh, reason = None, "the file's reply is not the one the test read (edited since?)"
            if fresh is None:
                by_hand.append(f"{file}:{first}: {reason}")
                continue
            indent = re.match(r"\s*", text_lines[rows[0]]).group(0)
            written = [indent + ("< " + line if line else "<") for line in fresh]
            print(f"{file}:{first}: {len(rows)} lines -> {len(written)}")
            if len(rows) == len(written):
                for row, line in zip(rows, written):
                    text_lines[row] = line
            else:
                text_lines[rows[0]:rows[-1] + 1] = written
        if not args.dry_run:
            with open(file, "w") as out:
                out.write("\n".join(text_lines))

    for line in by_hand:
        print("by hand:", line)
    if args.dry_run or not found:
        print("nothing to refresh" if not found else "dry run: nothing written")
        return 0 if status == 0 else 1
    status, output = run_tests(args.tests)
    left = differences(output)
    for file, first, _, _ in left:
        print(f"still differs: {file}:{first}")
    if status != 0 and not left:
        print(output)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
