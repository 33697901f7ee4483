#!/usr/bin/env bash
# Self-play cut into shards by seed and spread with GNU parallel over the cores of this machine or
# over several machines. Each shard writes its own file, renamed into place only when the shard
# has finished, so running the same command again plays only the shards that failed or never ran.
# Run from the repository root; see README, "Tuning the evaluation tables".
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: tools/tuning/selfplay_shards.sh --out DIR [options]
  --out DIR            where the shards go: shard-SEED.txt (finished), .part (being written),
                       .log (the shard's progress), joblog (GNU parallel's record of every run)
  --shards N           number of shards (default 2)
  --seed N             seed of the first shard; shard i plays with seed N + i - 1 (default 1)
  --positions N        positions per shard (default 50000)
  --nodes N            search effort per move in nodes (default 5000)
  --jobs N             shards at a time on each host (default: its number of cores)
  --openings FILE      opening positions (default ../shared/tools/match/openings.epd)
  --selfplay FILE      the self-play program (default build/release/tools/selfplay)
  --no-scores          leave out the search score after each result
  --sshlogin LIST      hosts, comma separated, as GNU parallel takes them: ":" is this
                       machine, "4/user@host" a host with 4 shards at a time
  --sshloginfile FILE  the same, one host a line
Every host needs ssh without a password from here and rsync; the program and the openings are copied
to it and the finished shards copied back, each to the same absolute path as here.
TEXT
}

out="" shards=2 seed=1 positions=50000 nodes=5000 jobs="" scores=--scores
openings=../shared/tools/match/openings.epd selfplay=build/release/tools/selfplay
hosts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --shards) shards=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --positions) positions=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --openings) openings=$2; shift 2 ;;
    --selfplay) selfplay=$2; shift 2 ;;
    --no-scores) scores=""; shift ;;
    --sshlogin) hosts+=(--sshlogin "$2"); shift 2 ;;
    --sshloginfile) hosts+=(--sshloginfile "$2"); shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || { usage >&2; exit 2; }
command -v parallel >/dev/null || { echo "GNU parallel is needed (apt-get install parallel)" >&2; exit 2; }
[ -x "$selfplay" ] || { echo "self-play program not found: $selfplay (make release)" >&2; exit 2; }
[ -f "$openings" ] || { echo "openings not found: $openings" >&2; exit 2; }
mkdir -p "$out"
# Absolute paths: a host gets the program and the openings at the same place as here.
selfplay=$(realpath "$selfplay") openings=$(realpath "$openings") out=$(realpath "$out")

# One shard: skipped when its file is there; otherwise played into a .part file that becomes
# the shard's file only when the program ends well.
shard="test -s $out/shard-{}.txt || { nice -n 19 $selfplay --out $out/shard-{}.part --seed {} \
--positions $positions --nodes $nodes --openings $openings $scores 2>$out/shard-{}.log \
&& mv $out/shard-{}.part $out/shard-{}.txt; }"

# Only the shards without a finished file are handed to GNU parallel, whatever the job log says
# of earlier runs (a finished shard whose file was removed is played again); the log is appended to.
missing=()
for ((s = seed; s < seed + shards; ++s)); do [ -s "$out/shard-$s.txt" ] || missing+=("$s"); done
options=(--joblog "+$out/joblog" --halt never)
[ -n "$jobs" ] && options+=(--jobs "$jobs")
if [ ${#hosts[@]} -gt 0 ]; then
  options+=("${hosts[@]}" --workdir ... --basefile "$selfplay" --basefile "$openings" --return "$out/shard-{}.txt")
fi

status=0
if [ ${#missing[@]} -gt 0 ]; then parallel "${options[@]}" "$shard" ::: "${missing[@]}" || status=$?; fi

done_count=0
for ((s = seed; s < seed + shards; ++s)); do [ -s "$out/shard-$s.txt" ] && done_count=$((done_count + 1)); done
lines=$(cat "$out"/shard-*.txt 2>/dev/null | wc -l)
echo "shards finished: $done_count of $shards ($lines positions in $out)"
if [ "$done_count" -lt "$shards" ]; then
  echo "some shards failed (see $out/joblog and $out/shard-*.log); run the same command again to play them" >&2
  exit 1
fi
exit "$status"
