#!/bin/sh
# Compares what two zarn binaries print for the front-end commands (lex,
# parse, parse --positions, decls, callgraph) on generated programs and on
# the .zr files of the CLI cases and the corpus. Used when a change to the
# lexer, parser or collection must not change any output.
#
# Usage: bench/compare_front_outputs.sh <old zarn> <new zarn> [MiB of generated source, default 10]
# Prints one line per difference and exits 1 if there was any.
set -u
old=$1
new=$2
mib=${3:-10}
# Each command runs in its file's directory: make the binaries' paths absolute.
case $old in /*) ;; *) old=$(pwd)/$old ;; esac
case $new in /*) ;; *) new=$(pwd)/$new ;; esac
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/bench/gen_source.py" "$tmp/gen1.zr" "$mib" 1
python3 "$here/bench/gen_source.py" "$tmp/gen2.zr" 1 7
differences=0
compare() {
  # $1 = file, rest = command words before the file
  file=$1
  shift
  (cd "$(dirname "$file")" && "$old" "$@" "$file") >"$tmp/o.out" 2>"$tmp/o.err"
  old_status=$?
  (cd "$(dirname "$file")" && "$new" "$@" "$file") >"$tmp/n.out" 2>"$tmp/n.err"
  new_status=$?
  if [ $old_status -ne $new_status ] || ! cmp -s "$tmp/o.out" "$tmp/n.out" ||
     ! cmp -s "$tmp/o.err" "$tmp/n.err"; then
    echo "differs: $* $file (status $old_status -> $new_status)"
    differences=$((differences + 1))
  fi
}
files="$tmp/gen1.zr $tmp/gen2.zr $(find "$here/tests" -name '*.zr' | sort)"
for f in $files; do
  compare "$f" lex
  compare "$f" parse
  compare "$f" parse --positions
  compare "$f" decls
  compare "$f" callgraph
done
echo "$differences difference(s) over $(echo "$files" | wc -w) files"
[ $differences -eq 0 ]
