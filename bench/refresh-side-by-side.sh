#!/usr/bin/env bash
# The first-refresh comparison, one round: the floor (bench/RefreshFloor) and the reader's first
# refresh (tools/RefreshRun), each as a whole process on disk and on /dev/shm, with its peak memory.
# Run it through the peer script, which serves the feeds and times the peer reader in the same run:
#   ../shared/bench/peer-refresh.sh ../shared/corpus/feeds/real 5 -- bench/refresh-side-by-side.sh
# or through bench/refresh-rounds.sh, which serves them itself and prints the medians.
# NZ_BUILD names the build tree (default build/), NZ_DISK_DIR the folder on disk (default /tmp).
# With NZ_COUNT_SYNCS=1 each process runs once more under strace to count its fdatasync and fsync
# calls (strace must be installed; it slows the process, so that run is not timed).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${NZ_BUILD:-$here/../build}
: "${FEED_URLS:?run through peer-refresh.sh, which sets FEED_URLS}"
for where in disk shm; do
  dir=${NZ_DISK_DIR:-/tmp}
  [ "$where" = shm ] && dir=/dev/shm
  TMPDIR=$dir /usr/bin/time -f "floor $where %e s, peak %M KB" "$build/bench/RefreshFloor"
  TMPDIR=$dir /usr/bin/time -f "ours $where %e s, peak %M KB" "$build/tools/RefreshRun"
  if [ "${NZ_COUNT_SYNCS:-0}" = 1 ]; then
    for program in bench/RefreshFloor tools/RefreshRun; do
      out=$(mktemp)
      TMPDIR=$dir strace -f -c -e trace=fdatasync,fsync -o "$out" "$build/$program" >/dev/null
      echo "$(basename "$program") $where syncs: $(awk '$NF=="fdatasync"||$NF=="fsync"{n+=$4} END{print n+0}' "$out")"
      rm -f "$out"
    done
  fi
done
