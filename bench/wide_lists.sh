#!/bin/sh
# Linearity of very wide lists: a record of n fields, an enum of n variants,
# a function of n parameters, a call passing n arguments (plain ones, and
# one in eight `wr` with the rest naming one variable), a match of n arms,
# n top-level constants (bench/wide_lists.py writes them). For each size,
# best of three runs of `zarn decls`, and of `zarn ir` and `zarn build
# --target linux` where the list reaches the checker; prints the time and the
# nanoseconds per member, which stay flat when the work is linear. With a
# third argument `duplicates`, every eighth member repeats an earlier name,
# which times the error path (the commands then end with status 1).
#
# Usage: bench/wide_lists.sh [path/to/zarn] ["sizes"] [duplicates]
# Environment: KINDS narrows the lists timed (default all but uses).
#        (default sizes: "10000 100000 1000000")
# Run by hand; it is no test.
set -eu
zarn=${1:-build/zarn}
sizes=${2:-"10000 100000 1000000"}
dup=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
best() {
  b=""
  for run in 1 2 3; do
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    t=$(( (e - s) / 1000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}
printf '%-9s %-8s %9s %12s %10s\n' kind command members "time us" "ns/member"
kinds=${KINDS:-"fields variants params args wrargs arms decls"}
for kind in $kinds; do
  for n in $sizes; do
    python3 "$(dirname "$0")/wide_lists.py" "$kind" "$n" "$tmp/w.zr" $dup
    case $kind in
      args|wrargs|arms|params) commands="decls ir build" ;;
      *) commands="decls" ;;
    esac
    for c in $commands; do
      if [ "$c" = build ]; then
        us=$(best "$zarn" build --target linux -o "$tmp/w" "$tmp/w.zr")
      else
        us=$(best "$zarn" "$c" "$tmp/w.zr")
      fi
      printf '%-9s %-8s %9d %12d %10d\n' "$kind" "$c" "$n" "$us" $(( us * 1000 / n ))
    done
  done
done
