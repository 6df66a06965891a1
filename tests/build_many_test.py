#!/usr/bin/python3
"""`build-many` over a manifest of about twenty cases.

    build_many_test.py <zarn> <source dir> <wine prefix dir>

The cases: passing builds, one that fails to compile, a failing example, a
missing job directory, a missing source, log paths of 1023 and 1024 bytes,
two jobs sharing one log, CRLF lines, lines with too few fields, a last line
without a line feed, marked and unmarked cases. Checked: the exact results
file, what each log holds, the read-only marks of the outputs, and that a
second run over the same manifest and outputs gives the same results.

Then the audit of marked cases ("<image>.alone", "<image>.list") and the
shared test image: its runtime's copy "<image>.zr", the image itself (not
disturbed by a fmt.zr or os.zr beside it), and, under wine64 (left out
when it is not installed), the run of the image over a run manifest the
way a harness writes it: clean exits, exit codes, ExitProcess ending only
the case's thread, an access violation reported with its code while the
next case still runs, set-up failures, and the case directories removed
with everything below them.
"""
import os
import stat
import subprocess
import sys
import tempfile

ZARN = os.path.abspath(sys.argv[1])
SOURCE_DIR = os.path.abspath(sys.argv[2])
PREFIX_DIR = os.path.abspath(sys.argv[3])
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
import windows_test  # noqa: E402  (wine's start-up and runs)

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


PASSING = """i32 twice(i32 x)
    test (4) == 8;
{
    ret x * 2;
}
i32 main() {
    ret twice(21) - 42;
}
"""
BROKEN = """i32 main() {
    ret nothing;
}
"""
FAILING_EXAMPLE = """i32 add(i32 a, i32 b)
    test (1, 2) == 4;
{
    ret a + b;
}
i32 main() { ret add(1, 1); }
"""


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def long_log_path(n):
    """A relative path of exactly n bytes under "logs/", made of directories
    short enough for the file system."""
    parts = []
    length = len("logs")
    while n - length - 1 > 200:
        parts.append("d" * 150)
        length += 151
    parts.append("f" * (n - length - 1))
    path = "/".join(["logs"] + parts)
    assert len(path) == n
    return path


def setup(root):
    for d in ("ok1", "ok2", "ok3", "ok4", "ok5", "ok6", "ok7", "shared"):
        write(os.path.join(root, d, "main.zr"), PASSING)
    write(os.path.join(root, "broken", "main.zr"), BROKEN)
    write(os.path.join(root, "example", "main.zr"), FAILING_EXAMPLE)
    os.makedirs(os.path.join(root, "nosource"))
    log1023 = long_log_path(1023)
    os.makedirs(os.path.join(root, os.path.dirname(log1023)))
    log1024 = long_log_path(1024)
    lines = [
        # (manifest line without its line end, line end, expected result)
        ("ok1\tmain.zr\tok1.exe\tok1.log\t+", "\n", "0"),
        ("broken\tmain.zr\tbroken.exe\tbroken.log\t+", "\n", "1"),
        ("example\tmain.zr\texample.exe\texample.log\t", "\n", "1"),
        ("absent\tmain.zr\tabsent.exe\tabsent.log\t+", "\n", "!2"),
        ("nosource\tmain.zr\tnosource.exe\tnosource.log\t+", "\n", "2"),
        ("ok2\tmain.zr\tout/ok2.exe\tok2.log\t", "\n", "2"),
        (f"ok3\tmain.zr\tok3.exe\t{log1023}\t", "\n", "0"),
        (f"ok3\tmain.zr\tok3b.exe\t{log1024}\t", "\n", "!1"),
        ("shared\tmain.zr\tfirst.exe\tshared.log\t", "\n", "0"),
        ("broken\tmain.zr\tbroken2.exe\tshared.log\t", "\n", "1"),
        ("ok4\tmain.zr\tok4.exe\tok4.log\t+", "\r\n", "0"),
        ("ok5\tmain.zr\tok5.exe\tok5.log\t", "\r\n", "0"),
        ("ok5\tmain.zr\tok5.exe", "\n", "!22"),
        ("", "\n", "!22"),
        ("ok6\tmain.zr\tok6.exe\tok6.log\t-", "\n", "0"),
        ("ok6\tmain.zr\tok6b.exe\tok6.log\t+\tmore", "\n", "0"),
        ("ok1\tmain.zr\tok1b.exe\tlogs/ok1b.log\t+", "\n", "0"),
        ("ok1\tmissing-dir/x.zr\tx.exe\tok1-missing.log\t", "\n", "2"),
        ("ok7\tmain.zr\tok7.exe\tok7.log\t+", "", "0"),
    ]
    write(os.path.join(root, "cases.tsv"), "".join(text + end for text, end, _ in lines))
    return "".join(result + "\n" for _, _, result in lines), log1023


