#!/usr/bin/python3
"""Checks tests/cli/run_case.py itself: what its update mode (ZARN_UPDATE=1)
writes into a case file must read back as the very bytes the command
printed, so that a case updated from a run passes on the next run.

A stand-in for the zarn binary (a shell script) prints the bytes of two
files of the case on standard output and standard error and ends with a
given status; every sample goes through update-then-check, and the section
writer and reader are also run directly on each sample.
"""
import os
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "cli", "run_case.py")
sys.path.insert(0, os.path.join(HERE, "cli"))
import run_case  # noqa: E402

# Byte strings that the plain form cannot hold, or only just can.
SAMPLES = [
    ("line feeds inside", b"a\nb\nc"),
    ("line feeds inside and last", b"error: x\n  at 1:2\n"),
    ("only a line feed, no text form", b"\r\n"),
    ("two line feeds at the end", b"x\t\x01\n\n"),
    ("empty lines between", b"\x00\n\n\nz\n"),
    ("a line that looks like a section", b"\x7f\n=== stdout\n=== file a\n"),
    ("a section line without a line feed", b"=== stderr"),
    ("backslashes and escape look-alikes", b"\\x0a \\\\ \\ end\\"),
    ("high bytes and carriage returns", bytes(range(0x80, 0x90)) + b"\r\rq\n"),
    ("every byte", bytes(range(256)) + b"\n" + bytes(range(255, -1, -1))),
    ("plain text", b"one\ntwo\n"),
    ("plain text with a section look-alike", b"ok\n=== stdout\n"),
]

# Section bodies the reader must refuse, with the body line (from 0) it must
# name: a \x not followed by two hexadecimal digits, bad hex sections.
MALFORMED = [
    ("escaped", "ok\\x41\nx \\xZZ y\n", 1, "'\\xZZ'"),
    ("escaped", "\\x-1\n", 0, "'\\x-1'"),
    ("escaped", "\\x+1\n", 0, "'\\x+1'"),
    ("escaped", "a\nb\n\\x 1\n", 2, "'\\x 1'"),
    ("escaped", "one hex digit at the end \\x4\n", 0, "'\\x4'"),
    ("escaped", "\\\\\\x\nz\n", 0, "'\\x'"),
    ("hex", "00 01\n0g\n", 1, "'g'"),
    ("hex", "abc\n", 0, "odd number"),
]

STAND_IN = "#!/bin/sh\ncat \"$1\"\ncat \"$2\" >&2\nexit \"$3\"\n"


def hex_section(name, data):
    body = "".join(data[i:i + 32].hex() + "\n" for i in range(0, len(data), 32))
    return f"=== file {name} hex\n{body}"


def check_sections(failures):
    for label, data in SAMPLES:
        mode, body = run_case.encode_expect(data)
        lines = body.splitlines(keepends=True)
        # A body line must never open a section of its own.
        if any(line.startswith("=== ") for line in lines):
            failures.append(f"{label}: the body has a section line: {body!r}")
        got = run_case.decode_body(lines, mode.strip() or "text")
        if got != data:
            failures.append(f"{label}: section{mode} reads back as {got!r}, not {data!r}")


def check_update(failures, work, zarn):
    for n, (label, data) in enumerate(SAMPLES):
        err = data[::-1]
        case = os.path.join(work, f"case{n}.t")
        with open(case, "w", encoding="latin-1", newline="") as f:
            f.write("# a case that update mode fills in\nargs: out.bin err.bin 3\n")
            f.write(hex_section("out.bin", data))
            f.write(hex_section("err.bin", err))
        env = dict(os.environ, ZARN_UPDATE="1")
        up = subprocess.run([sys.executable, RUNNER, zarn, case], env=env, capture_output=True)
        if up.returncode != 0:
            failures.append(f"{label}: update failed: {up.stdout!r} {up.stderr!r}")
            continue
        env.pop("ZARN_UPDATE")
        again = subprocess.run([sys.executable, RUNNER, zarn, case], env=env, capture_output=True)
        if again.returncode != 0 or again.stdout != b"ok\n":
            with open(case, "rb") as f:
                written = f.read()
            failures.append(f"{label}: the updated case fails:\n{written!r}\n{again.stdout.decode('latin-1')}")
        _, _, sections = run_case.parse_case(case)
        kinds = [s[0] for s in sections]
        if kinds != ["file", "file", "stdout", "stderr"]:
            failures.append(f"{label}: sections after the update: {kinds}")


def check_malformed(failures, work, zarn):
    """A malformed body fails its case with the case file's line, never a
    traceback of the runner."""
    for n, (mode, body, line, shown) in enumerate(MALFORMED):
        try:
            got = run_case.decode_body(body.splitlines(keepends=True), mode)
            failures.append(f"malformed {mode} body {body!r} read as {got!r}")
        except run_case.MalformedCase as e:
            if e.line != line or shown not in str(e):
                failures.append(f"malformed {mode} body {body!r}: line {e.line}, {e}")
        case = os.path.join(work, f"malformed{n}.t")
        with open(case, "w", encoding="latin-1", newline="") as f:
            f.write(f"args: out.bin err.bin 0\n=== file out.bin {mode}\n{body}=== file err.bin\n")
        r = subprocess.run([sys.executable, RUNNER, zarn, case], capture_output=True)
        said = f"FAILED: {case}:{3 + line}: malformed case file: ".encode()
        if r.returncode != 1 or not r.stdout.startswith(said) or r.stderr:
            failures.append(f"malformed {mode} body {body!r}: status {r.returncode}, "
                            f"{r.stdout!r} {r.stderr!r}")


# Header lines whose number does not read: the runner names the line.
BAD_HEADERS = ["status: one", "status: 1.5", "time-limit: soon", "time-limit: "]


def check_bad_headers(failures, work, zarn):
    for n, line in enumerate(BAD_HEADERS):
        case = os.path.join(work, f"header{n}.t")
        with open(case, "w") as f:
            f.write(f"args: out.bin err.bin 0\n{line}\n")
        r = subprocess.run([sys.executable, RUNNER, zarn, case], capture_output=True)
        said = f"{case}:2: not a number in header line: {line}\n".encode()
        if r.returncode != 1 or r.stderr != said or r.stdout:
            failures.append(f"header {line!r}: status {r.returncode}, {r.stdout!r} {r.stderr!r}")


def main():
    failures = []
    check_sections(failures)
    with tempfile.TemporaryDirectory(prefix="zarn-runner-") as work:
        zarn = os.path.join(work, "zarn-stand-in")
        with open(zarn, "w") as f:
            f.write(STAND_IN)
        os.chmod(zarn, stat.S_IRWXU)
        check_update(failures, work, zarn)
        check_malformed(failures, work, zarn)
        check_bad_headers(failures, work, zarn)
    for f in failures:
        print("FAILED:", f)
    if failures:
        return 1
    print(f"ok: {len(SAMPLES)} samples round-trip, {len(MALFORMED)} malformed bodies and "
          f"{len(BAD_HEADERS)} bad header numbers refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
