#!/usr/bin/env bash
# Self-play data for the win/draw/loss model: quiet positions with the game's result and the score
# the search gave them. Training games and held-out games come from different seeds.
# Run from the repository root after building the release (cmake ... -B build/release).
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: tools/wdl/wdl_data.sh [--games N] [--held-out-games N] [--nodes N] [--data DIR] [--jobs N]
                            [--eval network|hand-written]
  --games N            training games (default 3000)
  --held-out-games N   held-out games, from another seed (default 600)
  --nodes N            search effort per move in nodes (default 3000)
  --data DIR           output folder (default wdl-data, git-ignored)
  --jobs N             self-play processes at once (default 1)
  --eval NAME          the evaluation of the games and scores (default network, the engine's default)
Writes DIR/train-J.txt and DIR/held-out.txt: "<fen> [result] score" lines, result and score from
White's view. The same options give the same files.
TEXT
}

games=3000 held_out=600 nodes=3000 data=wdl-data jobs=1 eval=network
while [ $# -gt 0 ]; do
  case "$1" in
    --games) games=$2; shift 2 ;;
    --held-out-games) held_out=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --eval) eval=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

selfplay=build/release/tools/selfplay
openings=../shared/tools/match/openings.epd
[ -x "$selfplay" ] || { echo "$selfplay is missing: build the release first" >&2; exit 1; }
mkdir -p "$data"

play() {  # play OUT SEED GAMES
  nice -n 19 "$selfplay" --out "$1" --seed "$2" --games "$3" --nodes "$nodes" --openings "$openings" --scores \
    --eval "$eval" 2>/dev/null
}

# Training games split over the jobs, each with its own seed; the held-out games use seed 1000.
per_job=$(( (games + jobs - 1) / jobs ))
for j in $(seq 1 "$jobs"); do
  play "$data/train-$j.txt" "$j" "$per_job" &
done
wait
play "$data/held-out.txt" 1000 "$held_out"
wc -l "$data"/*.txt
