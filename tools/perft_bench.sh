#!/usr/bin/env bash
# Perft speed of an engine program: start position to depth 6 and Kiwipete to depth 5, in nodes per second.
# Usage: tools/perft_bench.sh [path to quarn or quarn_popcnt]   (default build/release/quarn_popcnt)
set -euo pipefail

engine="${1:-build/release/quarn_popcnt}"
if [[ ! -x "$engine" ]]; then
  echo "no engine program at $engine" >&2
  exit 1
fi

now() { date +%s.%N; }

# Start-up alone, so that it can be taken off the perft times.
start=$(now)
echo quit | "$engine" > /dev/null
startup=$(echo "$(now) - $start" | bc -l)

run() {
  local name="$1" position="$2" depth="$3"
  local begin end output nodes seconds
  begin=$(now)
  output=$(printf '%s\nperft %s\nquit\n' "$position" "$depth" | "$engine")
  end=$(now)
  nodes=$(printf '%s\n' "$output" | sed -n 's/^Nodes searched: //p')
  if [[ -z "$nodes" ]]; then
    echo "$name: no \"Nodes searched\" line in the output" >&2
    exit 1
  fi
  seconds=$(echo "$end - $begin - $startup" | bc -l)
  printf '%-12s depth %s  nodes %12s  time %7.3f s  %6.1f Mnps\n' "$name" "$depth" "$nodes" "$seconds" \
    "$(echo "$nodes / $seconds / 1000000" | bc -l)"
}

run "startpos" "position startpos" 6
run "kiwipete" "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" 5
