#!/usr/bin/env bash
# Learns the evaluation in rounds: self-play with the current vector (shards spread by GNU
# parallel), tuning of the in-place tables and the words ahead of them, a match of the new vector
# against the current build, and the new values kept only if the match says they gain. A round
# that stops part-way leaves the source tree as it was. Run from the repository root; see README,
# "Tuning the evaluation tables".
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: tools/tuning/pipeline.sh [options]
  --rounds N          rounds to run (default 2)
  --first-round N     number of the first round, for the data folder names (default 1)
  --positions N       self-play positions per round, all shards together (default 1000000)
  --nodes N           self-play search effort per move in nodes (default 5000)
  --shards N          self-play shards per round, each with its own seed (default 8)
  --jobs N            shards at a time on each host (default: its number of cores)
  --sshlogin LIST     self-play hosts for GNU parallel (":" is this machine; see
                      tools/tuning/selfplay_shards.sh); --sshloginfile FILE the same from a file
  --words yes|no      tune the words ahead of the tables too (default yes)
  --scale yes|no      even rounds tune the king-safety attacker scale (with the cells) in place of
                      the words: it multiplies the attack curve, so the two take turns (default yes)
  --lambda-words X    their pull toward the current values (default 0.1)
  --blend X[,X...]    weights of the game result against the search score in the training
                      target; the tuner keeps the one with the least held-out error
                      (default 1,0.75,0.5)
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
  --concurrency N     games the match plays at a time (default 2)
  --sprt "ARGS"       SPRT of the round's match (default "elo0=0 elo1=5 alpha=0.05 beta=0.05";
                      "none" plays the games and keeps tables scoring above 50 % with LOS >= 95 %)
  --data DIR          data folder (default tuning-data, git-ignored)
  --lock FILE         hold this lock (flock) while a match runs
  --match-runner FILE the match runner (default ../shared/tools/match/match.mjs)
  --small             a setting that runs in a few minutes: 2 rounds of 6000 positions at 1500
                      nodes, 80 epochs, matches of 20 games at 1+0.01 without SPRT
The values of a kept round go to tools/tuning/learned_tables.txt, tools/tuning/learned_words.txt
and src/eval/param_vector.cpp. Shards of a round that are already there are not played again, so
a round stopped in its self-play goes on where it stopped when run again with --first-round.
TEXT
}

rounds=2 first_round=1 positions=1000000 nodes=5000 shards=8 jobs="" epochs=300 lambda=0.1 rate=2
shared=geometry lambda_shared=0.1 min_positions=50 tune_on=all words=yes scale=yes lambda_words=0.1 blend=1,0.75,0.5
tc=10+0.1 match_games=2000 concurrency=2 sprt="elo0=0 elo1=5 alpha=0.05 beta=0.05" data=tuning-data lock=""
hosts=()
runner=../shared/tools/match/match.mjs
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --first-round) first_round=$2; shift 2 ;;
    --positions) positions=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --shards) shards=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --sshlogin) hosts+=(--sshlogin "$2"); shift 2 ;;
    --sshloginfile) hosts+=(--sshloginfile "$2"); shift 2 ;;
    --words) words=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --lambda-words) lambda_words=$2; shift 2 ;;
    --blend) blend=$2; shift 2 ;;
    --epochs) epochs=$2; shift 2 ;;
    --lambda) lambda=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --min-positions) min_positions=$2; shift 2 ;;
    --tune-on) tune_on=$2; shift 2 ;;
    --tc) tc=$2; shift 2 ;;
    --shared) shared=$2; shift 2 ;;
    --lambda-shared) lambda_shared=$2; shift 2 ;;
    --match-games) match_games=$2; shift 2 ;;
    --concurrency) concurrency=$2; shift 2 ;;
    --sprt) sprt=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --lock) lock=$2; shift 2 ;;
    --match-runner) runner=$2; shift 2 ;;
    --small) positions=6000; nodes=1500; shards=4; epochs=80; match_games=20; tc=1+0.01; sprt=none; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
[ -f tools/tuning/gen_param_vector.py ] || { echo "run from the repository root" >&2; exit 2; }
case "$tune_on" in all|round) ;; *) usage >&2; exit 2 ;; esac
case "$words" in yes|no) ;; *) usage >&2; exit 2 ;; esac
case "$scale" in yes|no) ;; *) usage >&2; exit 2 ;; esac
[ -f "$runner" ] || { echo "match runner not found: $runner" >&2; exit 2; }
openings="$(dirname "$runner")/openings.epd"
mkdir -p "$data"

build() { nice -n 10 make release >"$data/build.log" 2>&1 || { tail -20 "$data/build.log" >&2; exit 1; }; }