def read(path):
    with open(path, "rb") as f:
        return f.read()


def writable(path):
    return os.stat(path).st_mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH) != 0


def run_once(root, want_results, log1023, which):
    p = subprocess.run([ZARN, "build-many", "cases.tsv", "results.txt"], cwd=root, capture_output=True,
                       timeout=300)
    check(f"{which}: status, stdout, stderr", (p.returncode, p.stdout, p.stderr), (0, b"", b""))
    check(f"{which}: results", read(os.path.join(root, "results.txt")).decode(), want_results)
    # Logs: each job's diagnostics, or nothing; paths resolve against the
    # directory the command started in.
    check(f"{which}: ok1.log", read(os.path.join(root, "ok1.log")), b"zarn: examples: 1 run, 0 skipped, 0 failed\n")
    broken = read(os.path.join(root, "broken.log"))
    check(f"{which}: broken.log", broken.startswith(b"main.zr:2:") and b"error" in broken, True)
    example = read(os.path.join(root, "example.log"))
    check(f"{which}: example.log", b"example failed" in example and example.endswith(b"1 failed\n"), True)
    check(f"{which}: absent.log", read(os.path.join(root, "absent.log")), b"")
    check(f"{which}: nosource.log", read(os.path.join(root, "nosource.log")).startswith(b"zarn: main.zr: "), True)
    check(f"{which}: ok2.log", b"\nzarn: out/ok2.exe: No such file" in read(os.path.join(root, "ok2.log")), True)
    check(f"{which}: 1023-byte log", os.path.exists(os.path.join(root, log1023)), True)
    # The second job of a shared log truncated the first one's.
    check(f"{which}: shared.log", read(os.path.join(root, "shared.log")), broken)
    check(f"{which}: logs/ok1b.log", os.path.exists(os.path.join(root, "logs", "ok1b.log")), True)
    # Outputs are written in the job's directory and marked read-only.
    for out in ("ok1/ok1.exe", "ok3/ok3.exe", "shared/first.exe", "ok4/ok4.exe", "ok5/ok5.exe", "ok6/ok6.exe",
                "ok6/ok6b.exe", "ok1/ok1b.exe", "ok7/ok7.exe"):
        path = os.path.join(root, out)
        check(f"{which}: {out} written", os.path.exists(path) and read(path)[:2] == b"MZ", True)
        check(f"{which}: {out} read-only", os.path.exists(path) and not writable(path), True)
    for out in ("broken/broken.exe", "example/example.exe", "ok3/ok3b.exe", "broken/broken2.exe"):
        check(f"{which}: {out} not written", os.path.exists(os.path.join(root, out)), False)


RUNTIME_TEXT = os.path.join(SOURCE_DIR, "src", "std", "test_runtime", "build_many.zr")

