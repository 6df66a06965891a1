#!/usr/bin/env bash
# Runs the Windows tests (tests/windows_test.py, and windows_lib_test.py
# with --lib) again and again, each run on a fresh wine prefix, in several
# lanes at once so that the machine is loaded, and counts the runs that
# passed. A run that fails keeps its output in <work dir>/fail-<lane>-<run>.log.
# No run is repeated. ZARN_WINEDEBUG (e.g. "+process,+loaddll,+seh") is passed
# on to wine, so that a failed run's log shows how far wine got.
# Usage: scripts/windows_loop.sh <zarn> <runs> [lanes] [--lib]
set -uo pipefail
zarn=$(realpath "${1:?usage: windows_loop.sh <zarn> <runs> [lanes] [--lib]}")
runs=${2:?usage: windows_loop.sh <zarn> <runs> [lanes] [--lib]}
lanes=${3:-4}
test=windows_test.py
[ "${4:-}" = "--lib" ] && test=windows_lib_test.py
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zarn-winloop-XXXXXX)
echo "runs of $test in $work; load $(cut -d" " -f1-3 /proc/loadavg)"
lane() {
  local l=$1 i prefix
  for ((i = l; i < runs; i += lanes)); do
    prefix=$work/prefix-$l
    rm -rf "$prefix"
    if [ "$test" = windows_test.py ]; then
      args=("$zarn" "$src" "$prefix")
    else
      args=("$zarn" "$prefix")
    fi
    if python3 "$src/tests/$test" "${args[@]}" >"$work/run-$l-$i.log" 2>&1; then
      echo pass >"$work/result-$i"
    else
      echo fail >"$work/result-$i"
      mv "$work/run-$l-$i.log" "$work/fail-$l-$i.log"
      echo "run $i failed: $work/fail-$l-$i.log"
    fi
    rm -f "$work/run-$l-$i.log"
  done
  rm -rf "$work/prefix-$l"
}
for ((l = 0; l < lanes; l++)); do
  lane "$l" &
done
wait
passed=$(cat "$work"/result-* 2>/dev/null | grep -c pass)
failed=$(cat "$work"/result-* 2>/dev/null | grep -c fail)
echo "$passed passed, $failed failed; load $(cut -d" " -f1-3 /proc/loadavg)"
[ "$failed" -eq 0 ] && [ "$passed" -eq "$runs" ]
