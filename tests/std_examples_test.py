#!/usr/bin/python3
"""Runs the examples of every embedded standard-library text from a copy
that is not standard library.

Examples of standard-library modules take no part in a program's run, so a
text's own examples are only ever run this way: each text of the common
folder and of the host's folder (linux; it replaces the common text of
the same name) is copied into a fresh directory as
the root of a program (with a `main` added), and `zarn examples` must pass
on it. A text whose copy does not load or check, or whose examples fail,
fails the test with zarn's output.

usage: std_examples_test.py <zarn> <src/std>
"""
import os
import re
import subprocess
import sys
import tempfile

HOST_FOLDERS = ("common", "linux")
TIME_LIMIT = 300
EXAMPLE_LINE = re.compile(rb"^\s*test\s*\(", re.M)
SUMMARY = re.compile(rb"zarn: examples: (\d+) run, (\d+) skipped, (\d+) failed")


def texts(std_dir):
    # A text of the host's folder replaces the common text of its name, as
    # the embedded library does for the host target.
    chosen = {}
    for folder in HOST_FOLDERS:
        base = os.path.join(std_dir, folder)
        for name in sorted(os.listdir(base)):
            if name.endswith(".zr"):
                chosen[name] = (folder, name, os.path.join(base, name))
    for name in sorted(chosen):
        yield chosen[name]


def run_copy(zarn, path, work):
    with open(path, "rb") as f:
        text = f.read()
    root = os.path.join(work, "copy_of_" + os.path.basename(path))
    with open(root, "wb") as f:
        f.write(text)
        if not re.search(rb"\bmain\s*\(", text):
            f.write(b"\ni32 main() { ret 0; }\n")
    # A common text that imports from kernel32 serves Windows programs alone (the
    # coverage runtime); it is checked for the Windows target.
    target = [] if re.search(rb"@lib\(\"kernel32\"\)", text) else ["--target", "linux"]
    p = subprocess.run([zarn, "examples"] + target + [os.path.basename(root)], cwd=work,
                       capture_output=True, timeout=TIME_LIMIT)
    return text, p


def main():
    zarn, std_dir = sys.argv[1], sys.argv[2]
    failures = []
    with_examples = 0
    for folder, name, path in texts(std_dir):
        with tempfile.TemporaryDirectory() as work:
            text, p = run_copy(zarn, path, work)
        examples = len(EXAMPLE_LINE.findall(text))
        with_examples += examples != 0
        summary = SUMMARY.search(p.stderr)
        ran = int(summary.group(1)) if summary else 0
        ok = p.returncode == 0 and (examples == 0 or (summary is not None and ran == examples))
        if not ok:
            failures.append(f"{folder}/{name}: status {p.returncode}, {examples} examples\n"
                            + p.stderr.decode(errors="replace"))
    for f in failures:
        print(f)
    print(f"{with_examples} texts with examples")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