# The audit: one marked case per reason the compiler lets us build (asm and
# assignments of several values do not compile for this target yet), a clean
# case, and cases the audit must not see.
AUDIT_CASES = [
    # (directory, source, mark, reason or None for clean, result)
    ("clean", "i32 main() { ret 0; }\n", "+", None, "0"),
    ("userimport", '@lib("kernel32") ext u32 GetLastError();\ni32 main() { ret 0; }\n', "+",
     "an import outside the allowlist", "0"),
    ("libimport", "use fs;\ni32 main() { ret 0; }\n", "+", "an import outside the allowlist", "0"),
    ("file", 'use os;\ni32 main() {\n    usz n = 0;\n    if os.file_size("x.txt", out n) { ret 1; }\n    ret 0;\n}\n',
     "+", "a file opened", "0"),
    ("index", "i32 main() {\n    [4]i32 a;\n    a[1] = 2;\n    i32 x = 1;\n    p := &x;\n    ret a[1] - 2;\n}\n", "+",
     "an index or a sub-slice (not bounds-checked)", "0"),
    ("deref", "i32 main() { ret *get(); }\n*i32 get() { ret cast(usz(4096)); }\n", "+",
     "a pointer read or written through", "0"),
    ("address", "i32 main() {\n    i32 x = 1;\n    p := &x;\n    ret 0;\n}\n", "+", "an address taken", "0"),
    ("cast", "i32 main() {\n    usz y = cast(get());\n    ret 0;\n}\n*u8 get() { ret cast(usz(4096)); }\n", "+",
     "a cast", "0"),
    ("slice", "i32 main() {\n    s := slice(get(), 4);\n    ret 0;\n}\n*u8 get() { ret cast(usz(4096)); }\n", "+",
     "a slice made from a pointer", "0"),
    ("fieldset", "rec P { i32 x; }\ni32 main() {\n    P p;\n    p.x = 1;\n    ret p.x - 1;\n}\n", "+",
     "a field written", "0"),
    ("fieldout", "rec P { i32 x; }\nnul set(out i32 v) { v = 1; }\ni32 main() {\n    P p;\n    set(out p.x);\n"
     "    ret p.x - 1;\n}\n", "+", "a field passed to be written", "0"),
    ("release", "use helper;\ni32 main() {\n    helper.release();\n    ret 0;\n}\n", "+", "memory released", "0"),
    ("arg", "use os;\ni32 main() {\n    n := os.arg(0);\n    ret 0;\n}\n", "+", "its command line read", "0"),
    ("ptrtype", "nul f(*i32 p) { }\ni32 main() { ret 0; }\n", "+", "a value of pointer type", "0"),
    ("cycle", "i32 f(i32 n) {\n    if n == 0 { ret 0; }\n    ret f(n - 1);\n}\ni32 main() { ret f(3); }\n", "+",
     "a cycle in the call graph", "0"),
    ("deep", "i32 main() {\n    [8192]u8 buf;\n    ret 0;\n}\n", "+", "a call chain near the stack reserve", "0"),
    # Not audited: unmarked, or not built.
    ("unmarked", "nul f(*i32 p) { }\ni32 main() { ret 0; }\n", "", None, "0"),
    ("broken", "i32 main() { ret nothing; }\n", "+", None, "1"),
    # A CRLF line: the carriage return is dropped, so the case is marked.
    ("crlf", "i32 main() { ret 0; }\n", "+\r", None, "0"),
]


