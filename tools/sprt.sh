#!/usr/bin/env bash
# SPRT of one engine program against another with fastchess (pentanomial statistics): both one
# thread, Hash 64, openings from the shared match openings, draw and resign adjudication.
# Usage: tools/sprt.sh NEW BASE [tc] [elo0] [elo1] [max_rounds] [concurrency] [seed]
#   defaults: tc 10+0.1, elo0 0, elo1 5, 2000 rounds (game pairs), concurrency 2, seed 1
# Extra fastchess engine options for both sides can be given in EACH_OPTIONS (e.g. "option.Threads=2"),
# and for one side in NEW_OPTIONS / BASE_OPTIONS. The PGN and the log go to MATCH_DIR (default
# ./matches, git-ignored).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fastchess="${FASTCHESS:-$here/../../shared/tools/fastchess/fastchess}"
openings="${OPENINGS:-$here/../../shared/tools/match/openings.epd}"
new="${1:?new program}"
base="${2:?base program}"
tc="${3:-10+0.1}"
elo0="${4:-0}"
elo1="${5:-5}"
rounds="${6:-2000}"
concurrency="${7:-2}"
seed="${8:-1}"
out="${MATCH_DIR:-matches}"
mkdir -p "$out"
tag="$(date +%Y%m%d-%H%M%S)-$(basename "$(dirname "$new")")-vs-$(basename "$(dirname "$base")")"
# shellcheck disable=SC2086
"$fastchess" \
  -engine cmd="$new" name=new ${NEW_OPTIONS:-} -engine cmd="$base" name=base ${BASE_OPTIONS:-} \
  -each tc="$tc" option.Hash=64 option.Threads=1 ${EACH_OPTIONS:-} \
  -openings file="$openings" format=epd order=random -srand "$seed" \
  -repeat -rounds "$rounds" -concurrency "$concurrency" \
  -sprt elo0="$elo0" elo1="$elo1" alpha=0.05 beta=0.05 \
  -draw movenumber=40 movecount=8 score=10 -resign movecount=5 score=1000 \
  -pgnout file="$out/$tag.pgn" -recover 2>&1 | tee "$out/$tag.log"
