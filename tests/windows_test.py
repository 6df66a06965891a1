#!/usr/bin/env python3
"""Builds Windows x86-64 executables and runs them under wine64, in one
wine session for the whole set (starting a prefix takes seconds).

Two kinds of input:
- every tests/corpus/*.zr program: built for the default target, its one
  output line must equal what the Linux build prints (the word of
  `// expect: <hex>` or of `zarn eval <file> check`), with status 0; a
  program marked `// windows: no (<why>)` tests what only Linux has and is
  left out; each is built again at `-O1` (the IR passes and the register
  allocating generator) and must print the same, except programs that make
  NaNs on purpose (`// eval-options: --nan=bits`), which `-O1` refuses when
  a call evaluated at compile time meets one;
- every tests/cli/run-windows/*.wt case (the .t format; not run by
  the ordinary CLI runner, which cannot start a Windows program): `args:` is the zarn command (run in
  a fresh directory holding the case's `=== file` sections), `run:` the
  program and its arguments, `status:` and `=== stdout` what the run must
  give; `resources:` names resource types (ICON, VERSIONINFO, ...) that
  `llvm-readobj --coff-resources` must list. A `=== file <name> hex` section
  holds hexadecimal bytes.

A coverage build (--coverage) is run twice: the lines its map and counter
dump say ran must be exactly the lines of its program marked "// ran".

Every executable must also be accepted whole by llvm-readobj (file headers,
sections, imports, among them kernel32.dll), and its optional-header
checksum must equal the one pefile computes.

Every program runs once: a wrong status or output fails the test. The
session is made before the first program (wine_session), and wine starts
with address randomisation off (wine_argv).

Usage: windows_test.py <zarn> <source dir> <wine prefix dir>
Exits 77 (skipped) when wine64 is not installed. ZARN_WINEDEBUG, when set,
is wine's WINEDEBUG (default -all; "-all,err+all" shows wine's own errors).
"""
import contextlib
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT = 120
# Making a fresh prefix takes 40 s on a loaded machine, over two minutes
# with a dozen made at once.
PREFIX_TIME_LIMIT = 600
# The optimisation levels every corpus program is built at.
CORPUS_LEVELS = [[], ["-O1"]]
SKIP = 77


def find_wine():
    for name in ("wine64", "/usr/lib/wine/wine64", "/usr/lib/x86_64-linux-gnu/wine/wine64"):
        path = shutil.which(name) or (name if os.path.isfile(name) and os.access(name, os.X_OK) else None)
        if path:
            return path
    return None


# Reads every file named on its command line with pefile: a line per file,
# the stored and the computed checksum, or "error" and what went wrong.
PEFILE_SCRIPT = """import pefile, sys
for path in sys.argv[1:]:
    try:
        pe = pefile.PE(path)
        print(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
    except Exception as e:
        print("error", repr(e).replace(chr(10), " "))
"""


