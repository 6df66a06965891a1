#!/bin/sh
# Run times of the compute kernels (bench/kernels/*.zr, larger copies of
# corpus programs, each with a C twin): zarn -O0 and -O1 next to gcc -O1 and
# tcc, fastest of <runs> interleaved runs, with the ratios. Every build must
# print the same line first (bench/kernels.py).
#
# Usage: bench/kernels.sh [path/to/zarn] [runs, default 5] [kernel names]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
[ $# -gt 0 ] && shift
exec python3 "$(dirname "$0")/kernels.py" "$zarn" "$@"
