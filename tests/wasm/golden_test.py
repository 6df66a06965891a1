#!/usr/bin/env python3
"""The module files of the two smallest programs, byte for byte, on wasm32
and wasm64; each must pass wasm-validate and end under node with main's
status.

Usage: golden_test.py <zarn>
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import HOST, TIME_LIMIT, finish  # noqa: E402


def section(section_id, payload):
    assert len(payload) < 128
    return bytes([section_id, len(payload)]) + payload


def name(text):
    return bytes([len(text)]) + text.encode()


def module(wide, returns_i32):
    """The expected file: i32 main() { ret 42; } or nul main() {} in p.zr."""
    vt = 0x7E if wide else 0x7F
    const = 0x42 if wide else 0x41
    if returns_i32:
        # (i32) -> () of the exit import, () -> i32 of main, () -> () of _start.
        types = bytes([3, 0x60, 1, 0x7F, 0, 0x60, 0, 1, 0x7F, 0x60, 0, 0])
        functions = bytes([2, 1, 2])
    else:
        types = bytes([2, 0x60, 1, 0x7F, 0, 0x60, 0, 0])
        functions = bytes([2, 1, 1])
    imports = bytes([1]) + name("host") + name("exit") + bytes([0x00, 0])
    # No constant data: 65 pages; globals stack top 4198416, heap base
    # 4259840, stack limit 4112.
    memory = bytes([1, 0x04 if wide else 0x00, 65])
    globals_ = bytes([3,
                      vt, 1, const, 0x90, 0xA0, 0x80, 0x02, 0x0B,
                      vt, 0, const, 0x80, 0x80, 0x84, 0x02, 0x0B,
                      vt, 0, const, 0x90, 0x20, 0x0B])
    exports = bytes([2]) + name("memory") + bytes([0x02, 0]) + name("_start") + bytes([0x00, 2])
    # Locals: frame pointer, saved stack pointer (pointer width), three i32
    # and one i64 scratch, and on wasm64 three i64 pointer scratch locals.
    locals_ = bytes([3, 2, 0x7E, 3, 0x7F, 4, 0x7E]) if wide else bytes([2, 5, 0x7F, 1, 0x7E])
    if returns_i32:
        # block (result i32), i32.const 42, br 0, unreachable, end; end.
        body = locals_ + bytes([0x02, 0x7F, 0x41, 42, 0x0C, 0, 0x00, 0x0B, 0x0B])
        start = bytes([0, 0x10, 1, 0x10, 0, 0x0B])
    else:
        body = locals_ + bytes([0x02, 0x40, 0x0B, 0x0B])
        start = bytes([0, 0x10, 1, 0x41, 0, 0x10, 0, 0x0B])
    code = bytes([2, len(body)]) + body + bytes([len(start)]) + start
    names = bytes([3, 0]) + name("host.exit") + bytes([1]) + name("p.main") + bytes([2]) + name("_start")
    custom = name("name") + bytes([1, len(names)]) + names
    return (b"\x00asm\x01\x00\x00\x00" + section(1, types) + section(2, imports) + section(3, functions) +
            section(5, memory) + section(6, globals_) + section(7, exports) + section(10, code) +
            section(0, custom))


CASES = [
    ("i32 main() { ret 42; }\n", True, 42),
    ("nul main() {}\n", False, 0),
]


def hex_lines(data):
    return "\n".join(data[i:i + 16].hex(" ") for i in range(0, len(data), 16))


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-golden-") as tmp:
        source = os.path.join(tmp, "p.zr")
        for text, returns_i32, status in CASES:
            with open(source, "w") as f:
                f.write(text)
            for target in ("wasm32", "wasm64"):
                wide = target == "wasm64"
                label = f"{target} {text.strip()}"
                out = os.path.join(tmp, "p.wasm")
                r = subprocess.run([zarn, "build", "--target", target, "-o", out, source], capture_output=True,
                                   text=True, timeout=TIME_LIMIT)
                if r.returncode != 0:
                    print(f"{label}: build status {r.returncode}: {r.stderr}")
                    failures += 1
                    continue
                with open(out, "rb") as f:
                    got = f.read()
                want = module(wide, returns_i32)
                if got != want:
                    print(f"{label}: bytes differ\nwanted:\n{hex_lines(want)}\ngot:\n{hex_lines(got)}")
                    failures += 1
                validate = ["wasm-validate"] + (["--enable-memory64"] if wide else []) + [out]
                r = subprocess.run(validate, capture_output=True, text=True, timeout=TIME_LIMIT)
                if r.returncode != 0:
                    print(f"{label}: wasm-validate: {r.stdout}{r.stderr}")
                    failures += 1
                node = ["node"] + (["--experimental-wasm-memory64"] if wide else []) + [HOST, out]
                r = subprocess.run(node, capture_output=True, text=True, timeout=TIME_LIMIT)
                if r.returncode != status or r.stdout or r.stderr:
                    print(f"{label}: node status {r.returncode} (wanted {status}): {r.stdout}{r.stderr}")
                    failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
