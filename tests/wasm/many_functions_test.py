#!/usr/bin/env python3
"""Programs of many functions (bench/gen_int_program.py) as wasm32 and wasm64
modules: each passes wasm-validate, ends under node with the status of the
same program built for Linux, and its sections, read here one by one, end
exactly at the end of the file. Its name section holds every function's
name at its index, as wasm-objdump reads it too.

The sizes are picked so that the name section's lengths take one, two and
three LEB128 bytes, and so that the largest program's code is reserved in a
region of 2 MiB pages.

Usage: many_functions_test.py <zarn>
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "host.js")
GENERATOR = os.path.join(HERE, "..", "..", "bench", "gen_int_program.py")
TIME_LIMIT = 120

# Functions, and the LEB128 bytes of the name subsection's length.
CASES = [
    (3, 1),
    (20, 2),
    (2000, 3),
]


def uleb(data, at):
    """The value of the unsigned LEB128 at `at`, and the offset after it."""
    value = 0
    shift = 0
    while True:
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, at


def sections(data):
    """(id, payload start, payload end) of every section; raises when one
    runs past the end of the file."""
    assert data[:8] == b"\x00asm\x01\x00\x00\x00", "not a wasm module"
    at = 8
    found = []
    while at < len(data):
        section_id = data[at]
        size, start = uleb(data, at + 1)
        end = start + size
        if end > len(data):
            raise ValueError(f"section {section_id} at {at} ends at {end}, past the file's {len(data)} bytes")
        found.append((section_id, start, end))
        at = end
    return found


def function_names(data, start, end):
    """The function names of a name section, as {index: name}, and the
    LEB128 bytes of the function-names subsection's length."""
    length, at = uleb(data, start)
    assert data[at:at + length] == b"name", "custom section is not the name section"
    at += length
    assert data[at] == 1, f"subsection {data[at]}, wanted 1 (function names)"
    size, entries = uleb(data, at + 1)
    width = entries - (at + 1)
    assert entries + size == end, f"the subsection ends at {entries + size}, the section at {end}"
    count, at = uleb(data, entries)
    names = {}
    for _ in range(count):
        index, at = uleb(data, at)
        length, at = uleb(data, at)
        names[index] = data[at:at + length].decode()
        at += length
    assert at == end, f"the names end at {at}, the section at {end}"
    return names, width


def expected_names(count):
    # No imports but the host exit, then the functions in order, main and
    # _start.
    names = {0: "host.exit"}
    for i in range(count):
        names[1 + i] = f"p.g{i}"
    names[1 + count] = "p.main"
    names[2 + count] = "_start"
    return names


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=TIME_LIMIT)


def check_module(zarn, tmp, source, count, width, target, linux_status):
    label = f"{count} functions, {target}"
    wide = target == "wasm64"
    out = os.path.join(tmp, f"p-{target}.wasm")
    r = run([zarn, "build", "--tests=off", "--target", target, "-o", out, source])
    if r.returncode != 0:
        return [f"{label}: build status {r.returncode}: {r.stderr}"]
    failures = []
    r = run(["wasm-validate"] + (["--enable-memory64"] if wide else []) + [out])
    if r.returncode != 0:
        failures.append(f"{label}: wasm-validate: {r.stdout}{r.stderr}")
    r = run(["node"] + (["--experimental-wasm-memory64"] if wide else []) + [HOST, out])
    if r.returncode != linux_status or r.stdout or r.stderr:
        failures.append(f"{label}: node status {r.returncode} (Linux {linux_status}): {r.stdout}{r.stderr}")
    with open(out, "rb") as f:
        data = f.read()
    try:
        found = sections(data)
    except (ValueError, AssertionError, IndexError) as e:
        return failures + [f"{label}: {e}"]
    ids = [s[0] for s in found]
    if ids != [1, 2, 3, 5, 6, 7, 10, 0]:
        failures.append(f"{label}: sections {ids}")
    custom = [s for s in found if s[0] == 0]
    if not custom:
        return failures + [f"{label}: no name section"]
    try:
        names, got_width = function_names(data, custom[-1][1], custom[-1][2])
    except (AssertionError, IndexError, UnicodeDecodeError) as e:
        return failures + [f"{label}: name section: {e}"]
    if got_width != width:
        failures.append(f"{label}: the names' length takes {got_width} bytes, the case wants {width}")
    want = expected_names(count)
    if names != want:
        wrong = [i for i in sorted(set(names) | set(want)) if names.get(i) != want.get(i)]
        failures.append(f"{label}: {len(wrong)} names differ, first at {wrong[0]}: "
                        f"{names.get(wrong[0])!r}, wanted {want.get(wrong[0])!r}")
    r = run(["wasm-objdump", "-x", "-j", "name", out])
    listed = re.findall(r"- func\[(\d+)\] <([^>]*)>", r.stdout)
    if {int(i): n for i, n in listed} != want:
        failures.append(f"{label}: wasm-objdump lists {len(listed)} names, not the {len(want)} wanted")
    return failures


def main():
    zarn = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-many-") as tmp:
        stem = os.path.join(tmp, "p")
        source = stem + ".zr"
        for count, width in CASES:
            r = run([sys.executable, GENERATOR, stem, str(count)])
            if r.returncode != 0:
                failures.append(f"{count} functions: the generator failed: {r.stderr}")
                continue
            exe = os.path.join(tmp, "p-linux")
            r = run([zarn, "build", "--tests=off", "--target", "linux", "-o", exe, source])
            if r.returncode != 0:
                failures.append(f"{count} functions: Linux build status {r.returncode}: {r.stderr}")
                continue
            linux_status = run([exe]).returncode
            for target in ("wasm32", "wasm64"):
                failures += check_module(zarn, tmp, source, count, width, target, linux_status)
    for f in failures:
        print(f)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
