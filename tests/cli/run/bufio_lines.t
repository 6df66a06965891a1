# The embedded bufio module gathers small writes and sends them when its
# buffer is full or flushed: 40 numbered lines through a 64-byte buffer,
# then a line to standard error unbuffered.
args: build --target linux lines.zr
run: ./lines
status: 0
=== file lines.zr
use io;
use fmt;
use bufio;

nul main() {
    [64]u8 space;
    bufio.Writer w;
    bufio.stdout_writer(out w, space[0..64]);
    [fmt.DEC_DIGITS]u8 d;
    for i in u64(1)..=40 {
        bufio.write(wr w, "line ");
        bufio.write(wr w, fmt.dec(i * i, wr d));
        bufio.write(wr w, "\n");
    }
    bufio.flush(wr w);
    io.eprint("done\n");
}
=== stdout
line 1
line 4
line 9
line 16
line 25
line 36
line 49
line 64
line 81
line 100
line 121
line 144
line 169
line 196
line 225
line 256
line 289
line 324
line 361
line 400
line 441
line 484
line 529
line 576
line 625
line 676
line 729
line 784
line 841
line 900
line 961
line 1024
line 1089
line 1156
line 1225
line 1296
line 1369
line 1444
line 1521
line 1600
=== stderr
done
