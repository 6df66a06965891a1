#!/bin/sh
# Disassembly speed of `zarn dis-x64` next to `llvm-objdump -d` on the same
# bytes, timed in the same run: the .text of a Windows executable built from
# the benchmark generator's program (bench/gen_source.py) at -O1, a few MiB
# of the code the compiler writes. dis-x64 lists the extracted bytes;
# llvm-objdump disassembles the executable's .text (-M intel, no raw bytes,
# output to /dev/null for both). Prints MiB/s of each, best of three runs,
# and their ratio.
#
# Usage: bench/dis_x64_speed.sh [path/to/zarn] [source MiB, default 4]
# Run by hand on an idle machine; it is no test.
set -eu
zarn=${1:-build/zarn}
mib=${2:-4}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/gen_source.py" "$tmp/p.zr" "$mib" 1
"$zarn" build -O1 --tests=off -o "$tmp/p.exe" "$tmp/p.zr"
llvm-objcopy -O binary --only-section=.text "$tmp/p.exe" "$tmp/text.bin"
bytes=$(wc -c < "$tmp/text.bin")
. "$(dirname "$0")/best_of_three.sh"
ours=$(best "$zarn" dis-x64 "$tmp/text.bin")
theirs=$(best llvm-objdump -d -M intel --no-show-raw-insn "$tmp/p.exe")
rate() { awk -v b="$bytes" -v us="$1" 'BEGIN { printf "%.1f", b / 1048576 / (us / 1e6) }'; }
echo "code: $bytes bytes"
echo "zarn dis-x64:  $(rate "$ours") MiB/s"
echo "llvm-objdump:  $(rate "$theirs") MiB/s"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "dis-x64 / llvm-objdump speed: %.2f\n", b / a }'