def audit_run(root):
    base = os.path.join(root, "audit")
    lines = []
    for d, text, mark, _, _ in AUDIT_CASES:
        write(os.path.join(base, d, "main.zr"), text)
        lines.append(f"{d}\tmain.zr\t{d}.exe\tlogs/{d}.log\t{mark}\n")
    write(os.path.join(base, "release", "helper.zr"), "pub nul release() { }\n")
    os.makedirs(os.path.join(base, "logs"))
    write(os.path.join(base, "cases.tsv"), "".join(lines))
    alone = "".join(f"{k}\t{c[3]}\n" for k, c in enumerate(AUDIT_CASES) if c[2] != "" and c[3] and c[4] == "0")
    clean = "".join(f"{k}\n" for k, c in enumerate(AUDIT_CASES) if c[2] != "" and not c[3] and c[4] == "0")
    for which in ("first audit", "second audit"):
        p = subprocess.run([ZARN, "build-many", "cases.tsv", "results.txt", "img.exe"], cwd=base, capture_output=True,
                           timeout=300)
        check(f"{which}: results", read(os.path.join(base, "results.txt")).decode(),
              "".join(c[4] + "\n" for c in AUDIT_CASES))
        check(f"{which}: img.exe.alone", read(os.path.join(base, "img.exe.alone")).decode(), alone)
        check(f"{which}: img.exe.list", read(os.path.join(base, "img.exe.list")).decode(), clean)
        check(f"{which}: status", (p.returncode, p.stdout, p.stderr), (0, b"", b""))
        check(f"{which}: img.exe.zr", read(os.path.join(base, "img.exe.zr")), read(RUNTIME_TEXT))
        image = os.path.join(base, "img.exe")
        check(f"{which}: img.exe", os.path.exists(image) and read(image)[:2] == b"MZ", True)
        check(f"{which}: img.exe read-only", os.path.exists(image) and not writable(image), True)
        # Modules beside the image's runtime copy are never loaded for it.
        write(os.path.join(base, "fmt.zr"), "this is not a module\n")
        write(os.path.join(base, "os.zr"), "nor is this\n")
    # No audit on another target, and none without an image path.
    os.remove(os.path.join(base, "img.exe.alone"))
    p = subprocess.run([ZARN, "build-many", "--target", "linux", "cases.tsv", "results.txt", "img.exe"], cwd=base,
                       capture_output=True, timeout=300)
    check("linux: status", (p.returncode, p.stdout, p.stderr), (0, b"", b""))
    check("linux: no audit", os.path.exists(os.path.join(base, "img.exe.alone")), False)
    # Nothing audited: the (empty) list of cases that run alone, no list of
    # clean cases, and no image.
    write(os.path.join(base, "none.tsv"), "clean\tmain.zr\tclean.exe\tlogs/clean.log\t\n")
    p = subprocess.run([ZARN, "build-many", "none.tsv", "results.txt", "img2.exe"], cwd=base, capture_output=True,
                       timeout=300)
    check("nothing audited", (p.returncode, p.stdout, p.stderr, read(os.path.join(base, "img2.exe.alone")),
                              os.path.exists(os.path.join(base, "img2.exe.list")),
                              os.path.exists(os.path.join(base, "img2.exe"))), (0, b"", b"", b"", False, False))
    # Every audited case runs alone: the image is built all the same, with
    # an empty list.
    write(os.path.join(base, "alone.tsv"), "deref\tmain.zr\tderef.exe\tlogs/deref.log\t+\n")
    p = subprocess.run([ZARN, "build-many", "alone.tsv", "results.txt", "img3.exe"], cwd=base, capture_output=True,
                       timeout=300)
    check("all alone", (p.returncode, p.stdout, p.stderr, read(os.path.join(base, "img3.exe.alone")),
                        read(os.path.join(base, "img3.exe.list")), read(os.path.join(base, "img3.exe"))[:2]),
          (0, b"", b"", b"0\ta pointer read or written through\n", b"", b"MZ"))
    # An image that cannot be written ends the command with status 2.
    p = subprocess.run([ZARN, "build-many", "cases.tsv", "results.txt", "no/such/dir/img.exe"], cwd=base,
                       capture_output=True, timeout=300)
    check("image not written", (p.returncode, p.stdout, p.stderr),
          (2, b"", b"zarn: test image: cannot write the list of cases that run alone\n"))
    # An image path that names a directory: the lists and the runtime's copy
    # are written, the image is not, and the list of clean cases stays empty.
    os.makedirs(os.path.join(base, "imgdir"))
    p = subprocess.run([ZARN, "build-many", "cases.tsv", "results.txt", "imgdir"], cwd=base, capture_output=True,
                       timeout=300)
    check("image is a directory", (p.returncode, p.stdout, p.stderr, read(os.path.join(base, "imgdir.alone")),
                                   read(os.path.join(base, "imgdir.list")), os.path.isdir(os.path.join(base, "imgdir"))),
          (2, b"", b"zarn: test image: cannot write the image\n", alone.encode(), b"", True))


