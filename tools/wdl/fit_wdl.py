#!/usr/bin/python3
"""Fits the win/draw/loss model of src/search/wdl.cpp to self-play games (tools/wdl/wdl_data.sh).

The model: a side with score s (centipawns) wins with chance 1 / (1 + exp((centre - s) / width))
and loses with the same formula at -s; the rest is the draw share. Centre and width are cubic in
t = material / scale, the material (pawns 1, minors 3, rooks 5, queens 9, both sides) held to the
range the engine holds it to. The range and scale are read from wdl.cpp, so that both sides agree.

Maximum likelihood on the training files, the log-loss (mean -ln p of the game's result) on the
held-out file; prints the constants to put into wdl.cpp. Needs numpy (Debian: python3-numpy).

usage: tools/wdl/fit_wdl.py [--data DIR] [--source src/search/wdl.cpp] [--steps N]
"""
import argparse
import glob
import os
import re
import sys

import numpy as np

MATE_BOUND = 9500  # mate scores are reported as won or lost, not by the model
PIECE_VALUE = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9}


def read_constants(source):
    text = open(source).read()

    def number(name):
        return float(re.search(name + r"\s*=\s*([0-9.]+)", text).group(1))

    def array(name):
        body = re.search(name + r"\[4\]\s*=\s*\{([^}]*)\}", text).group(1)
        return np.array([float(v) for v in body.split(",")])

    return {
        "min": number("WDL_MIN_MATERIAL"),
        "max": number("WDL_MAX_MATERIAL"),
        "scale": number("WDL_MATERIAL_SCALE"),
        "centre": array("WDL_CENTRE"),
        "width": array("WDL_WIDTH"),
    }


def read_games(paths):
    """Score (White's view), material and result (1 White won, 0 drawn, -1 lost) of every line."""
    scores, materials, results = [], [], []
    for path in paths:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) < 8:
                    continue
                score = int(parts[7])
                if abs(score) >= MATE_BOUND:
                    continue
                board = parts[0]
                materials.append(sum(PIECE_VALUE.get(c.lower(), 0) for c in board))
                scores.append(score)
                results.append({"[1.0]": 1, "[0.5]": 0, "[0.0]": -1}[parts[6]])
    return np.array(scores, float), np.array(materials, float), np.array(results)


def powers(material, k):
    t = np.clip(material, k["min"], k["max"]) / k["scale"]
    return np.stack([np.ones_like(t), t, t * t, t * t * t])


def sigmoid(x):
    return 0.5 * (1 + np.tanh(0.5 * x))


def log_loss(params, score, T, result):
    centre, width = params[:4] @ T, np.maximum(params[4:] @ T, 1.0)
    win = sigmoid((score - centre) / width)
    loss = sigmoid((-score - centre) / width)
    p = np.where(result > 0, win, np.where(result < 0, loss, 1 - win - loss))
    return -np.mean(np.log(np.maximum(p, 1e-12)))


def gradient(params, score, T, result):
    centre, width = params[:4] @ T, np.maximum(params[4:] @ T, 1.0)
    u, v = (score - centre) / width, (-score - centre) / width
    su, sv = sigmoid(u), sigmoid(v)
    draw = np.maximum(1 - su - sv, 1e-12)
    # d(ln p)/du and d(ln p)/dv for each result.
    du = np.where(result > 0, 1 - su, np.where(result < 0, 0, -su * (1 - su) / draw))
    dv = np.where(result < 0, 1 - sv, np.where(result > 0, 0, -sv * (1 - sv) / draw))
    d_centre = (du + dv) * (-1 / width)
    d_width = (du * u + dv * v) * (-1 / width)
    n = len(score)
    return -np.concatenate([T @ d_centre, T @ d_width]) / n


def fit(score, T, result, start, steps):
    """Adam on the mean negative log-likelihood."""
    params = start.copy()
    m = np.zeros_like(params)
    s = np.zeros_like(params)
    rate, b1, b2 = 0.5, 0.9, 0.999
    for step in range(1, steps + 1):
        g = gradient(params, score, T, result)
        m = b1 * m + (1 - b1) * g
        s = b2 * s + (1 - b2) * g * g
        params -= rate * (m / (1 - b1**step)) / (np.sqrt(s / (1 - b2**step)) + 1e-9)
    return params


def baseline(result):
    """Log-loss of predicting the overall result frequencies, whatever the score."""
    freq = np.array([np.mean(result == r) for r in (1, 0, -1)])
    p = np.where(result > 0, freq[0], np.where(result < 0, freq[2], freq[1]))
    return -np.mean(np.log(p))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default="wdl-data")
    parser.add_argument("--source", default=os.path.join(here, "..", "..", "src", "search", "wdl.cpp"))
    parser.add_argument("--steps", type=int, default=4000)
    args = parser.parse_args()

    k = read_constants(args.source)
    train_paths = sorted(glob.glob(os.path.join(args.data, "train-*.txt")))
    held_out_path = os.path.join(args.data, "held-out.txt")
    if not train_paths or not os.path.exists(held_out_path):
        sys.exit(f"no train-*.txt and held-out.txt in {args.data}: run tools/wdl/wdl_data.sh first")
    score, material, result = read_games(train_paths)
    h_score, h_material, h_result = read_games([held_out_path])
    T, hT = powers(material, k), powers(h_material, k)

    current = np.concatenate([k["centre"], k["width"]])
    start = np.array([150.0, 0, 0, 0, 100.0, 0, 0, 0])
    params = fit(score, T, result, start, args.steps)

    def share(r):
        return f"{np.mean(r == 1):.3f} / {np.mean(r == 0):.3f} / {np.mean(r == -1):.3f}"

    print(f"training positions {len(score)} (White wins / draws / losses {share(result)})")
    print(f"held-out positions {len(h_score)} (White wins / draws / losses {share(h_result)})")
    print(f"log-loss            training  held-out")
    print(f"  result shares     {baseline(result):.4f}    {baseline(h_result):.4f}")
    print(f"  constants in use  {log_loss(current, score, T, result):.4f}    {log_loss(current, h_score, hT, h_result):.4f}")
    print(f"  fitted            {log_loss(params, score, T, result):.4f}    {log_loss(params, h_score, hT, h_result):.4f}")
    print()
    for m in (10, 20, 30, 40, 50, 60, 70, 78):
        t = powers(np.array([float(m)]), k)[:, 0]
        print(f"  material {m:2d}: centre {params[:4] @ t:6.1f}  width {params[4:] @ t:6.1f}")
    print()
    print("constants for src/search/wdl.cpp:")
    print("constexpr double WDL_CENTRE[4] = {" + ", ".join(f"{v:.2f}" for v in params[:4]) + "};")
    print("constexpr double WDL_WIDTH[4] = {" + ", ".join(f"{v:.2f}" for v in params[4:]) + "};")


if __name__ == "__main__":
    main()
