#!/usr/bin/python3
"""A short run of `zarn fuzz-tree` (label fuzz: the sanitizer tree runs it).

usage: fuzz_tree_test.py <zarn> <iterations> <seed>

The stream of a program touching many constructs, and a copy whose last
node's text length points far past the end, are each fuzzed: the command
ends 0, its counters sum to the iterations, and a second run prints the same
and leaves the same "fuzz-last.zrtree". That last variant, and every
hundredth variant replayed through print and build --tree, must end with
status 0 or 1: a refusal, never a crash.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_decoder  # noqa: E402

PROGRAM = b"""// many constructs
use io;

rec P {
    i32 x;
    u8 y;
}
enum C { A, B }
K :: 3;

i32 sum(i32 a, i32 b)
    test (1, 2) == 1;
{
    [4]i32 v;
    s := a;
    for i in usz(0)..4 {
        v[i] = b;
        s += v[i] * (a - 1);
    }
    match a {
        1, 2 { ret s; }
        else { s -= 1; }
    }
    if a > 1 && s != 0 { ret (s); } elif a < 0 { ret 1; }
    ret s;
}

i32 main() {
    P p;
    p.x = sum(2, 3);
    io.print("done\\n");
    ret p.x - 14 + K - 3;
}
"""
LABELS = ["iterations", "refused stream", "refused text", "refused check", "built", "wasm not built"]


def last_text_length_offset(data):
    """The offset of the last node's text length field."""
    files = stream_decoder.decode(data)
    last = files[-1]["nodes"][-1]
    # Text length, text, comment length, comment, child count, children.
    tail = 4 + len(last["text"]) + 4 + len(last["comment"]) + 4 + 6 * len(last["children"])
    return len(data) - tail


def counters(text):
    values = {}
    for line in text.decode().splitlines():
        label, value = line[:16].rstrip(), int(line[16:])
        values[label] = value
    return values


def fuzz(zarn, stream, iterations, seed, name):
    failures = []
    with tempfile.TemporaryDirectory(prefix="zarn-fuzz-") as d:
        path = os.path.join(d, "in.zrtree")
        with open(path, "wb") as fh:
            fh.write(stream)
        runs = []
        for _ in range(2):
            r = subprocess.run([zarn, "fuzz-tree", path, str(iterations), str(seed)], cwd=d, capture_output=True,
                               timeout=900)
            with open(os.path.join(d, "fuzz-last.zrtree"), "rb") as fh:
                runs.append((r.returncode, r.stdout, fh.read()))
        status, out, last = runs[0]
        if status != 0:
            failures.append("%s: fuzz-tree ended %d" % (name, status))
            return failures
        values = counters(out)
        if list(values) != LABELS:
            failures.append("%s: counter lines %r" % (name, list(values)))
        elif values["iterations"] != iterations or sum(values[k] for k in LABELS[1:]) != iterations:
            failures.append("%s: counters %r do not sum to %d" % (name, values, iterations))
        elif name == "stream" and values["built"] == 0:
            failures.append("%s: no variant was built: %r" % (name, values))
        if runs[1] != runs[0]:
            failures.append("%s: a second run printed or left something else" % name)
        for args in (["print", "--stream", "fuzz-last.zrtree"], ["print", "--faithful", "--stream", "fuzz-last.zrtree"],
                     ["build", "--tree", "--stream", "fuzz-last.zrtree", "--target", "linux", "-o", "p"]):
            r = subprocess.run([zarn] + args, cwd=d, capture_output=True, timeout=300)
            if r.returncode not in (0, 1):
                failures.append("%s: %s on the last variant ended %d: %r" % (name, args[0], r.returncode,
                                                                            r.stderr[-300:]))
    return failures


def main():
    zarn, iterations, seed = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="zarn-fuzz-") as d:
        with open(os.path.join(d, "main.zr"), "wb") as fh:
            fh.write(PROGRAM)
        r = subprocess.run([zarn, "tree", "main.zr", "--target", "linux"], cwd=d, capture_output=True, timeout=300)
    if r.returncode != 0 or not r.stdout.startswith(b"ZRTR"):
        print("tree wrote no stream: %r" % r.stderr)
        return 1
    stream = r.stdout
    # The last node's text length becomes 2^32 - 1: the index must not
    # take that text, nor an edit write past the variant.
    at = last_text_length_offset(stream)
    assert struct.unpack_from("<I", stream, at)[0] == len(stream_decoder.decode(stream)[-1]["nodes"][-1]["text"])
    far = stream[:at] + b"\xff\xff\xff\xff" + stream[at + 4:]
    failures = fuzz(zarn, stream, iterations, seed, "stream") + fuzz(zarn, far, iterations, seed + 1, "far text")
    for f in failures:
        print("FAIL", f)
    print("2 inputs, %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
