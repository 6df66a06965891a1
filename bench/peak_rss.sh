#!/bin/sh
# Peak resident memory per source byte of `zarn parse`, `zarn decls` and
# `zarn build --target linux`, on a generated program and on a pathological
# input of many constants that all share one name (every one after the first
# is reported as already declared).
#
# Usage: bench/peak_rss.sh <zarn> [MiB of generated source, default 10] [duplicate constants, default 2000000]
# Prints one line per command and input: peak RSS in KiB (the smallest of
# RUNS runs, default 3, from /usr/bin/time), source bytes, RSS bytes per
# source byte, the smallest wall time in seconds and the last exit status.
#
# The generated program leaves out its imported functions (--linux): a Linux
# executable links no dynamic libraries, so the build would refuse every
# import. The build runs with --tests=off: the generator writes `assume`
# lines without `fails` examples, which the examples step reports, and this
# measures the compile, not the examples. The duplicate constants are errors
# by design: their build row ends with status 1.
set -u
zarn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mib=${2:-10}
dups=${3:-2000000}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 "$here/bench/gen_source.py" --linux "$tmp/gen.zr" "$mib" 1
python3 - "$tmp/dups.zr" "$dups" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write("nul main() { }\n")
    f.write("k :: 1;\n" * int(sys.argv[2]))
EOF

printf '%-8s %-6s %10s %10s %8s %8s %s\n' command input peak_KiB src_bytes rss/byte wall_s status
for input in gen dups; do
  file="$tmp/$input.zr"
  bytes=$(wc -c <"$file")
  for cmd in parse decls build; do
    best=0
    best_wall=0
    for _ in $(seq "$runs"); do
      case $cmd in
        build) set -- build --target linux --tests=off -o "$tmp/out" "$file" ;;
        *) set -- "$cmd" "$file" ;;
      esac
      /usr/bin/time -f '%M %e' -o "$tmp/time" "$zarn" "$@" >/dev/null 2>"$tmp/err"
      status=$?
      # A failing command adds a line before the figures.
      read -r kib wall <<EOT
$(tail -n 1 "$tmp/time")
EOT
      # The smallest peak of the runs: other processes cannot raise our own
      # RSS, but the first run may fault in more of the binary's pages.
      if [ "$best" -eq 0 ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
      if [ "$best_wall" = 0 ] || [ "$(echo "$wall < $best_wall" | bc)" = 1 ]; then best_wall=$wall; fi
    done
    ratio=$(echo "scale=2; $best * 1024 / $bytes" | bc)
    printf '%-8s %-6s %10s %10s %8s %8s %s\n' "$cmd" "$input" "$best" "$bytes" "$ratio" "$best_wall" "$status"
  done
done
