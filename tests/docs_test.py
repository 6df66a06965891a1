#!/usr/bin/env python3
"""Builds every program of the user guide (docs/guide/*.zr) for Linux
x86-64, runs it and compares its standard output with the file's
`// prints: <line>` comments, in order; the status must be 0.

Usage: docs_test.py <zarn> <guide dir>
"""
import os
import subprocess
import sys
import tempfile


def main():
    zarn, guide = sys.argv[1], sys.argv[2]
    files = sorted(f for f in os.listdir(guide) if f.endswith(".zr"))
    if not files:
        print(f"no guide programs in {guide}")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name in files:
            path = os.path.join(guide, name)
            with open(path) as f:
                expected = [line[len("// prints: "):].rstrip("\n") for line in f
                            if line.startswith("// prints: ")]
            if not expected:
                print(f"{name}: no `// prints:` line")
                failures += 1
                continue
            exe = os.path.join(tmp, name[:-3])
            b = subprocess.run([zarn, "build", "--target", "linux", "-o", exe, path],
                               capture_output=True, text=True, timeout=120)
            if b.returncode != 0:
                print(f"{name}: build status {b.returncode}: {b.stderr}")
                failures += 1
                continue
            r = subprocess.run([exe], capture_output=True, text=True, timeout=60)
            got = r.stdout.split("\n")
            if got and got[-1] == "":
                got.pop()
            if r.returncode != 0 or got != expected:
                print(f"{name}: status {r.returncode}, printed {got}, expected {expected}")
                failures += 1
    print(f"{len(files) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