# While a candidate's vector and scale table stand in the source tree, any exit (a failed build
# or match, a signal) puts the current ones back and rebuilds.
saved_dir=""
restore() {
  if [ -n "$saved_dir" ]; then
    cp "$saved_dir/param_vector.cpp" src/eval/param_vector.cpp
    cp "$saved_dir/kingsafety.cpp" src/eval/kingsafety.cpp
    saved_dir=""
    echo "stopped part-way: src/eval/param_vector.cpp and src/eval/kingsafety.cpp put back as they were" >&2
    nice -n 10 make release >"$data/build.log" 2>&1 || true
  fi
}
trap restore EXIT
trap 'exit 130' INT TERM

for ((round = first_round; round < first_round + rounds; ++round)); do
  dir="$data/round$round"
  mkdir -p "$dir/previous" "$dir/candidate"
  echo "== round $round: $positions positions at $nodes nodes per move in $shards shards"
  build
  cp build/release/quarn_popcnt "$dir/previous/quarn_popcnt"

  # Self-play with the current vector: shards by seed, spread by GNU parallel; a shard already
  # there is kept.
  shard_args=(--out "$dir/games" --shards "$shards" --seed $((1000 * round + 1)) --nodes "$nodes"
              --positions $(((positions + shards - 1) / shards)) --openings "$openings")
  [ -n "$jobs" ] && shard_args+=(--jobs "$jobs")
  tools/tuning/selfplay_shards.sh "${shard_args[@]}" "${hosts[@]}"

  # Tuning from the current tables, on this round's games and (by default) the earlier rounds'.
  python3 tools/tuning/gen_param_vector.py --frozen-cells >"$data/frozen.txt"
  args=()
  for ((r = 1; r <= round; ++r)); do
    [ "$tune_on" = round ] && ((r != round)) && continue
    for f in "$data/round$r"/games/shard-*.txt; do [ -f "$f" ] && args+=(--data "$f"); done
  done
  scale_turn=no
  [ "$scale" = yes ] && ((round % 2 == 0)) && scale_turn=yes
  if [ "$scale_turn" = yes ]; then
    args+=(--scale-out "$dir/scale.txt" --lambda-words "$lambda_words")
  elif [ "$words" = yes ]; then
    args+=(--words-out "$dir/words.txt" --lambda-words "$lambda_words")
  fi
  nice -n 19 build/release/tools/tune "${args[@]}" --frozen "$data/frozen.txt" --out "$dir/tables.txt" \
    --epochs "$epochs" --lambda "$lambda" --rate "$rate" --shared "$shared" --lambda-shared "$lambda_shared" \
    --min-positions "$min_positions" --blend "$blend" --curve "$dir/curve.csv" | tee "$dir/tune.log"
  # A round that left the words alone writes the current ones into its candidate.
  if [ "$words" = no ] || [ "$scale_turn" = yes ]; then
    cp tools/tuning/learned_words.txt "$dir/words.txt" 2>/dev/null || : >"$dir/words.txt"
  fi

  # Candidate build with the new tables (and scale).
  cp src/eval/param_vector.cpp src/eval/kingsafety.cpp "$dir/previous/"
  python3 tools/tuning/gen_param_vector.py --tables "$dir/tables.txt" --words "$dir/words.txt" >"$dir/param_vector.cpp"
  saved_dir="$dir/previous"
  cp "$dir/param_vector.cpp" src/eval/param_vector.cpp
  [ "$scale_turn" = yes ] && python3 tools/tuning/gen_attacker_scale.py --scale "$dir/scale.txt"
  build
  cp build/release/quarn_popcnt "$dir/candidate/quarn_popcnt"
  bench=$(printf "setoption name Use NNUE value false\nbench\n" | build/release/quarn_popcnt | grep "Nodes searched")
  echo "candidate bench: $bench"

  # Match: candidate against the current build, both with the hand-written evaluation these
  # rounds tune (the network is the programs' default).
  match=(node "$runner" --engine cmd="$dir/candidate/quarn_popcnt" name=round$round option.Hash=64 option.Threads=1
         "option.Use NNUE=false"
         --engine cmd="$dir/previous/quarn_popcnt" name=previous option.Hash=64 option.Threads=1
         "option.Use NNUE=false"
         --tc "$tc" --games "$match_games" --concurrency "$concurrency" --adjudicate-draw --adjudicate-resign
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
    [ -s "$dir/words.txt" ] && cp "$dir/words.txt" tools/tuning/learned_words.txt
    saved_dir=""
    echo "round $round kept: tools/tuning/learned_tables.txt, learned_words.txt, src/eval/param_vector.cpp" \
      "and src/eval/kingsafety.cpp"
  else
    restore >/dev/null 2>&1
    echo "round $round dropped: the vector and the scale stay as they were"
  fi
done
build
