#!/usr/bin/env bash
# A match of a fixed number of games (no SPRT) of one engine against one opponent, or a gauntlet
# against several, with fastchess (pentanomial statistics): one thread, Hash 64, openings from the
# shared match openings, each played with both colours, draw and resign adjudication.
# Usage: tools/fixed_match.sh NAME ENGINE GAMES_EACH TC CONCURRENCY SEED OPPONENT [OPPONENT ...]
#   ENGINE and each OPPONENT: a program path, optionally with UCI options after a colon,
#   NAME=VALUE separated by commas:  /work/eng/start21/quarn  /usr/games/ethereal-chess:Hash=64
#   Its options are sent after Hash 64 and Threads 1 (so "quarn:Threads=2" plays two threads).
# The PGN and the log go to MATCH_DIR (default ./matches, git-ignored) as NAME.pgn and NAME.log.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fastchess="${FASTCHESS:-$here/../../shared/tools/fastchess/fastchess}"
openings="${OPENINGS:-$here/../../shared/tools/match/openings.epd}"
[ $# -ge 7 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
name=$1 engine=$2 games=$3 tc=$4 concurrency=$5 seed=$6
shift 6
[ $((games % 2)) -eq 0 ] || { echo "GAMES_EACH must be even" >&2; exit 2; }
out="${MATCH_DIR:-matches}"
mkdir -p "$out"

# engine_args PROGRAM LABEL: the fastchess -engine arguments of one "path[:options]".
engine_args() {
  local program=$1 label=$2 path=${1%%:*} opts=""
  [ "$program" != "$path" ] && opts=${program#*:}
  [ -x "$path" ] || { echo "not a program: $path" >&2; exit 2; }
  printf '%s\n' -engine "cmd=$path" "name=$label" option.Hash=64 option.Threads=1
  local IFS=,
  for o in $opts; do printf '%s\n' "option.$o"; done
}

args=()
mapfile -t -O ${#args[@]} args < <(engine_args "$engine" "$name")
for opponent in "$@"; do
  label=$(basename "$(dirname "${opponent%%:*}")")-$(basename "${opponent%%:*}")
  mapfile -t -O ${#args[@]} args < <(engine_args "$opponent" "$label")
done
tournament=()
[ $# -gt 1 ] && tournament=(-tournament gauntlet -seeds 1)

"$fastchess" "${args[@]}" "${tournament[@]}" \
  -each tc="$tc" \
  -openings file="$openings" format=epd order=random -srand "$seed" \
  -repeat -rounds $((games / 2)) -concurrency "$concurrency" \
  -draw movenumber=40 movecount=8 score=10 -resign movecount=5 score=1000 \
  -pgnout file="$out/$name.pgn" -recover 2>&1 | tee "$out/$name.log"
