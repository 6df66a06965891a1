#!/usr/bin/env python3
"""The checker's CLI diagnostic cases once more, built for wasm32.

The wasm road runs the same checker, so every case of tests/cli/check-*/ and
tests/cli/checked/ that ends with diagnostics (status 1) from `build` or `ir`
must give the same diagnostics with `build --target wasm32` (the `match`
errors among them, which the wasm table plan must report once each): the same lines,
byte for byte, status 1, and no module written. Two kinds of differences are
allowed, and no others:

- lines "not supported by the stage-0 backend yet: <what> on the wasm32
  target", for the constructs whose wasm code is not built yet (vectors
  and the `simd` builtins); a function without a diagnostic of its own that
  uses one gets that line;
- the lines of WASM_DIFFERS below, each a diagnostic that belongs to the
  case's own target and not to wasm, with why.

A program without `main` is refused on wasm with one line and none of the
diagnostics of its bodies (native builds report them first), so a root
file that declares no `main` gets `nul main() {}` appended: a line after
every other, which moves no position.

Cases built with options other than `--target linux` (a target of their own,
`--simd=...`) are not for wasm and are counted as left out.

Usage: check_cases_test.py <zarn> <tests/cli>
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import run_case  # noqa: E402

TIME_LIMIT = 60
GROUPS_PREFIX = "check-"
EXTRA_GROUPS = ["checked"]
NOT_YET = re.compile(r"^[^:]+:\d+:\d+: error: not supported by the stage-0 backend yet: .* on the wasm32 target$")

# Case -> (why, the expected lines that wasm32 does not print).
WASM_DIFFERS = {
    "check-call/errors.t": (
        "a `kernel32` import is refused by the Linux target only; on wasm it is a host import",
        ["t.zr:25:18: error: not supported on target linux: kernel32.GetLastError"]),
}


def case_files(cli):
    for group in sorted(os.listdir(cli)):
        if not (group.startswith(GROUPS_PREFIX) or group in EXTRA_GROUPS):
            continue
        d = os.path.join(cli, group)
        for name in sorted(os.listdir(d)):
            if name.endswith(".t"):
                yield f"{group}/{name}", os.path.join(d, name)


def body_text(section):
    kind, name, mode, body, _ = section
    if isinstance(mode, tuple):
        with open(mode[1], "rb") as f:
            return f.read()
    return run_case.decode_body(body, mode)


def wasm_args(args):
    """The wasm32 command of a case's arguments, or None when the case is not
    one for wasm."""
    words = shlex.split(args)
    if not words or words[0] not in ("build", "ir"):
        return None
    rest = words[1:]
    if rest[:2] == ["--target", "linux"]:
        rest = rest[2:]
    if len(rest) != 1 or rest[0].startswith("-"):
        return None
    return ["build", "--target", "wasm32", "-o", "out.wasm", rest[0]]


def run_one(zarn, key, path):
    """None when the case agrees; else what differs."""
    _, header, sections = run_case.parse_case(path)
    argv = wasm_args(header["args"] or "")
    if header["status"] != 1 or argv is None:
        return "left out"
    root = argv[-1]
    want = b""
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-check-") as tmp:
        for s in sections:
            if s[0] == "file":
                target = os.path.join(tmp, s[1])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                data = body_text(s)
                if s[1] == root and not re.search(rb"\bmain\s*\(", data):
                    data += (b"" if data.endswith(b"\n") or not data else b"\n") + b"nul main() {}\n"
                with open(target, "wb") as f:
                    f.write(data)
            elif s[0] == "stderr":
                want = body_text(s)
        r = subprocess.run([zarn] + argv, cwd=tmp, capture_output=True, timeout=TIME_LIMIT)
        written = os.path.exists(os.path.join(tmp, "out.wasm"))
    got_lines = [ln for ln in r.stderr.decode("latin-1").splitlines() if not NOT_YET.match(ln)]
    want_lines = want.decode("latin-1").splitlines()
    if key in WASM_DIFFERS:
        native_only = WASM_DIFFERS[key][1]
        if not all(line in want_lines for line in native_only):
            return f"the case no longer prints the lines WASM_DIFFERS lists for it: {native_only}"
        want_lines = [line for line in want_lines if line not in native_only]
    if r.returncode != 1 or written or got_lines != want_lines:
        return (f"status {r.returncode}, module written: {written}\n--- wanted\n" + "\n".join(want_lines) +
                "\n--- got\n" + r.stderr.decode("latin-1"))
    return None


def main():
    zarn, cli = sys.argv[1], sys.argv[2]
    compared = 0
    left_out = 0
    failures = []
    for key, path in case_files(cli):
        outcome = run_one(zarn, key, path)
        if outcome == "left out":
            left_out += 1
        elif outcome is None:
            compared += 1
        else:
            failures.append(f"{key}: {outcome}")
    for f in failures:
        print(f)
    print(f"{compared} cases agree on wasm32, {len(failures)} differ, {left_out} left out")
    # A runner that finds nothing to compare tests nothing.
    return 1 if failures or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
