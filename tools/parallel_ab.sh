#!/usr/bin/env bash
# Parallel-search settings compared by bench: each setting's bench at a fixed depth and thread
# count, run after run in turn (so that a slow spell of a shared machine falls on all alike), then
# the median time, the median share of free searching slots and every run's time per setting.
# Settings are UCI options, NAME=VALUE separated by ';' ("default" or any word without '=' for
# none); the split-point constants (MIN_SPLIT_DEPTH, FREE_SPLIT_DEPTH, CUT_SPLIT_MOVES,
# HELPER_SPIN_US, MAX_HELPING_NESTING) are options of the tuning build (make tune).
# Usage: tools/parallel_ab.sh ENGINE THREADS DEPTH RUNS SETTING [SETTING ...]
#   e.g. taskset -c 0-7 tools/parallel_ab.sh build/tune/quarn_popcnt 8 16 6 default \
#          "HELPER_SPIN_US=200" "MIN_SPLIT_DEPTH=5" "Lazy SMP=true"
set -euo pipefail
[ $# -ge 5 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
engine=$1 threads=$2 depth=$3 runs=$4
shift 4
[ -x "$engine" ] || { echo "no engine program at $engine" >&2; exit 2; }
declare -A results
for ((r = 0; r < runs; ++r)); do
  for setting in "$@"; do
    commands=""
    IFS=';' read -ra pairs <<< "$setting"
    for pair in "${pairs[@]}"; do
      [[ "$pair" == *=* ]] && commands+="setoption name ${pair%%=*} value ${pair#*=}"$'\n'
    done
    output=$(printf '%ssetoption name Threads value %s\nbench %s\nquit\n' "$commands" "$threads" "$depth" | "$engine")
    ms=$(sed -n 's/^Total time (ms): //p' <<< "$output")
    idle=$(sed -n 's/^Free searching slots: \([0-9.]*\)%.*/\1/p' <<< "$output")
    [ -n "$ms" ] || { echo "bench with '$setting' gave no time" >&2; exit 1; }
    results[$setting]+="$ms/${idle:-0} "
    echo "run $((r + 1)) $setting: $ms ms, free slots ${idle:-0} %" >&2
  done
done
for setting in "$@"; do
  python3 - "$setting" "${results[$setting]}" <<'EOF'
import statistics, sys
setting, runs = sys.argv[1], [r.split("/") for r in sys.argv[2].split()]
times = [int(t) for t, _ in runs]
idle = [float(i) for _, i in runs]
print(f"{setting}: median {statistics.median(times):.0f} ms, free slots {statistics.median(idle):.1f} %, runs {times}")
EOF
done
