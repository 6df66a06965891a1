#!/usr/bin/env python3
"""Builds Windows x86-64 executables and runs them under wine64, in one
wine session for the whole set (starting a prefix takes seconds).

Two kinds of input:
- every tests/corpus/*.zr program: built for the default target, its one
  output line must equal what the Linux build prints (the word of
  `// expect: <hex>` or of `zarn eval <file> check`), with status 0;
- every tests/cli/run-windows/*.wt case (the .t format; not run by
  the ordinary CLI runner, which cannot start a Windows program): `args:` is the zarn command (run in
  a fresh directory holding the case's `=== file` sections), `run:` the
  program and its arguments, `status:` and `=== stdout` what the run must
  give; `resources:` names resource types (ICON, VERSIONINFO, ...) that
  `llvm-readobj --coff-resources` must list. A `=== file <name> hex` section
  holds hexadecimal bytes.

Every executable must also be accepted whole by llvm-readobj (file headers,
sections, imports, among them kernel32.dll), and its optional-header
checksum must equal the one pefile computes.

Usage: windows_test.py <zarn> <source dir> <wine prefix dir>
Exits 77 (skipped) when wine64 is not installed.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIME_LIMIT = 120
SKIP = 77


def find_wine():
    for name in ("wine64", "/usr/lib/wine/wine64", "/usr/lib/x86_64-linux-gnu/wine/wine64"):
        path = shutil.which(name) or (name if os.path.isfile(name) and os.access(name, os.X_OK) else None)
        if path:
            return path
    return None


def check_structure(exe):
    """A list of problems with the file as other tools read it."""
    problems = []
    r = subprocess.run(["llvm-readobj", "--file-headers", "--sections", "--coff-imports", exe],
                       capture_output=True, text=True, timeout=TIME_LIMIT)
    if r.returncode != 0 or r.stderr:
        problems.append(f"llvm-readobj refused it ({r.returncode}): {r.stderr.strip()}")
    elif "Name: kernel32.dll" not in r.stdout or "Symbol: ExitProcess" not in r.stdout:
        problems.append("llvm-readobj lists no kernel32.dll ExitProcess import")
    script = ("import pefile,sys\n"
              "pe = pefile.PE(sys.argv[1])\n"
              "print(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())\n")
    r = subprocess.run(["/usr/bin/python3", "-c", script, exe], capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    if r.returncode != 0:
        problems.append(f"pefile failed: {r.stderr.strip()}")
    else:
        stored, computed = r.stdout.split()
        if stored != computed:
            problems.append(f"checksum {stored} in the header, pefile computes {computed}")
    return problems


def run_wine(wine, env, argv, cwd):
    return subprocess.run([wine] + argv, cwd=cwd, env=env, capture_output=True, timeout=TIME_LIMIT,
                          stdin=subprocess.DEVNULL)


def corpus_want(zarn, program):
    with open(program) as f:
        text = f.read()
    m = re.search(r"^// expect: ([0-9a-f]+)$", text, re.M)
    if m:
        return m.group(1)
    # Programs that make NaNs on purpose name the eval options they need.
    m = re.search(r"^// eval-options: (.+)$", text, re.M)
    options = m.group(1).split() if m else []
    r = subprocess.run([zarn, "eval", program, "check"] + options, capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    if r.returncode != 0 or not r.stdout.startswith("ok 0x"):
        return None
    return r.stdout.split()[1][2:]


def run_corpus(zarn, wine, env, source_dir, tmp):
    failures = []
    corpus = os.path.join(source_dir, "tests", "corpus")
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".zr"):
            continue
        program = os.path.join(corpus, name)
        want = corpus_want(zarn, program)
        if want is None:
            failures.append(f"{name}: the interpreter gives no value")
            continue
        exe = os.path.join(tmp, name[:-3] + ".exe")
        r = subprocess.run([zarn, "build", "-o", exe, program], capture_output=True, text=True,
                           timeout=TIME_LIMIT)
        if r.returncode != 0:
            failures.append(f"{name}: build failed ({r.returncode}): {r.stderr.strip()}")
            continue
        failures += [f"{name}: {p}" for p in check_structure(exe)]
        r = run_wine(wine, env, [exe], tmp)
        got = r.stdout.decode(errors="replace").strip()
        if r.returncode != 0 or got != want:
            failures.append(f"{name}: status {r.returncode}, printed {got!r}; wanted {want!r}")
    return failures


def parse_case(path):
    header = {"args": None, "run": None, "status": 0}
    files, stdout = {}, b""
    section, body = None, []

    def close():
        nonlocal stdout
        if section is None:
            return
        data = "".join(body).encode()
        if section.endswith(" hex"):
            data = bytes.fromhex(re.sub(r"\s+", "", data.decode()))
        if section == "stdout":
            stdout = data
        else:
            files[section[:-4] if section.endswith(" hex") else section] = data

    with open(path) as f:
        for line in f:
            if line.startswith("=== "):
                close()
                word = line[4:].strip()
                section = word[5:] if word.startswith("file ") else word
                body = []
            elif section is not None:
                body.append(line)
            elif line.startswith("#") or not line.strip():
                continue
            else:
                key, _, value = line.partition(":")
                header[key.strip()] = value.strip()
    close()
    return header, files, stdout


def run_cases(zarn, wine, env, source_dir):
    failures = []
    cases = os.path.join(source_dir, "tests", "cli", "run-windows")
    if not os.path.isdir(cases):
        return failures
    for name in sorted(os.listdir(cases)):
        if not name.endswith(".wt"):
            continue
        header, files, want_stdout = parse_case(os.path.join(cases, name))
        with tempfile.TemporaryDirectory(prefix="zarn-win-case-") as tmp:
            for fname, data in files.items():
                with open(os.path.join(tmp, fname), "wb") as f:
                    f.write(data)
            r = subprocess.run([zarn] + shlex.split(header["args"]), cwd=tmp, capture_output=True,
                               timeout=TIME_LIMIT)
            if r.returncode != 0 or r.stdout or r.stderr:
                failures.append(f"{name}: zarn {header['args']}: status {r.returncode}, "
                                f"{(r.stdout + r.stderr).decode(errors='replace').strip()}")
                continue
            argv = shlex.split(header["run"])
            failures += [f"{name}: {p}" for p in check_structure(os.path.join(tmp, argv[0]))]
            if header.get("resources"):
                # Every listed resource type must show in llvm-readobj's view.
                rr = subprocess.run(["llvm-readobj", "--coff-resources", argv[0]], cwd=tmp, capture_output=True,
                                    text=True, timeout=TIME_LIMIT)
                for kind in header["resources"].split():
                    if rr.returncode != 0 or f"Type: {kind} " not in rr.stdout:
                        failures.append(f"{name}: llvm-readobj lists no {kind} resource ({rr.stderr.strip()})")
            r = run_wine(wine, env, argv, tmp)
            want_status = int(header["status"])
            if r.returncode != want_status or r.stdout != want_stdout:
                failures.append(f"{name}: status {r.returncode} (wanted {want_status}), "
                                f"printed {r.stdout!r} (wanted {want_stdout!r})")
    return failures


def main():
    zarn, source_dir, prefix = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    wine = find_wine()
    if wine is None:
        print("skipped: wine64 is not installed (scripts/install-test-deps.sh installs it)")
        return SKIP
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    os.makedirs(prefix, exist_ok=True)
    # Wine's own services stop a few seconds after the last program ends and
    # take seconds to start again; a command interpreter waiting on its input
    # keeps them up for the whole set. Closing its input ends it.
    keeper = subprocess.Popen([wine, "cmd.exe"], env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        with tempfile.TemporaryDirectory(prefix="zarn-win-") as tmp:
            failures = run_corpus(zarn, wine, env, source_dir, tmp)
            failures += run_cases(zarn, wine, env, source_dir)
    finally:
        keeper.stdin.close()
        try:
            keeper.wait(timeout=30)
        except subprocess.TimeoutExpired:
            keeper.kill()
            keeper.wait()
    for f in failures:
        print(f)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
