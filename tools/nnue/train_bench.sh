#!/usr/bin/env bash
# Trainer throughput: positions per second of training steps (forward, backward, optimiser) at
# each thread count, each run pinned to as many cores.
# Usage: tools/nnue/train_bench.sh [--cores LIST] [--threads "1 4 ..."] [--steps N] [shard or folder ...]
#   --cores LIST   the cores to run on, as taskset takes them (default 0-6)
#   --threads      thread counts to measure (default "1 4"); each run takes the first N cores of LIST
#   --steps N      batches of 16384 positions per timed epoch (default 40)
# Without shards the positions are random boards (2 to 32 pieces) made by the trainer.
set -euo pipefail

cores="0-6"
threads="1 4"
steps=40
trainer="build/release/tools/nnue_train"
data=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --steps) steps="$2"; shift 2 ;;
    *) data+=(--data "$1"); shift ;;
  esac
done
if [[ ! -x "$trainer" ]]; then
  echo "no trainer at $trainer (make release)" >&2
  exit 1
fi

# The cores of LIST one by one (a-b ranges and commas).
all=()
IFS=',' read -ra parts <<< "$cores"
for part in "${parts[@]}"; do
  if [[ "$part" == *-* ]]; then
    for ((c = ${part%-*}; c <= ${part#*-}; ++c)); do all+=("$c"); done
  else
    all+=("$part")
  fi
done

for n in $threads; do
  if (( n > ${#all[@]} )); then
    echo "$n threads need $n cores; --cores $cores has ${#all[@]}" >&2
    exit 1
  fi
  pinned=$(IFS=','; echo "${all[*]:0:n}")
  taskset -c "$pinned" "$trainer" --bench --threads "$n" --bench-steps "$steps" "${data[@]}" | tail -1
done