def empty_manifest(root):
    write(os.path.join(root, "empty.tsv"), "")
    write(os.path.join(root, "stale.txt"), "old\n")
    p = subprocess.run([ZARN, "build-many", "empty.tsv", "stale.txt"], cwd=root, capture_output=True, timeout=60)
    check("empty manifest", (p.returncode, p.stdout, p.stderr, read(os.path.join(root, "stale.txt"))),
          (0, b"", b"", b""))


def unreadable_manifest(root):
    p = subprocess.run([ZARN, "build-many", "none.tsv", "r.txt"], cwd=root, capture_output=True, timeout=60)
    check("missing manifest", (p.returncode, p.stdout, p.stderr),
          (2, b"", b"zarn: none.tsv: No such file or directory (os error 2)\n"))
    # A results file that cannot be created is reported with the manifest.
    p = subprocess.run([ZARN, "build-many", "cases.tsv", "no/such/dir/r.txt"], cwd=root, capture_output=True,
                       timeout=60)
    check("results not created", (p.returncode, p.stdout, p.stderr),
          (2, b"", b"zarn: cases.tsv: No such file or directory (os error 2)\n"))


# The harness's cases: marked and clean (the image runs them), and two
# that run alone, which a harness would not give the image but which show
# how it meets a fault and nested scratch files.
HARNESS_CASES = [
    # (directory, source, expected results line)
    ("zero", "i32 main() { ret 0; }\n", "0"),
    ("three", "i32 main() { ret 3; }\n", "3"),
    ("exits", "use os;\ni32 main() {\n    os.exit(4);\n    ret 9;\n}\n", "4"),
    ("prints", 'use io;\ni32 main() {\n    io.print("to stdout\\n");\n    io.eprint("to stderr\\n");\n    ret 0;\n}\n',
     "0"),
    ("fault", "i32 main() { ret *get(); }\n*i32 get() { ret cast(usz(4096)); }\n", "F3221225477"),
    ("after", "i32 main() { ret 5; }\n", "5"),
    ("nested", 'use fs;\ni32 main() {\n    fs.make_dirs("sub/deeper");\n'
     '    fs.write_file("sub/deeper/f.txt", "x");\n    fs.write_file("top.txt", "y");\n    ret 6;\n}\n', "6"),
    # A variable a case leaves behind is gone for the next one, which sees
    # its own case directory in ZARNTEST_CASE_DIR (printed).
    ("setenv", 'use env;\ni32 main() {\n    env.set("ZARN_LEFT_BEHIND", "1");\n    ret 0;\n}\n', "0"),
    ("getenv", 'use env;\nuse io;\ni32 main() {\n    [256]u8 room;\n    []u8 dst = room[0..256];\n    usz n = 0;\n'
     '    env.get("ZARNTEST_CASE_DIR", wr dst, out n);\n    io.print(room[0..n]);\n    io.print("\\n");\n'
     '    if env.has("ZARN_LEFT_BEHIND") {\n        ret 1;\n    }\n    ret 7;\n}\n', "7"),
]


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def harness_run(root):
    """The harness flow under wine: build-many writes the image, the run
    manifest names the cases, the image runs them."""
    wine = windows_test.find_wine()
    if wine is None:
        print("note: wine64 is not installed; the test image is not run")
        return
    base = os.path.join(root, "harness")
    lines = []
    for d, text, _ in HARNESS_CASES:
        write(os.path.join(base, d, "main.zr"), text)
        lines.append(f"{d}\tmain.zr\t{d}.exe\t{d}.log\t+\n")
    write(os.path.join(base, "cases.tsv"), "".join(lines))
    p = subprocess.run([ZARN, "build-many", "cases.tsv", "results.txt", "img.exe"], cwd=base, capture_output=True,
                       timeout=300)
    check("harness: build-many", (p.returncode, p.stdout, p.stderr, read(os.path.join(base, "results.txt"))),
          (0, b"", b"", b"0\n" * len(HARNESS_CASES)))
    clean = read(os.path.join(base, "img.exe.list")).decode().split()
    check("harness: clean cases", clean, ["0", "1", "2", "3", "5"])
    work = os.path.join(base, "work")
    os.makedirs(os.path.join(work, "out"))
    # The directory of the case after the listed ones exists already: its
    # set-up fails.
    existing = f"k{len(HARNESS_CASES)}"
    os.makedirs(os.path.join(work, existing))
    run = [winpath(os.path.join(base, "run-results.txt")), winpath(work)]
    for d, _, _ in HARNESS_CASES:
        run.append("\t".join([winpath(os.path.join(base, d)), winpath(os.path.join(work, "out", d + ".out")),
                              winpath(os.path.join(work, "out", d + ".err")),
                              winpath(os.path.join(base, d, d + ".exe"))]))
    run.append("\t".join([winpath(base), winpath(os.path.join(work, "out", "x.out")),
                          winpath(os.path.join(work, "out", "x.err")), winpath(os.path.join(base, "zero", "zero.exe"))]))
    run.append("\t".join([winpath(base), winpath(os.path.join(work, "out", "y.out")),
                          winpath(os.path.join(work, "out", "y.err"))]))
    run.append("\t".join([winpath(base), winpath(os.path.join(work, "out", "z.out")),
                          winpath(os.path.join(work, "out", "z.err")), winpath(os.path.join(base, "none.exe"))]))
    run.append("\t".join([winpath(base), winpath(os.path.join(work, "out", "w.out")),
                          winpath(os.path.join(work, "out", "w.err")), winpath(os.path.join(base, "after", "after.exe"))]))
    write(os.path.join(base, "img.exe.run"), "".join(line + "\n" for line in run))
    env = dict(os.environ, WINEPREFIX=PREFIX_DIR, WINEDEBUG=os.environ.get("ZARN_WINEDEBUG", "-all"))
    os.makedirs(PREFIX_DIR, exist_ok=True)
    # The three runs share one wine session: the prefix is made, and a
    # keeper holds wine's services up, before the image first starts.
    with windows_test.wine_session(wine, env) as problem:
        if problem:
            failures.append(f"harness: {problem}")
            return
        for which in ("first image run", "second image run", "-O1 image run"):
            if which.startswith("-O1"):
                # The handler's address comes from a call the optimiser must
                # neither fold nor inline; cases and image are rebuilt in place.
                p = subprocess.run([ZARN, "build-many", "-O1", "cases.tsv", "results.txt", "img.exe"], cwd=base,
                                   capture_output=True, timeout=300)
                check("harness: build-many -O1", (p.returncode, p.stdout, p.stderr), (0, b"", b""))
            r = windows_test.run_wine(wine, env, [os.path.join(base, "img.exe")], base)
            check(f"{which}: status", (r.returncode, r.stdout), (0, b""))
            got = read(os.path.join(base, "run-results.txt")).decode()
            print(f"{which}: results\n{got}", end="")
            lines = got.splitlines()
            want = [c[2] for c in HARNESS_CASES] + ["!directory 183", "!line", "!load", "5"]
            check(f"{which}: result count", len(lines), len(want))
            for k, (g, w) in enumerate(zip(lines, want)):
                if w.startswith("!") and w in ("!line", "!load"):
                    check(f"{which}: case {k}", g.split(" ")[0], w)
                else:
                    check(f"{which}: case {k}", g, w)
            check(f"{which}: case stdout", read(os.path.join(work, "out", "prints.out")), b"to stdout\n")
            check(f"{which}: case stderr", read(os.path.join(work, "out", "prints.err")), b"to stderr\n")
            check(f"{which}: case directory variable", read(os.path.join(work, "out", "getenv.out")).decode(),
                  winpath(os.path.join(base, "getenv")) + "\n")
            # Every case directory the runtime made is gone, nested ones too;
            # the one that existed before stays.
            check(f"{which}: work directory", sorted(os.listdir(work)), [existing, "out"])


with tempfile.TemporaryDirectory(prefix="zarn_build_many_") as root:
    want, log1023 = setup(root)
    run_once(root, want, log1023, "first run")
    # The outputs are read-only now; a second run replaces them all the same.
    run_once(root, want, log1023, "second run")
    empty_manifest(root)
    unreadable_manifest(root)
    audit_run(root)
    harness_run(root)

for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
