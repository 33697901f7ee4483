#!/usr/bin/env bash
# The network's training data, cut into shards by seed and spread over the cores with GNU
# parallel. Each shard writes its own file, renamed into place only when the shard has finished,
# so the work may stop at any moment and the same command run again plays only the shards that
# are missing. Run from the repository root.
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: tools/nnue/datagen_shards.sh --out DIR [options]
  --out DIR          where the shards go: shard-SEED.bin (finished), .part (being written),
                     .log (the shard's progress and summary), joblog (GNU parallel's record)
  --shards N         number of shards (default 2)
  --seed N           seed of the first shard; shard i plays with seed N + i - 1 (default 1)
  --positions N      positions per shard (default 100000)
  --nodes N          node budget per move (default 4000)
  --chess960 P       percent of the games from Chess960 starts (default 10)
  --jobs N           shards at a time (default: the number of cores)
  --cpus LIST        pin the shards to these cores (taskset list, e.g. 7-14)
  --datagen FILE     the generator (default build/release/tools/datagen)
  --eval NAME        network (default: the built-in net, or the one --net names) or hand-written
  --net FILE         the net the games are played with
At the end it prints the finished shards, their positions and positions per CPU-second.
TEXT
}

out="" shards=2 seed=1 positions=100000 nodes=4000 chess960=10 jobs="" cpus="" datagen=build/release/tools/datagen eval=network net=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --shards) shards=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --positions) positions=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --chess960) chess960=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --datagen) datagen=$2; shift 2 ;;
    --eval) eval=$2; shift 2 ;;
    --net) net=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || { usage >&2; exit 2; }
command -v parallel >/dev/null || { echo "GNU parallel is needed (apt-get install parallel)" >&2; exit 2; }
[ -x "$datagen" ] || { echo "generator not found: $datagen (make release)" >&2; exit 2; }
mkdir -p "$out"
datagen=$(realpath "$datagen") out=$(realpath "$out")
pin=""
evaluation="--eval $eval"
if [ -n "$net" ]; then
  [ -f "$net" ] || { echo "net not found: $net" >&2; exit 2; }
  evaluation="$evaluation --net $(realpath "$net")"
fi
[ -n "$cpus" ] && pin="taskset -c $cpus"

# One shard: played into a .part file that becomes the shard's file only when the program ends well.
shard="$pin nice -n 19 $datagen --out $out/shard-{}.part --seed {} --positions $positions --nodes $nodes \
--chess960 $chess960 $evaluation >$out/shard-{}.log 2>&1 && mv $out/shard-{}.part $out/shard-{}.bin"

missing=()
for ((s = seed; s < seed + shards; ++s)); do [ -s "$out/shard-$s.bin" ] || missing+=("$s"); done
options=(--joblog "+$out/joblog" --halt never)
[ -n "$jobs" ] && options+=(--jobs "$jobs")
status=0
if [ ${#missing[@]} -gt 0 ]; then parallel "${options[@]}" "$shard" ::: "${missing[@]}" || status=$?; fi

done_count=0 bytes=0 cpu=0 made=0
for ((s = seed; s < seed + shards; ++s)); do
  f="$out/shard-$s.bin"
  [ -s "$f" ] || continue
  done_count=$((done_count + 1))
  bytes=$((bytes + $(stat -c %s "$f")))
  # The summary line of the shard's log: "... positions N, ..., cpu seconds S".
  summary=$(grep -a 'cpu seconds' "$out/shard-$s.log" 2>/dev/null | tail -1 || true)
  if [ -n "$summary" ]; then
    made=$((made + $(sed -E 's/.*positions ([0-9]+),.*/\1/' <<<"$summary")))
    cpu=$(awk -v a="$cpu" -v b="$(sed -E 's/.*cpu seconds ([0-9.]+).*/\1/' <<<"$summary")" 'BEGIN { print a + b }')
  fi
done
rate=$(awk -v p="$made" -v c="$cpu" 'BEGIN { if (c > 0) printf "%.0f", p / c; else print "?" }')
echo "shards finished: $done_count of $shards ($((bytes / 32)) positions in $out; $rate positions per CPU-second)"
if [ "$done_count" -lt "$shards" ]; then
  echo "some shards are missing (see $out/joblog and $out/shard-*.log); run the same command again to play them" >&2
  exit 1
fi
exit "$status"
