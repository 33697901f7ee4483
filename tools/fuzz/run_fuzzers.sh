#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (with AddressSanitizer and UBSan) and runs
# them, or shrinks the saved corpus.
#
#   tools/fuzz/run_fuzzers.sh [seconds] [command_loop|fen|all]   run each target for that long
#   tools/fuzz/run_fuzzers.sh minimise [command_loop|fen|all]     keep only the saved inputs that
#                                                                 add coverage
#
# The working corpus grows in build/fuzz/corpus/<target> (not tracked); the saved corpus in
# tests/fuzz/corpus/<target> seeds every run and is replayed by the normal test suite, as are the
# inputs that once crashed (tests/fuzz/crashes/<target>). Crashes of a run land in
# build/fuzz/artifacts/<target>. Runs at the lowest priority.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode=${1:-60}
which=${2:-all}
targets=(command_loop fen)
[ "$which" != all ] && targets=("$which")

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_FUZZ=ON \
  -DQUARN_TESTS=OFF >/dev/null
nice -n 19 cmake --build build/fuzz --target "${targets[@]/#/fuzz_}"

options_for() {
  case $1 in
    command_loop) echo "-max_len=40000 -dict=tools/fuzz/command_loop.dict -timeout=30" ;;
    fen) echo "-max_len=256 -timeout=10" ;;
  esac
}

for target in "${targets[@]}"; do
  saved=tests/fuzz/corpus/$target
  work=build/fuzz/corpus/$target
  artifacts=build/fuzz/artifacts/$target
  mkdir -p "$saved" "$work" "$artifacts"
  if [ "$mode" = minimise ]; then
    shrunk=build/fuzz/minimised/$target
    rm -rf "$shrunk" && mkdir -p "$shrunk"
    nice -n 19 "build/fuzz/tools/fuzz_$target" -merge=1 $(options_for "$target") "$shrunk" "$saved" "$work"
    rm -f "$saved"/* && cp "$shrunk"/* "$saved"/
    echo "$target: $(ls "$saved" | wc -l) inputs saved"
  else
    # shellcheck disable=SC2046
    nice -n 19 "build/fuzz/tools/fuzz_$target" $(options_for "$target") -max_total_time="$mode" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$saved"
  fi
done
