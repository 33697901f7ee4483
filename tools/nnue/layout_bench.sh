#!/usr/bin/env bash
# Engine speed by net layout: bench nodes per second of builds of several layouts, each with a
# random net of its layout (random_net, seed 1), run in turns so that a slow spell of a shared
# machine hits them alike. Random nets search other trees than trained ones, so the node counts
# differ between layouts; the speeds are what to compare.
# Usage: tools/nnue/layout_bench.sh [--rounds N] [--jobs N] [LAYOUT ...]
#   LAYOUT      hidden:buckets:mirror, e.g. 512:8:on (default: 256:1:off 512:1:off 512:8:on)
#   --rounds N  bench runs of each build (default 5); the median is reported
#   --jobs N    build jobs (default 4)
# Each layout is built in build/layout-HIDDEN-BUCKETS-MIRROR (programs only); random_net is the
# one of build/release (make release). Pin and nice the whole script from outside (taskset, nice).
set -euo pipefail

rounds=5
jobs=4
layouts=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *:*:*) layouts+=("$1"); shift ;;
    *) echo "unknown argument $1 (a layout is hidden:buckets:mirror)" >&2; exit 2 ;;
  esac
done
[[ ${#layouts[@]} -gt 0 ]] || layouts=(256:1:off 512:1:off 512:8:on)
random_net="build/release/tools/random_net"
if [[ ! -x "$random_net" ]]; then
  echo "no $random_net (make release)" >&2
  exit 1
fi

programs=()
for layout in "${layouts[@]}"; do
  IFS=: read -r hidden buckets mirror <<<"$layout"
  case "$mirror" in
    on) cmake_mirror=ON; net_mirror=--mirror ;;
    off) cmake_mirror=OFF; net_mirror=--no-mirror ;;
    *) echo "mirror is on or off in $layout" >&2; exit 2 ;;
  esac
  dir="build/layout-$hidden-$buckets-$mirror"
  mkdir -p "$dir"
  "$random_net" "$dir/random.qnn" 1 --hidden "$hidden" --buckets "$buckets" "$net_mirror" >/dev/null
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_TESTS=OFF -DQUARN_NNUE_HIDDEN="$hidden" \
    -DQUARN_NNUE_BUCKETS="$buckets" -DQUARN_NNUE_MIRROR="$cmake_mirror" -DQUARN_NNUE_FILE="$PWD/$dir/random.qnn" \
    >"$dir/configure.log"
  cmake --build "$dir" -j "$jobs" --target quarn_popcnt >"$dir/build.log"
  programs+=("$dir/quarn_popcnt")
done

# "nodes nps" of one bench run.
run() {
  local output
  output=$(printf 'bench\nquit\n' | "$1")
  printf '%s %s\n' "$(printf '%s\n' "$output" | sed -n 's/^Nodes searched: //p')" \
    "$(printf '%s\n' "$output" | sed -n 's/^Nodes\/second: //p')"
}

declare -A speeds nodes
for ((round = 1; round <= rounds; ++round)); do
  line="round $round:"
  for i in "${!programs[@]}"; do
    read -r n nps < <(run "${programs[$i]}")
    nodes[$i]="$n"
    speeds[$i]+="$nps "
    line+=" ${layouts[$i]} $nps nps |"
  done
  echo "${line% |}"
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
first=$(median "${speeds[0]}")
printf '%-12s %12s %14s %8s\n' layout nodes "median nps" ratio
for i in "${!programs[@]}"; do
  m=$(median "${speeds[$i]}")
  printf '%-12s %12s %14s %8.3f\n' "${layouts[$i]}" "${nodes[$i]}" "$m" "$(echo "$m / $first" | bc -l)"
done
