#!/bin/sh
# Disassembly speed of the AArch64 decoder and of `zarn dis-wasm`, each next
# to LLVM's or wabt's disassembler on the same bytes, timed in the same run.
#
# AArch64: the code of every corpus program built for linux-arm64 (-O0),
# from 0x400120 to the end of the executable segment, joined and repeated
# to about 4 MiB. The decoder runs over it through the test tool
# a64_dis_words (--binary); llvm-objdump -d disassembles an object holding
# the same words (llvm-mc .inst). wasm: tests/wasm/all_opcodes.wat with its
# `run` function repeated to a module of about 2 MiB, through `zarn dis-wasm`
# and `wasm-objdump -d`. Output goes to /dev/null for all; best of three
# runs; prints MiB/s of each and the ratio (target: no slower).
#
# Usage: bench/dis_speed.sh [build dir, default build]
# Run by hand on an idle machine; it is no test.
set -eu
build=${1:-build}
zarn=$build/zarn
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$here/best_of_three.sh"
rate() { awk -v b="$1" -v us="$2" 'BEGIN { printf "%.1f", b / 1048576 / (us / 1e6) }'; }

for p in "$here"/../tests/corpus/*.zr; do
  "$zarn" build --target linux-arm64 --tests=off -o "$tmp/p" "$p" >/dev/null 2>&1 || continue
  python3 - "$tmp/p" >> "$tmp/code.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
phoff, = struct.unpack_from("<Q", data, 0x20)
size, count = struct.unpack_from("<HH", data, 0x36)
for i in range(count):
    t, flags, off, vaddr, _, filesz, _, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + i * size)
    if t == 1 and flags & 1:
        start = off + 0x400120 - vaddr
        sys.stdout.buffer.write(data[start:off + filesz][: (off + filesz - start) // 4 * 4])
PY
done
one=$(wc -c < "$tmp/code.bin")
copies=$(( (4 << 20) / one + 1 ))
i=0
while [ "$i" -lt "$copies" ]; do cat "$tmp/code.bin" >> "$tmp/all.bin"; i=$((i + 1)); done
bytes=$(wc -c < "$tmp/all.bin")
python3 -c "
import struct, sys
d = open('$tmp/all.bin', 'rb').read()
sys.stdout.write(''.join('.inst 0x%08x\n' % w for w in struct.unpack('<%dI' % (len(d) // 4), d)))
" > "$tmp/all.s"
llvm-mc -triple=aarch64 -filetype=obj "$tmp/all.s" -o "$tmp/all.o"
ours=$(best "$build/a64_dis_words" --binary "$tmp/all.bin" 1)
theirs=$(best llvm-objdump -d --no-show-raw-insn "$tmp/all.o")
echo "AArch64 code: $bytes bytes (the corpus's $one bytes x $copies)"
echo "zarn decoder:  $(rate "$bytes" "$ours") MiB/s"
echo "llvm-objdump:  $(rate "$bytes" "$theirs") MiB/s"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "decoder / llvm-objdump speed: %.2f\n", b / a }'

python3 - "$here/../tests/wasm/all_opcodes.wat" "$tmp/big.wat" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
start = text.index("  (func $run")
end = text.rindex(")")
run = text[start:end]
copies = "".join(run.replace("$run", "$run%d" % i, 1) for i in range(3000))
open(sys.argv[2], "w").write(text[:end] + copies + ")\n")
PY
wat2wasm --enable-threads --no-check "$tmp/big.wat" -o "$tmp/big.wasm"
wbytes=$(wc -c < "$tmp/big.wasm")
ours=$(best "$zarn" dis-wasm "$tmp/big.wasm")
theirs=$(best wasm-objdump -d "$tmp/big.wasm")
echo "wasm module: $wbytes bytes"
echo "zarn dis-wasm: $(rate "$wbytes" "$ours") MiB/s"
echo "wasm-objdump:  $(rate "$wbytes" "$theirs") MiB/s"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "dis-wasm / wasm-objdump speed: %.2f\n", b / a }'
