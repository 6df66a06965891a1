#!/usr/bin/python3
"""`print` on a stream whose trees need more memory than the process may
have: the reader's out-of-memory error (code 27) ends the command with
"zarn: out of memory" and status 2, not a crash and not a stream error.

usage: memory_cap_test.py <zarn>

The stream is small (some 13 MB) but each node carries a comment of 65,536
line feeds, which the reader keeps as 65,537 comment lines: about 1.7 MB of
tree per node, 340 MB in all, against an address-space cap of 256 MB. A
sanitizer build reserves terabytes of shadow memory and cannot run under
such a cap; there the test is skipped.
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_decoder  # noqa: E402


def stream(nodes):
    out = bytearray(b"ZRTR\x04\x00") + struct.pack("<I", 60)
    for k, name in enumerate(stream_decoder.KIND_NAMES, 1):
        out += bytes([k, len(name)]) + name.encode()
    out += struct.pack("<III", 1, 1, 0)
    out += struct.pack("<I", 4) + b"m.zr" + struct.pack("<II", nodes + 1, nodes + 1)
    comment = b"\n" * 65536
    records = [struct.pack("<IBBI4II", i, stream_decoder.KIND["D_USE"], 0, 0, 0, 0, 0, 0, 1) + b"a" +
               struct.pack("<I", len(comment)) + comment + struct.pack("<I", 0) for i in range(1, nodes + 1)]
    out += b"".join(records)
    out += struct.pack("<IBBI4IIII", nodes + 1, stream_decoder.KIND["FILE"], 0, 0, 0, 0, 0, 0, 0, 0, 0)
    return bytes(out)


def main():
    zarn = sys.argv[1]
    if b"__asan_init" in open(zarn, "rb").read():
        print("skipped: a sanitizer build cannot run under an address-space cap")
        return 0
    cap = 256 << 20

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "big.zrtree")
        with open(path, "wb") as f:
            f.write(stream(200))
        r = subprocess.run([zarn, "print", "--stream", path], capture_output=True, preexec_fn=limit, timeout=120)
    failures = []
    if r.returncode != 2:
        failures.append("status %d, expected 2" % r.returncode)
    if r.stderr != b"zarn: out of memory\n":
        failures.append("stderr %r" % r.stderr[:200])
    if r.stdout:
        failures.append("something on standard output")
    for f in failures:
        print("FAIL", f)
    print("%d passed, %d failed" % (1 - min(1, len(failures)), min(1, len(failures))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
