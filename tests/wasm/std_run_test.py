#!/usr/bin/env python3
"""The wasm `os`, `io` and `mem` texts at run time, under the node host of
programs (tests/wasm/host.js), on wasm32 and wasm64: a program reads its
arguments (`os.arg(0)` is "zarn") and a file from the input blob, writes
both streams, takes an arena beyond the memory it starts with (the heap
base is the end of the initial memory, so the arena grows it) and ends with
the status it gives `os.exit`. With an empty input it sees one argument.

Usage: std_run_test.py <zarn>
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import HOST, TIME_LIMIT  # noqa: E402

PROGRAM = """\
use io;
use os;
use mem;

i32 main() {
  usz n = os.arg_count();
  usz i = 0;
  for i < n {
    io.println(os.arg(i));
    i = i + 1;
  }
  mem.Arena a;
  if !mem.arena_init(out a, 300000) { ret 9; }
  []u8 big = mem.alloc(wr a, 200000, 16);
  mem.fill(wr big, 7);
  []u8 data;
  if !os.read_file("in.txt", wr a, out data) { ret 8; }
  io.print(data);
  io.eprint("to stderr\\n");
  os.exit(i32(big[199999]) + 10);
  ret 0;
}
"""

# (host arguments, status, stdout, stderr)
RUNS = [
    (["--file", "in.txt", "data.txt", "--", "one", "two words"], 17, "zarn\none\ntwo words\nfile text\n",
     "to stderr\n"),
    # No input file: read_file fails after the one argument is printed.
    ([], 8, "zarn\n", ""),
]


def main():
    for tool in ("node", "wasm-validate"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 77
    zarn = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "p.zr"), "w") as f:
            f.write(PROGRAM)
        with open(os.path.join(tmp, "data.txt"), "w") as f:
            f.write("file text\n")
        for isa in ("wasm32", "wasm64"):
            module = os.path.join(tmp, "p-%s.wasm" % isa)
            r = subprocess.run([zarn, "build", "--target", isa, "-o", module, "p.zr"], cwd=tmp, capture_output=True,
                               text=True, timeout=TIME_LIMIT)
            if r.returncode != 0:
                failures.append("%s: build failed: %s" % (isa, r.stderr.strip()))
                continue
            flags = ["--enable-threads"] + (["--enable-memory64"] if isa == "wasm64" else [])
            v = subprocess.run(["wasm-validate"] + flags + [module], capture_output=True, text=True)
            if v.returncode != 0:
                failures.append("%s: wasm-validate: %s" % (isa, v.stderr.strip()))
            node = ["node"] + (["--experimental-wasm-memory64"] if isa == "wasm64" else [])
            for args, status, out, err in RUNS:
                r = subprocess.run(node + [HOST, module] + args, cwd=tmp, capture_output=True, text=True,
                                   timeout=TIME_LIMIT)
                if (r.returncode, r.stdout, r.stderr) != (status, out, err):
                    failures.append("%s %r: status %d, stdout %r, stderr %r" % (isa, args, r.returncode, r.stdout,
                                                                               r.stderr))
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
