#!/usr/bin/env bash
# Bench speed of two engine programs, run alternately (A B A B ...) so that a slow spell of a
# shared machine hits both alike: the nodes per second of every run, the node counts (which must
# be equal when both search the same tree), and the median of the per-round speed ratios A/B.
# Usage: tools/bench_compare.sh program_a program_b [depth] [rounds] [threads]
#        (defaults: bench's own depth, 5 rounds, 1 thread)
set -euo pipefail

a="${1:?program A}"
b="${2:?program B}"
depth="${3:-}"
rounds="${4:-5}"
threads="${5:-1}"
for program in "$a" "$b"; do
  if [[ ! -x "$program" ]]; then
    echo "no engine program at $program" >&2
    exit 1
  fi
done

# Prints "nodes nps" of one bench run.
run() {
  local output nodes nps
  output=$(printf 'setoption name Threads value %s\nbench %s\nquit\n' "$threads" "$depth" | "$1")
  nodes=$(printf '%s\n' "$output" | sed -n 's/^Nodes searched: //p')
  nps=$(printf '%s\n' "$output" | sed -n 's/^Nodes\/second: //p')
  if [[ -z "$nodes" || -z "$nps" ]]; then
    echo "bench of $1 gave no totals" >&2
    exit 1
  fi
  echo "$nodes $nps"
}

ratios=()
for ((round = 1; round <= rounds; ++round)); do
  read -r nodes_a nps_a < <(run "$a")
  read -r nodes_b nps_b < <(run "$b")
  ratio=$(echo "$nps_a / $nps_b" | bc -l)
  ratios+=("$ratio")
  printf 'round %d: A %d nodes %d nps | B %d nodes %d nps | A/B %.3f\n' "$round" "$nodes_a" "$nps_a" "$nodes_b" \
    "$nps_b" "$ratio"
  if [[ "$nodes_a" != "$nodes_b" && "$threads" == 1 ]]; then
    echo "warning: the node counts differ, so the programs do not search the same tree" >&2
  fi
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'Median speed ratio A/B over %d rounds: %.3f\n' "$rounds" "$median"
