#!/usr/bin/env bash
# Learns the in-place evaluation tables in rounds: self-play with the current tables, tuning,
# a match of the new tables against the current build, and the new tables kept only if the
# match says they gain. Run from the repository root; see README, "Tuning the evaluation tables".
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: tools/tuning/pipeline.sh [options]
  --rounds N          rounds to run (default 2)
  --first-round N     number of the first round, for the data folder names (default 1)
  --positions N       self-play positions per round, all processes together (default 1000000)
  --nodes N           self-play search effort per move in nodes (default 5000)
  --jobs N            self-play processes, one per core (default 2)
  --epochs N          tuner epochs (default 300)
  --lambda X[,X...]   tuner pull toward zero on each cell's own value; with a list the
                      tuner keeps the value with the least held-out error (default 0.1)
  --shared MODE       "geometry": cells of like geometry share terms; "none": cells alone
                      (default geometry)
  --lambda-shared X[,X...]  the shared terms' pull toward zero (default 0.1)
  --rate X            tuner step (default 2)
  --min-positions N   cells (and shared terms) read in fewer training positions keep 0 (default 50)
  --tune-on WHICH     "all": the games of this round and of every earlier round in the data
                      folder; "round": this round's games only (default all)
  --tc TC             match time control (default 10+0.1)
  --match-games N     most games of a round's match (default 2000)
  --sprt "ARGS"       SPRT of the round's match (default "elo0=0 elo1=10 alpha=0.05 beta=0.05";
                      "none" plays the games and keeps tables scoring above 50 % with LOS >= 95 %)
  --data DIR          data folder (default tuning-data, git-ignored)
  --lock FILE         hold this lock (flock) while a match runs
  --match-runner FILE the match runner (default ../shared/tools/match/match.mjs)
  --small             a setting that runs in a few minutes: 2 rounds of 6000 positions at 1500
                      nodes, 80 epochs, matches of 20 games at 1+0.01 without SPRT
The tables of a kept round go to tools/tuning/learned_tables.txt and src/eval/param_vector.cpp.
TEXT
}

rounds=2 first_round=1 positions=1000000 nodes=5000 jobs=2 epochs=300 lambda=0.1 rate=2
shared=geometry lambda_shared=0.1 min_positions=50 tune_on=all
tc=10+0.1 match_games=2000 sprt="elo0=0 elo1=10 alpha=0.05 beta=0.05" data=tuning-data lock=""
runner=../shared/tools/match/match.mjs
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --first-round) first_round=$2; shift 2 ;;
    --positions) positions=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --epochs) epochs=$2; shift 2 ;;
    --lambda) lambda=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --min-positions) min_positions=$2; shift 2 ;;
    --tune-on) tune_on=$2; shift 2 ;;
    --tc) tc=$2; shift 2 ;;
    --shared) shared=$2; shift 2 ;;
    --lambda-shared) lambda_shared=$2; shift 2 ;;
    --match-games) match_games=$2; shift 2 ;;
    --sprt) sprt=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --lock) lock=$2; shift 2 ;;
    --match-runner) runner=$2; shift 2 ;;
    --small) positions=6000; nodes=1500; epochs=80; match_games=20; tc=1+0.01; sprt=none; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
[ -f tools/tuning/gen_param_vector.py ] || { echo "run from the repository root" >&2; exit 2; }
case "$tune_on" in all|round) ;; *) usage >&2; exit 2 ;; esac
[ -f "$runner" ] || { echo "match runner not found: $runner" >&2; exit 2; }
openings="$(dirname "$runner")/openings.epd"
mkdir -p "$data"

build() { nice -n 10 make release >"$data/build.log" 2>&1 || { tail -20 "$data/build.log" >&2; exit 1; }; }

for ((round = first_round; round < first_round + rounds; ++round)); do
  dir="$data/round$round"
  mkdir -p "$dir/previous" "$dir/candidate"
  echo "== round $round: $positions positions at $nodes nodes per move, $jobs processes"
  build
  cp build/release/quarn_popcnt "$dir/previous/quarn_popcnt"

  # Self-play with the current tables, one process per core, each with its own seed.
  per_job=$(((positions + jobs - 1) / jobs))
  pids=()
  for ((j = 1; j <= jobs; ++j)); do
    nice -n 19 build/release/tools/selfplay --out "$dir/games-$j.txt" --seed $((1000 * round + j)) \
      --positions "$per_job" --nodes "$nodes" --openings "$openings" 2>"$dir/selfplay-$j.log" &
    pids+=($!)
  done
  # One progress line for all processes: the last line of the first process's log.
  while kill -0 "${pids[@]}" 2>/dev/null; do
    sleep 5
    total=$(cat "$dir"/games-*.txt | wc -l)
    printf '\rself-play: %d of %d positions   %s' "$total" "$positions" \
      "$(tr '\r' '\n' <"$dir/selfplay-1.log" | tail -1 | sed 's/.*positions\/s  //')"
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  echo

  # Tuning from the current tables, on this round's games and (by default) the earlier rounds'.
  python3 tools/tuning/gen_param_vector.py --frozen-cells >"$data/frozen.txt"
  args=()
  for ((r = 1; r <= round; ++r)); do
    [ "$tune_on" = round ] && ((r != round)) && continue
    for f in "$data/round$r"/games-*.txt; do [ -f "$f" ] && args+=(--data "$f"); done
  done
  nice -n 19 build/release/tools/tune "${args[@]}" --frozen "$data/frozen.txt" --out "$dir/tables.txt" \
    --epochs "$epochs" --lambda "$lambda" --rate "$rate" --shared "$shared" --lambda-shared "$lambda_shared" \
    --min-positions "$min_positions" | tee "$dir/tune.log"

  # Candidate build with the new tables.
  cp src/eval/param_vector.cpp "$dir/previous/param_vector.cpp"
  python3 tools/tuning/gen_param_vector.py --tables "$dir/tables.txt" >src/eval/param_vector.cpp
  build
  cp build/release/quarn_popcnt "$dir/candidate/quarn_popcnt"
  bench=$(echo bench | build/release/quarn_popcnt | grep "Nodes searched")
  echo "candidate bench: $bench"

  # Match: candidate against the current build.
  match=(node "$runner" --engine cmd="$dir/candidate/quarn_popcnt" name=round$round option.Hash=64 option.Threads=1
         --engine cmd="$dir/previous/quarn_popcnt" name=previous option.Hash=64 option.Threads=1
         --tc "$tc" --games "$match_games" --concurrency 2 --adjudicate-draw --adjudicate-resign
         --seed "$round" --openings "$openings" --pgnout "$dir/match.pgn" --json "$dir/match.json")
  [ "$sprt" != none ] && match+=(--sprt $sprt)
  if [ -n "$lock" ]; then flock "$lock" "${match[@]}" | tee "$dir/match.txt"; else "${match[@]}" | tee "$dir/match.txt"; fi
  verdict=$(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
decision = (m.get("sprt") or {}).get("decision")
if decision:
    print("keep" if decision == "H1" else "drop")
else:
    print("keep" if m["score"] > 0.5 and (m["los"] or 0) >= 0.95 else "drop")' "$dir/match.json")

  if [ "$verdict" = keep ]; then
    cp "$dir/tables.txt" tools/tuning/learned_tables.txt
    echo "round $round kept: tables in tools/tuning/learned_tables.txt and src/eval/param_vector.cpp"
  else
    cp "$dir/previous/param_vector.cpp" src/eval/param_vector.cpp
    echo "round $round dropped: the tables stay as they were"
  fi
done
build
