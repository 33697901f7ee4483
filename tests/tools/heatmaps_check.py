#!/usr/bin/env python3
"""Checks of tools/tuning/heatmaps.py; tests/tools/heatmaps_test.cpp runs it.

The before and after pictures must show each vector's own values in the right squares and points,
on one scale; bad input must stop the script before it writes a picture; the axes' ticks must be
round and their labels distinct. The pictures drawn plain are decoded and their pixels read; the
ones drawn with matplotlib, when this python3 can import it, are only checked to be drawn.
Exits 1 at the first check that fails.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "tuning", "heatmaps.py")
VECTOR = os.path.join(ROOT, "src", "eval", "param_vector.cpp")
sys.path.insert(0, os.path.dirname(SCRIPT))
import heatmaps  # noqa: E402
import param_layout as layout  # noqa: E402

checks = 0
tmp = None  # the pictures, removed when every check holds


def check(condition, what):
    global checks
    if not condition:
        print("FAILED: " + what + ("\n(the pictures are in %s)" % tmp if tmp else ""))
        sys.exit(1)
    checks += 1


def run(*args):
    result = subprocess.run([sys.executable, SCRIPT] + list(args), capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def png_size(path):
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "%s is a PNG" % path)
    return struct.unpack(">II", data[16:24])


def read_plain_png(path):
    """The rows of (r, g, b) of a PNG as heatmaps.py writes it: 8-bit RGB, every row unfiltered."""
    data = open(path, "rb").read()
    width, height = png_size(path)
    check(data[24:29] == bytes([8, 2, 0, 0, 0]), "%s: 8-bit RGB" % path)
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    check(len(raw) == height * (1 + 3 * width), "%s: %dx%d pixels" % (path, width, height))
    lines = [raw[y * (1 + 3 * width):(y + 1) * (1 + 3 * width)] for y in range(height)]
    check(all(line[0] == 0 for line in lines), "%s: rows unfiltered" % path)
    return [[tuple(line[1 + 3 * x:4 + 3 * x]) for x in range(width)] for line in lines]


def write_vector(path, v):
    with open(path, "w") as f:
        f.write("const int16_t ParamVector[PARAM_VECTOR_SIZE] = {\n    %s,\n};\n" % ", ".join(map(str, v)))


def check_ticks():
    for low, high, most in ((0.072465, 0.0793, 7), (-163.5, 27.2, 7), (1, 300, 8), (0, 1, 7), (-0.5, 0.5, 7),
                            (1e-5, 3.2e-5, 7), (-130.6, 21.1, 7)):
        ticks, step = heatmaps.nice_ticks(low, high, most)
        labels = [heatmaps.tick_label(t, step) for t in ticks]
        what = "ticks of %g..%g: %s" % (low, high, labels)
        check(3 <= len(ticks) <= most + 1, what + ": 3 to %d of them" % (most + 1))
        check(all(low - 1e-12 <= t <= high + 1e-12 for t in ticks), what + ": inside the range")
        check(len(set(labels)) == len(labels), what + ": distinct labels")
        check(all(abs(float(label) - t) < 1e-6 * step for label, t in zip(labels, ticks)), what + ": labels exact")
        check(all(abs(b - a - step) < 1e-9 * step for a, b in zip(ticks, ticks[1:])), what + ": even steps")


def main():
    global tmp
    check_ticks()
    tmp = tempfile.mkdtemp(prefix="heatmaps-check-")

    # The after vector: the built-in one with the knight's middle-game squares and mobility set to
    # known values. The before vector: the same, but its a1 (and so h1) far below every other
    # value, and the middle-game mobility for 3 safe squares far above.
    knight_psq = layout.block("KNIGHT_PSQ_MG", "PSQ_SYMMETRIC").offset
    knight_mobility = layout.block("KNIGHT_MOBILITY", "SPLIT_PAIRS").offset
    after = heatmaps.read_vector(VECTOR)
    after[knight_psq:knight_psq + 32] = [7 * j - 110 for j in range(32)]
    after[knight_mobility:knight_mobility + 18] = [10 * n - 40 for n in range(9)] + [15 * n - 120 for n in range(9)]
    low_a1, high_mobility = -400, 300
    before = list(after)
    before[knight_psq] = low_a1
    before[knight_mobility + 3] = high_mobility
    after_path, before_path = os.path.join(tmp, "after.cpp"), os.path.join(tmp, "before.cpp")
    write_vector(after_path, after)
    write_vector(before_path, before)
    short_path = os.path.join(tmp, "short.cpp")  # as from a commit with another layout
    write_vector(short_path, before[:-1])
    curve_path = os.path.join(tmp, "curve.csv")
    curve = [(1, 0.30, 0.50), (2, 0.20, 0.45), (3, 0.15, 0.44), (4, 0.12, 0.46)]
    with open(curve_path, "w") as f:
        f.write("epoch,training_error,held_out_error\n" + "".join("%d,%f,%f\n" % row for row in curve))

    # Bad input writes nothing.
    for bad, what in ((["--before", VECTOR + ".missing"], "a missing --before file"),
                      (["--before", short_path], "a --before vector one value short"),
                      (["--curve", before_path], "a --curve file without the epoch header")):
        out = os.path.join(tmp, "bad")
        status, text = run("--draw", "plain", "--only", "words", "--vector", after_path, "--out", out, *bad)
        check(status != 0, "%s is refused: %s" % (what, text))
        check(not os.path.exists(out), "%s: no pictures written" % what)

    out = os.path.join(tmp, "plain")
    status, text = run("--draw", "plain", "--only", "words", "--vector", after_path, "--before", before_path,
                       "--curve", curve_path, "--out", out)
    check(status == 0, "heatmaps.py --draw plain ran: " + text)
    names = (["psq_%s_%s.png" % (p, h) for p in heatmaps.PSQ_PIECES for h in heatmaps.PHASES] +
             ["mobility_%s.png" % p for p in heatmaps.MOBILITY_PIECES] + ["error_per_epoch.png"])
    check(sorted(os.listdir(out)) == sorted(names), "the pictures drawn: %s" % sorted(os.listdir(out)))
    line = [l for l in text.splitlines() if "psq_knight_mg.png" in l]
    check(len(line) == 1 and "scale +-400" in line[0] and ", a1)" in line[0],
          "the knight's line gives the shared scale and the change at a1: %s" % line)

    # The knight's board: before on the left, after on the right, both on the scale of -400.
    picture = heatmaps.psq_picture(after, before, "knight", "mg")
    check([name for name, _ in picture.panels] == ["before", "after"], "panels named before and after")
    check(picture.scale == 400, "the shared scale is the larger of both boards: %d" % picture.scale)
    width, height, boards, key = heatmaps.plain_board_geometry(picture)
    pixels = read_plain_png(os.path.join(out, "psq_knight_mg.png"))
    check((len(pixels[0]), len(pixels)) == (width, height), "the knight's picture has its laid-out size")
    cells = heatmaps.psq_cells(after, "KNIGHT_PSQ_MG")

    def square(panel, name):  # a pixel inside the square, clear of the value written in it
        f, r = "abcdefgh".index(name[0]), int(name[1]) - 1
        bx, by = boards[panel]
        return pixels[by + (7 - r) * heatmaps.PLAIN_CELL + 3][bx + f * heatmaps.PLAIN_CELL + 3]

    for name in ("a1", "h1"):
        check(square(0, name) == (0, 0, 255), "before %s is the deepest blue: %s" % (name, square(0, name)))
        value = cells[int(name[1]) * 8 - 8 + "abcdefgh".index(name[0])]
        check(square(1, name) == heatmaps.colour(value, 400), "after %s shows %d on +-400" % (name, value))
    for name in ("d8", "b4", "e1"):
        value = cells[(int(name[1]) - 1) * 8 + "abcdefgh".index(name[0])]
        for panel in (0, 1):
            check(square(panel, name) == heatmaps.colour(value, 400),
                  "%s %s shows %d on the shared scale" % (("before", "after")[panel], name, value))
    kx, ky, kw, kh = key
    check(pixels[ky][kx + kw // 2] == (255, 0, 0) and pixels[ky + kh - 1][kx + kw // 2] == (0, 0, 255),
          "the colour key runs from red at the top to blue at the bottom")
    title = pixels[heatmaps.MARGIN:heatmaps.MARGIN + heatmaps.TEXT_H]
    check(sum(p == (0, 0, 0) for row in title for p in row) > 200, "the title is written")

    # The pawn's ranks 1 and 8 are grey.
    pawn = heatmaps.psq_picture(after, before, "pawn", "eg")
    _, _, pawn_boards, _ = heatmaps.plain_board_geometry(pawn)
    pawn_pixels = read_plain_png(os.path.join(out, "psq_pawn_eg.png"))
    for bx, by in pawn_boards:
        for r in (0, 7):
            check(pawn_pixels[by + (7 - r) * heatmaps.PLAIN_CELL + 3][bx + 3] == heatmaps.GREY,
                  "pawn rank %d is grey" % (r + 1))

    # The knight's mobility: the before panel's middle-game point for 3 squares sits where 300 is
    # on the shared value axis, the other points where their own values are.
    mobility = heatmaps.mobility_picture(after, before, "knight")
    _, _, boxes, _ = heatmaps.plain_plot_geometry(mobility)
    mobility_pixels = read_plain_png(os.path.join(out, "mobility_knight.png"))
    (xlo, xhi), (ylo, yhi) = mobility.xlim, mobility.ylim
    check(ylo < 0 < high_mobility < yhi, "the value axis spans both panels")
    mg = after[knight_mobility:knight_mobility + 9]
    for panel, count, value in ((0, 3, high_mobility), (1, 3, mg[3]), (0, 8, mg[8]), (1, 8, mg[8])):
        bx, by, pw, ph = boxes[panel]
        x = bx + round((count - xlo) / (xhi - xlo) * (pw - 1))
        y = by + round((yhi - value) / (yhi - ylo) * (ph - 1))
        check(mobility_pixels[y][x] == heatmaps.MG_RGB,
              "%s: the middle-game point for %d squares at %d" % (("before", "after")[panel], count, value))

    # The error curve: each series' points where the axes put them.
    plot = heatmaps.curve_picture(curve)
    _, _, (box,), _ = heatmaps.plain_plot_geometry(plot)
    curve_pixels = read_plain_png(os.path.join(out, "error_per_epoch.png"))
    (xlo, xhi), (ylo, yhi) = plot.xlim, plot.ylim
    bx, by, pw, ph = box
    for epoch, training, held_out in curve:
        for value, rgb in ((training, heatmaps.TRAIN_RGB), (held_out, heatmaps.HELD_OUT_RGB)):
            x = bx + round((epoch - xlo) / (xhi - xlo) * (pw - 1))
            y = by + round((yhi - value) / (yhi - ylo) * (ph - 1))
            check(curve_pixels[y][x] == rgb, "epoch %d: the point for %.2f" % (epoch, value))

    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("matplotlib not importable by %s: its drawing is not checked" % sys.executable)
    else:
        out = os.path.join(tmp, "matplotlib")
        status, text = run("--draw", "matplotlib", "--only", "words", "--vector", after_path, "--before", before_path,
                           "--curve", curve_path, "--out", out)
        check(status == 0 and "drawing with matplotlib" in text, "heatmaps.py --draw matplotlib ran: " + text)
        check(sorted(os.listdir(out)) == sorted(names), "matplotlib drew every picture")
        for name in names:
            width, height = png_size(os.path.join(out, name))
            check(width >= 400 and height >= 300, "%s drawn with matplotlib is %dx%d" % (name, width, height))
    shutil.rmtree(tmp)
    print("heatmaps_check: all %d checks hold" % checks)


if __name__ == "__main__":
    main()
