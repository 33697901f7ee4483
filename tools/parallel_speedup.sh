#!/usr/bin/env bash
# Parallel speed-up: time to search the bench positions to a fixed depth with Threads 1 and with
# Threads 2, the speed-up (time ratio) and the nodes-per-second ratio.
# The two settings run alternately for a number of rounds and the fastest run of each counts, so
# that a slow spell of a shared machine does not decide the ratio.
# Usage: tools/parallel_speedup.sh [engine program] [depth] [threads] [rounds]
#        (defaults build/release/quarn_popcnt, 13, 2, 1)
set -euo pipefail

engine="${1:-build/release/quarn_popcnt}"
depth="${2:-13}"
threads="${3:-2}"
rounds="${4:-1}"
if [[ ! -x "$engine" ]]; then
  echo "no engine program at $engine" >&2
  exit 1
fi

# Prints "milliseconds nodes nps" of one bench run.
run() {
  local output
  output=$(printf 'setoption name Threads value %s\nbench %s\nquit\n' "$1" "$depth" | "$engine")
  local ms nodes nps
  ms=$(printf '%s\n' "$output" | sed -n 's/^Total time (ms): //p')
  nodes=$(printf '%s\n' "$output" | sed -n 's/^Nodes searched: //p')
  nps=$(printf '%s\n' "$output" | sed -n 's/^Nodes\/second: //p')
  if [[ -z "$ms" || -z "$nodes" || -z "$nps" ]]; then
    echo "bench with Threads $1 gave no totals" >&2
    exit 1
  fi
  echo "$ms $nodes $nps"
}

ms1=0 msn=0
for ((round = 1; round <= rounds; ++round)); do
  read -r ms nodes nps < <(run 1)
  echo "round $round, Threads 1: $ms ms, $nodes nodes, $nps nps"
  if ((ms1 == 0 || ms < ms1)); then ms1=$ms nodes1=$nodes nps1=$nps; fi
  read -r ms nodes nps < <(run "$threads")
  echo "round $round, Threads $threads: $ms ms, $nodes nodes, $nps nps"
  if ((msn == 0 || ms < msn)); then msn=$ms nodesn=$nodes npsn=$nps; fi
done
printf 'Threads 1:  %8d ms  %12d nodes  %10d nps\n' "$ms1" "$nodes1" "$nps1"
printf 'Threads %s:  %8d ms  %12d nodes  %10d nps\n' "$threads" "$msn" "$nodesn" "$npsn"
printf 'Speed-up (time to depth %s): %.2f\n' "$depth" "$(echo "$ms1 / $msn" | bc -l)"
printf 'Nodes-per-second ratio:      %.2f\n' "$(echo "$npsn / $nps1" | bc -l)"
