# Frame arrays read and written from rbp directly (bytes, u32 elements
# through an element address, i64 words), constants stored as immediates,
# built with the allocation check and with one general register. The
# argument count moves the bound, so nothing folds at compile time; -O0
# gives the same status.
args: build -O1 --target linux --tests=off --verify-alloc --regs=1 -o p t.zr
run: ./p a b c
status: 37
=== file t.zr
use os;
u64 marks(usz n) {
  [64]bool seen;
  [16]u32 cells;
  [4]i64 words;
  u64 s = 0;
  for i in usz(0)..16 { cells[i] = 7; }
  for w in usz(0)..4 { words[w] = -2; }
  for j in usz(0)..n { seen[j & 63] = true; cells[j & 15] = cells[j & 15] * 3; words[j & 3] -= 1; }
  for k in usz(0)..64 { if seen[k] { s += u64(cells[k & 15]); } }
  ret s + u64(words[0] * words[3]);
}
i32 main() { ret i32(marks(16 + os.arg_count()) & 127); }
