#!/usr/bin/env bash
# Calibration of the strength limit: for each UCI_Elo setting, the engine limited to it plays a
# reference engine limited to the same UCI_Elo (its own calibrated scale) with fastchess. Prints
# the results as the README's table, and each setting's measured Elo against the internal level
# it ran at, from which the table EloLevels in src/search/strength.cpp is retuned.
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: tools/strength_calibration.sh [options]
  --engine PATH       engine to calibrate (default build/release/quarn_popcnt)
  --reference PATH    reference engine with UCI_LimitStrength/UCI_Elo (default /usr/games/stockfish)
  --elos "E E ..."    UCI_Elo settings (default "1500 1900 2300 2700")
  --games N           games per setting, an even number: each opening with both colours (default 40)
  --tc TC             time control (default 10+0.1)
  --concurrency N     games at once (default 1)
  --seed N            opening order (default 1)
  --timemargin MS     time either side may overrun its clock before it forfeits, so that a busy
                      machine does not decide games (default 200)
  --out DIR           PGN and logs (default matches/strength, git-ignored)
TEXT
}

here="$(cd "$(dirname "$0")" && pwd)"
engine=build/release/quarn_popcnt reference=/usr/games/stockfish elos="1500 1900 2300 2700"
games=40 tc=10+0.1 concurrency=1 seed=1 timemargin=200 out=matches/strength
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) engine=$2; shift 2 ;;
    --reference) reference=$2; shift 2 ;;
    --elos) elos=$2; shift 2 ;;
    --games) games=$2; shift 2 ;;
    --tc) tc=$2; shift 2 ;;
    --concurrency) concurrency=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --timemargin) timemargin=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
fastchess="${FASTCHESS:-$here/../../shared/tools/fastchess/fastchess}"
openings="${OPENINGS:-$here/../../shared/tools/match/openings.epd}"
mkdir -p "$out"
# The levels the table shows are those of the source as the run starts: an edit of the table
# during the run must not relabel its games.
cp "$here/../src/search/strength.cpp" "$out/levels-at-start.cpp"

results=()
for elo in $elos; do
  log="$out/elo-$elo.log"
  "$fastchess" \
    -engine cmd="$engine" name="quarn-$elo" option.UCI_LimitStrength=true option.UCI_Elo="$elo" \
    -engine cmd="$reference" name="reference-$elo" option.UCI_LimitStrength=true option.UCI_Elo="$elo" \
    -each tc="$tc" timemargin="$timemargin" option.Hash=16 option.Threads=1 \
    -openings file="$openings" format=epd order=random -srand "$seed" \
    -repeat -rounds $((games / 2)) -concurrency "$concurrency" \
    -resign movecount=5 score=1000 \
    -pgnout file="$out/elo-$elo.pgn" -config outname="$out/elo-$elo.json" -recover >"$log" 2>&1
  # "Games: N, Wins: W, Losses: L, Draws: D, ..." from the engine's view.
  line=$(grep -E '^Games: ' "$log" | tail -1)
  results+=("$elo $(echo "$line" | sed -E 's/Games: ([0-9]+), Wins: ([0-9]+), Losses: ([0-9]+), Draws: ([0-9]+).*/\1 \2 \3 \4/')")
  echo "UCI_Elo $elo: $line" >&2
done

printf '%s\n' "${results[@]}" | python3 "$here/strength_table.py" "$out/levels-at-start.cpp"