def check_structures(exes):
    """The problems of each file as other tools read it, a list per file.
    One llvm-readobj and one pefile process read the whole set: started
    per file they took most of a run's time on a loaded machine."""
    problems = {exe: [] for exe in exes}
    if not exes:
        return problems
    r = subprocess.run(["llvm-readobj", "--file-headers", "--sections", "--coff-imports", "--coff-basereloc"] + exes,
                       capture_output=True, text=True, timeout=TIME_LIMIT)
    listings = {}
    if r.returncode == 0 and not r.stderr:
        # Each file's listing starts with a line "File: <path>".
        exe = None
        for line in r.stdout.splitlines():
            if line.startswith("File: "):
                exe = line[len("File: "):]
                listings[exe] = []
            elif exe is not None:
                listings[exe].append(line)
    for exe in exes:
        if exe not in listings:
            # Refused as a set, or not listed: read alone to say which file.
            one = subprocess.run(["llvm-readobj", "--file-headers", "--sections", "--coff-imports",
                                  "--coff-basereloc", exe], capture_output=True, text=True, timeout=TIME_LIMIT)
            if one.returncode != 0 or one.stderr:
                problems[exe].append(f"llvm-readobj refused it ({one.returncode}): {one.stderr.strip()}")
                continue
            listings[exe] = one.stdout.splitlines()
        listing = "\n".join(listings[exe])
        if "Name: kernel32.dll" not in listing or "Symbol: ExitProcess" not in listing:
            problems[exe].append("llvm-readobj lists no kernel32.dll ExitProcess import")
    r = subprocess.run(["/usr/bin/python3", "-c", PEFILE_SCRIPT] + exes, capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    answers = r.stdout.splitlines()
    if r.returncode != 0 or len(answers) != len(exes):
        for exe in exes:
            problems[exe].append(f"pefile failed: {r.stderr.strip()}")
        return problems
    for exe, answer in zip(exes, answers):
        stored, computed = answer.split(" ", 1)
        if stored == "error":
            problems[exe].append(f"pefile failed: {computed}")
        elif stored != computed:
            problems[exe].append(f"checksum {stored} in the header, pefile computes {computed}")
    return problems


def check_structure(exe):
    """A list of problems with the file as other tools read it."""
    return check_structures([exe])[exe]


# Wine as Debian builds it has no preloader reserving its fixed addresses
# before the system places the loader's heap. With address randomisation
# that heap starts anywhere in the 1 GiB after the loader (0x7d000000), and
# about once in several thousand starts it lies over the page wine maps at
# 0x7ffe0000: wine ends with status 1 before the program runs ("failed to
# map the shared user data", an error WINEDEBUG=-all hides). Every wine
# process of the tests starts with randomisation off (setarch -R, inherited
# by the wine server and services), which puts the heap right after the
# loader, 48 MiB below that page.
def wine_argv(wine, args):
    """The command that starts wine with the arguments."""
    return ["setarch", "-R", wine] + args


# The personality flag that setarch -R sets.
ADDR_NO_RANDOMIZE = 0x0040000

# Seconds to wait for the output pipes to close after a run was killed.
PIPE_GRACE = 30


def run_wine(wine, env, argv, cwd):
    """Runs a program under wine; a run past the time limit is killed and
    reported as status None. The run has a process group of its own, killed
    whole: the program wine started holds the output pipes too, and waiting
    for their end after killing wine alone can take forever."""
    p = subprocess.Popen(wine_argv(wine, argv), cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=TIME_LIMIT)
        return subprocess.CompletedProcess(p.args, p.returncode, out, err)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        try:
            out, err = p.communicate(timeout=PIPE_GRACE)
        except subprocess.TimeoutExpired:
            # A process outside the group holds the pipes: a wine server or
            # service that this program started, which lives as long as the
            # wine session does.
            p.stdout.close()
            p.stderr.close()
            p.wait()
            out, err = b"", b"(the output pipes stayed open after the run was killed)"
        return subprocess.CompletedProcess(p.args, None, out, err)


def prepare_prefix(wine, env):
    """Creates (or brings up to date) the prefix and waits until that is
    done, before any other wine process starts; the build directory's
    prefix is fresh on every first run. The wine server and services this
    starts end with it. None, or what went wrong."""
    try:
        r = subprocess.run(wine_argv(wine, ["wineboot", "--init"]), env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=PREFIX_TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return f"wineboot --init did not end within {PREFIX_TIME_LIMIT} s"
    if r.returncode != 0:
        return f"wineboot --init ended with status {r.returncode}{wine_said(r)}"
    return None


def start_keeper(wine, env):
    """Starts a command interpreter that keeps the wine server and services
    up for the whole set: they stop when the last program ends and take
    seconds to start again. Returns once it shows its prompt, when the
    session is up. The keeper must be the process that starts the session:
    the services wine starts for the first process take that process's
    standard error as theirs and keep it until the session ends, so a test
    program that started it would never be seen to end. (the keeper, None)
    or (None, what went wrong)."""
    keeper = subprocess.Popen(wine_argv(wine, ["cmd.exe"]), env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    shown, deadline = b"", time.monotonic() + PREFIX_TIME_LIMIT
    while not shown.rstrip().endswith(b">"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([keeper.stdout], [], [], left)[0]:
            os.killpg(keeper.pid, signal.SIGKILL)
            keeper.wait()
            return None, f"the command interpreter showed no prompt within {PREFIX_TIME_LIMIT} s"
        data = os.read(keeper.stdout.fileno(), 4096)
        if not data:
            keeper.wait()
            return None, f"the command interpreter ended with status {keeper.returncode} before its prompt"
        shown += data
    # The keeper started the wine server, which passes the setting on to
    # every process of the session.
    with open(f"/proc/{keeper.pid}/personality") as f:
        if not int(f.read(), 16) & ADDR_NO_RANDOMIZE:
            stop_keeper(keeper)
            return None, "the command interpreter runs with address randomisation on"
    return keeper, None


def stop_keeper(keeper):
    """Ends the keeper by closing its input."""
    keeper.stdin.close()
    try:
        keeper.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(keeper.pid, signal.SIGKILL)
        keeper.wait()
    keeper.stdout.close()


@contextlib.contextmanager
def wine_session(wine, env):
    """Makes the prefix, then keeps a command interpreter up while the block
    runs its programs. Yields None, or what went wrong (nothing of wine is
    left running then)."""
    problem = prepare_prefix(wine, env)
    keeper = None
    if problem is None:
        keeper, problem = start_keeper(wine, env)
    try:
        yield problem
    finally:
        if keeper is not None:
            stop_keeper(keeper)


def wine_said(r):
    """What a failed run wrote to its error stream, for the failure text:
    its start and its end when it is long (wine's traces, when asked for,
    end with the failure)."""
    said = r.stderr.decode(errors="replace").strip()
    if len(said) > 4000:
        said = said[:1000] + " ... " + said[-3000:]
    return f" (stderr: {said!r})" if said else ""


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
    # Each executable built, with its name and options; their structure is
    # checked once they have all run.
    built = {}
    corpus = os.path.join(source_dir, "tests", "corpus")
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".zr"):
            continue
        program = os.path.join(corpus, name)
        with open(program) as f:
            text = f.read()
        if re.search(r"^// windows: no\b", text, re.M):
            continue
        want = corpus_want(zarn, program)
        if want is None:
            failures.append(f"{name}: the interpreter gives no value")
            continue
        makes_nans = re.search(r"^// eval-options: .*--nan=bits", text, re.M)
        for options in CORPUS_LEVELS:
            if options and makes_nans:
                continue
            label = " ".join([name] + options)
            exe, problems = build_and_run_corpus(zarn, wine, env, program, options, tmp, want)
            failures += [f"{label}: {p}" for p in problems]
            if exe:
                built[exe] = label
    for exe, problems in check_structures(list(built)).items():
        failures += [f"{built[exe]}: {p}" for p in problems]
    return failures


def build_and_run_corpus(zarn, wine, env, program, options, tmp, want):
    """Builds one corpus program with the options and runs it under wine;
    the executable (None when the build failed) and what went wrong."""
    name = os.path.basename(program)[:-3]
    exe = os.path.join(tmp, "-".join([name] + [o.strip("-=") for o in options]) + ".exe")
    r = subprocess.run([zarn, "build"] + options + ["-o", exe, program], capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    if r.returncode != 0:
        return None, [f"build failed ({r.returncode}): {r.stderr.strip()}"]
    problems = []
    r = run_wine(wine, env, [exe], tmp)
    got = r.stdout.decode(errors="replace").strip()
    if r.returncode != 0 or got != want:
        problems.append(f"status {r.returncode}, printed {got!r}; wanted {want!r}"
                        f"{wine_said(r)}")
    return exe, problems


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
                                f"printed {r.stdout!r} (wanted {want_stdout!r}){wine_said(r)}")
    return failures


# A coverage build's program: every line that holds a statement says
# whether the run reaches it.
COVERAGE_PROGRAM = """use io;

i32 pick(i32 x) { // ran
    if x > 5 { // ran
        ret 1; // ran
    }
    ret 2; // not run
}

nul unused() { // not run
    io.println("unused"); // not run
}

i32 main() { // ran
    i32 a = pick(7); // ran
    if a == 2 { // ran
        io.println("never"); // not run
    }
    io.println("hi"); // ran
    ret a + 4; // ran
}
"""


def decode_coverage_map(data):
    """The map's modules, regions and function names, or a problem text."""
    import struct
    if data[:8] != b"ZRCOVMAP":
        return None, "the map does not start with ZRCOVMAP"
    version, zero, m, f, k, r, s = struct.unpack_from("<7I", data, 8)
    if version != 1 or zero != 0 or len(data) != 64 + 40 * m + 28 * f + 8 * k + 16 * r + s:
        return None, f"map header {version} {zero} {m} {f} {k} {r} {s} does not match its {len(data)} bytes"
    at = 64

    def column(n):
        nonlocal at
        values = list(struct.unpack_from(f"<{n}I", data, at))
        at += 4 * n
        return values
    path_offsets, path_lengths = column(m), column(m)
    at += 32 * m
    name_offsets, name_lengths = column(f), column(f)
    fn_module, _, _, first_counter, counter_count = column(f), column(f), column(f), column(f), column(f)
    kinds, counter_fn = column(k), column(k)
    region_counter, region_module, region_line, _ = column(r), column(r), column(r), column(r)
    strings = data[at:]
    text = lambda o, n: strings[o:o + n].decode()
    return {
        "modules": [text(o, n) for o, n in zip(path_offsets, path_lengths)],
        "functions": [text(o, n) for o, n in zip(name_offsets, name_lengths)],
        "fn_module": fn_module, "first_counter": first_counter, "counter_count": counter_count,
        "kinds": kinds, "counter_fn": counter_fn,
        "regions": list(zip(region_counter, region_module, region_line)),
    }, None


def run_coverage(zarn, wine, env, tmp):
    """Builds COVERAGE_PROGRAM with --coverage, runs it twice and checks the
    map, the dump and the lines they say ran against the program's marks."""
    import hashlib
    import struct
    work = os.path.join(tmp, "coverage")
    os.makedirs(work)
    with open(os.path.join(work, "cov.zr"), "w") as f:
        f.write(COVERAGE_PROGRAM)
    r = subprocess.run([zarn, "build", "--coverage", "cov.zr"], cwd=work, capture_output=True, text=True,
                       timeout=TIME_LIMIT)
    if r.returncode != 0:
        return [f"coverage: build failed ({r.returncode}): {r.stderr.strip()}"]
    failures = [f"coverage: {p}" for p in check_structure(os.path.join(work, "cov.exe"))]
    with open(os.path.join(work, "cov.zcm"), "rb") as f:
        map_bytes = f.read()
    build_id = hashlib.sha256(map_bytes).digest()
    with open(os.path.join(work, "cov.exe"), "rb") as f:
        exe = f.read()
    section = exe.find(b"ZRCOVSEC")
    if section < 0 or exe[section + 8:section + 40] != build_id:
        failures.append("coverage: the .zcov section does not carry the SHA-256 of the map")
    decoded, problem = decode_coverage_map(map_bytes)
    if problem:
        return failures + [f"coverage: {problem}"]
    dumps = []
    for _ in range(2):
        r = run_wine(wine, env, ["cov.exe"], work)
        if r.returncode != 5 or r.stdout != b"hi\n":
            failures.append(f"coverage: the program gave status {r.returncode} and printed {r.stdout!r}")
        with open(os.path.join(work, "cov.zcd"), "rb") as f:
            dumps.append(f.read())
    dump = dumps[0]
    if dumps[1] != dump:
        failures.append("coverage: a second run that reached nothing new changed the dump")
    magic, version, flags = dump[:8], *struct.unpack_from("<2I", dump, 8)
    count, zero, runs = struct.unpack_from("<3I", dump, 48)
    if (magic, version, flags, dump[16:48], count, zero, runs) != (b"ZRCOVDMP", 1, 0, build_id,
                                                                   len(decoded["kinds"]), 0, 1):
        failures.append(f"coverage: dump header {dump[:64].hex()} does not match the map")
    counters = dump[64:]
    module = decoded["modules"].index("cov.zr")
    ran, seen = set(), set()
    for counter, mod, line in decoded["regions"]:
        if mod == module:
            seen.add(line)
            if counters[counter]:
                ran.add(line)
    lines = COVERAGE_PROGRAM.split("\n")
    want_ran = {i + 1 for i, t in enumerate(lines) if t.endswith("// ran")}
    want_seen = want_ran | {i + 1 for i, t in enumerate(lines) if t.endswith("// not run")}
    if ran != want_ran or seen != want_seen:
        failures.append(f"coverage: lines with probes {sorted(seen)}, run {sorted(ran)}; "
                        f"wanted {sorted(want_seen)} and {sorted(want_ran)}")
    for fn, name in enumerate(decoded["functions"]):
        first = decoded["first_counter"][fn]
        kinds = decoded["kinds"][first:first + decoded["counter_count"][fn]]
        if kinds[:1] != [0] or 0 in kinds[1:]:
            failures.append(f"coverage: {name} has counter kinds {kinds}")
    if "cov.main" not in decoded["functions"] or "std/__zarn_cov.zr" in decoded["modules"]:
        failures.append(f"coverage: functions {decoded['functions']}, modules {decoded['modules']}")
    return failures


def main():
    zarn, source_dir, prefix = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    wine = find_wine()
    if wine is None:
        print("skipped: wine64 is not installed (scripts/install-test-deps.sh installs it)")
        return SKIP
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = os.environ.get("ZARN_WINEDEBUG", "-all")
    os.makedirs(prefix, exist_ok=True)
    with wine_session(wine, env) as problem:
        if problem:
            print(problem)
            return 1
        with tempfile.TemporaryDirectory(prefix="zarn-win-") as tmp:
            failures = run_corpus(zarn, wine, env, source_dir, tmp)
            failures += run_cases(zarn, wine, env, source_dir)
            failures += run_coverage(zarn, wine, env, tmp)
    for line in failures:
        print(line)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
