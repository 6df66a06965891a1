#!/usr/bin/python3
"""Builds from a tree stream against builds from the source.

usage: stream_build_test.py <zarn> corpus <first> <step>
       stream_build_test.py <zarn> listing <first> <step>
       stream_build_test.py <zarn> multi | diagnostics | examples | large

corpus: programs first, first + step, ... of tests/corpus: `zarn tree p.zr >
p.zrtree`, then `build --tree --stream p.zrtree --target linux` at -O0 and
-O1 must give the program the source build gives: same build status and
messages (bar the node marks), same output and exit status when run.

multi: a program of two modules and one whose --prelude lies in another
directory and is deleted before the stream build; both build and run from
the stream alone. Without -o the output is named after the stream.

diagnostics: programs with load, check and compile errors (one after an
`asm` statement, one in an imported module): the stream build prints the
source build's lines, each diagnostic at a token ending in " [node N]" where
N is a node of the stream whose span holds that line; under --plain exactly
the source build's lines; status 1 and no output file either way.

listing: `build --asm --tree` of each program's stream prints the listing
of `build --asm` from the source (x86-64 and x86-64-v3 at -O0 and -O1,
aarch64 at -O0 and -O1), line comments and call names included; for a
two-module program too; diagnostics of a stream listing carry node marks
(none under --plain), the positional stream wins over --stream, and a
refused stream or a failed check lists nothing.

examples: `examples --tree --stream p.zrtree` prints the report of `examples
p.zr` (node marks aside), examples that run in the test image included.

large: a generated program of 4.5 MiB, whose faithful print hands the pages
of the declarations already printed to its own buffers as it goes, and
whose load takes the pages the read and the print leave: the stream build
writes the very executable of the source build.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_decoder  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ZARN = None
FAILURES = []
NODE_MARK = re.compile(rb" \[node (\d+)\]$", re.M)
# The examples report names the node after an example's place.
REPORT_MARK = re.compile(rb"^(\S+ \S+ [^ \n]+:\d+:\d+) node \d+", re.M)
LOCATION = re.compile(rb"^([^:\n]+):(\d+):(\d+): ")
TIME_LIMIT = 120


def run(args, cwd, timeout=TIME_LIMIT):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)


def zarn(args, cwd):
    return run([ZARN] + args, cwd)


def fail(what, message):
    FAILURES.append("%s: %s" % (what, message))


def write_files(d, files):
    for name, text in files.items():
        path = os.path.join(d, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(text)


def make_stream(what, cwd, root, extra=()):
    """`zarn tree` of root into s.zrtree beside it; the stream's bytes."""
    r = zarn(["tree", root, "--target", "linux"] + list(extra), cwd)
    if not r.stdout.startswith(b"ZRTR"):
        fail(what, "tree wrote no stream (status %d): %s" % (r.returncode, r.stderr.decode("latin-1")))
        return None
    with open(os.path.join(cwd, "s.zrtree"), "wb") as fh:
        fh.write(r.stdout)
    return r.stdout


def strip_marks(text):
    return REPORT_MARK.sub(rb"\1", NODE_MARK.sub(b"", text))


def build_and_run(cwd, args, out):
    """A build writing `out`, then its run when it built."""
    b = zarn(args + ["-o", out], cwd)
    if b.returncode != 0:
        return b, None
    return b, run([os.path.join(cwd, out)], cwd)


def compare_builds(what, cwd, root, options, extra=()):
    for opt in options:
        common = ["--target", "linux", opt] + list(extra)
        src, src_run = build_and_run(cwd, ["build", root] + common, "from-source")
        tre, tre_run = build_and_run(cwd, ["build", "--tree", "--stream", "s.zrtree"] + common, "from-tree")
        label = "%s %s" % (what, opt)
        if src.returncode != tre.returncode or src.stderr != strip_marks(tre.stderr):
            fail(label, "build differs: source %d %r, stream %d %r" %
                 (src.returncode, src.stderr[:400], tre.returncode, tre.stderr[:400]))
            continue
        if src_run is None:
            continue
        if (src_run.returncode, src_run.stdout) != (tre_run.returncode, tre_run.stdout):
            fail(label, "run differs: source %d %r, stream %d %r" %
                 (src_run.returncode, src_run.stdout[:200], tre_run.returncode, tre_run.stdout[:200]))


def group_corpus(first, step):
    corpus = os.path.join(ROOT, "tests", "corpus")
    programs = sorted(p for p in os.listdir(corpus) if p.endswith(".zr"))[first::step]
    for p in programs:
        with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
            shutil.copy(os.path.join(corpus, p), os.path.join(d, p))
            if make_stream(p, d, p) is not None:
                compare_builds(p, d, p, ["-O0", "-O1"])
    return len(programs)


def group_multi():
    with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
        write_files(d, {
            "main.zr": b"use helper;\nuse io;\n\ni32 main() {\n    io.print(helper.name());\n"
                       b"    ret helper.twice(21) - 42;\n}\n",
            "helper.zr": b"pub []u8 name() {\n    ret \"helper\\n\";\n}\n\npub i32 twice(i32 n) {\n    ret n * 2;\n}\n",
        })
        if make_stream("multi", d, "main.zr") is not None:
            compare_builds("multi", d, "main.zr", ["-O0", "-O1"])
            # The modules come from the stream, not from the disk.
            os.remove(os.path.join(d, "helper.zr"))
            check_default_name("multi", d)
    with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
        write_files(d, {
            "app/main.zr": b"use helper;\nuse io;\n\nnul main() {\n    io.print(helper.name());\n    greet();\n}\n",
            "app/helper.zr": b"pub []u8 name() {\n    ret \"helper\\n\";\n}\n",
            "lib/pre.zr": b"use io;\n\npub nul greet() {\n    io.print(\"hi\\n\");\n}\n",
        })
        app = os.path.join(d, "app")
        prelude = ["--prelude", os.path.join("..", "lib", "pre.zr")]
        if make_stream("prelude", app, "main.zr", prelude) is not None:
            want = build_and_run(app, ["build", "main.zr", "--target", "linux"] + prelude, "from-source")[1]
            shutil.rmtree(os.path.join(d, "lib"))
            os.remove(os.path.join(app, "helper.zr"))
            for opt in ["-O0", "-O1"]:
                b, got = build_and_run(app, ["build", "--tree", "--stream", "s.zrtree", "--target", "linux", opt]
                                       + prelude, "from-tree")
                if got is None or want is None or (got.returncode, got.stdout) != (want.returncode, want.stdout):
                    fail("prelude " + opt, "stream build %d %r ran %r, source build ran %r" %
                         (b.returncode, b.stderr[:300], got and got.stdout, want and want.stdout))
    return 2


def check_default_name(what, d):
    """main.zrtree gives main (Linux) and main.exe (Windows), not s or s.exe."""
    shutil.copy(os.path.join(d, "s.zrtree"), os.path.join(d, "main.zrtree"))
    for target, name in [("linux", "main"), ("x86-64", "main.exe")]:
        r = zarn(["build", "--tree", "--stream", "main.zrtree", "--target", target], d)
        if r.returncode != 0 or not os.path.isfile(os.path.join(d, name)):
            fail(what, "build --tree for %s without -o wrote no %s: %r" % (target, name, r.stderr[:300]))
    r = run([os.path.join(d, "main")], d)
    if r.stdout != b"helper\n":
        fail(what, "main built from main.zrtree printed %r" % r.stdout)


DIAGNOSTIC_PROGRAMS = {
    "check": {"main.zr": b"nul main() {\n    i32 x = y;\n    u8 z = 300;\n}\n"},
    "after-asm": {"main.zr": b"i32 main() {\n    i32 a = 1;\n    asm {\n        nop\n    }\n"
                             b"    ret a + missing;\n}\n"},
    "load": {"main.zr": b"use nosuch;\n\nnul main() {}\n"},
    "module": {"main.zr": b"use helper;\n\ni32 main() {\n    ret helper.f();\n}\n",
               "helper.zr": b"pub i32 f() {\n    ret g;\n}\n"},
    "no-main": {"main.zr": b"i32 f() {\n    ret 1;\n}\n"},
}


def group_diagnostics():
    for what, files in sorted(DIAGNOSTIC_PROGRAMS.items()):
        with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
            write_files(d, files)
            stream = make_stream(what, d, "main.zr")
            if stream is None:
                continue
            decoded = {f["name"]: f for f in stream_decoder.decode(stream)}
            src = zarn(["build", "main.zr", "--target", "linux", "-o", "out"], d)
            marked = zarn(["build", "--tree", "--stream", "s.zrtree", "--target", "linux", "-o", "out"], d)
            plain = zarn(["build", "--tree", "--stream", "s.zrtree", "--target", "linux", "--plain", "-o", "out"], d)
            if src.returncode != 1 or not src.stderr:
                fail(what, "the source build did not fail: %d %r" % (src.returncode, src.stderr))
            for label, r in [("marked", marked), ("plain", plain)]:
                if r.returncode != 1 or os.path.exists(os.path.join(d, "out")):
                    fail(what, "%s: status %d, output written: %s" % (label, r.returncode,
                                                                    os.path.exists(os.path.join(d, "out"))))
            if plain.stderr != src.stderr:
                fail(what, "--plain: %r, source: %r" % (plain.stderr, src.stderr))
            if strip_marks(marked.stderr) != src.stderr:
                fail(what, "marked: %r, source: %r" % (marked.stderr, src.stderr))
            check_marks(what, marked.stderr, decoded)
    return len(DIAGNOSTIC_PROGRAMS)


def check_marks(what, stderr, decoded):
    """Every diagnostic at a token names a node whose span holds its line."""
    for line in stderr.splitlines():
        loc = LOCATION.match(line)
        if not loc or loc.group(2) == b"0":
            continue
        mark = NODE_MARK.search(line)
        if not mark:
            fail(what, "no node mark: %r" % line)
            continue
        f = decoded.get(loc.group(1).decode())
        node = f and [n for n in f["nodes"] if n["id"] == int(mark.group(1))]
        if not node:
            fail(what, "node %s is not in the stream's %s" % (mark.group(1).decode(), loc.group(1).decode()))
            continue
        (start_line, _, end_line, _) = node[0]["span"]
        if not start_line <= int(loc.group(2)) <= end_line:
            fail(what, "node %s spans lines %d-%d, not %s" % (mark.group(1).decode(), start_line, end_line,
                                                               loc.group(2).decode()))


LISTING_ISAS = [["--isa", "x86-64"], ["--isa", "x86-64", "-O1"], ["--isa", "x86-64-v3", "-O1"],
                ["--isa", "aarch64"], ["--isa", "aarch64", "-O1"]]


def compare_listings(what, cwd, root, stream="s.zrtree", isas=LISTING_ISAS):
    """build --asm from source and from the stream: same status, listing and messages."""
    for isa in isas:
        src = zarn(["build", "--asm", root] + isa, cwd)
        tre = zarn(["build", "--asm", "--tree", stream] + isa, cwd)
        label = "%s %s" % (what, " ".join(isa))
        if src.returncode == 0 and not src.stdout.startswith(b"; target "):
            fail(label, "the source listing printed no listing: %r" % src.stderr[:300])
        if (src.returncode, src.stdout, src.stderr) != (tre.returncode, tre.stdout, strip_marks(tre.stderr)):
            fail(label, "source %d %r %r, stream %d %r %r" % (src.returncode, src.stdout[-300:], src.stderr[:300],
                                                             tre.returncode, tre.stdout[-300:], tre.stderr[:300]))


def group_listing(first, step):
    corpus = os.path.join(ROOT, "tests", "corpus")
    programs = sorted(p for p in os.listdir(corpus) if p.endswith(".zr"))[first::step]
    for p in programs:
        with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
            shutil.copy(os.path.join(corpus, p), os.path.join(d, p))
            if make_stream(p, d, p) is not None:
                compare_listings(p, d, p)
    # A listing of two modules: labels, call names and the module's line
    # comments come from the stream's second file; the disk's copy is gone.
    with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
        write_files(d, {
            "main.zr": b"use helper;\n\ni32 main() {\n    i32 a = helper.twice(20);\n\n"
                       b"    ret a + helper.one();\n}\n",
            "helper.zr": b"// the helper\npub i32 twice(i32 n) {\n    i32 m = n;\n\n    ret m * 2;\n}\n\n"
                         b"pub i32 one() {\n    ret 1;\n}\n",
        })
        if make_stream("multi", d, "main.zr") is not None:
            want = [zarn(["build", "--asm", "main.zr"] + isa, d) for isa in LISTING_ISAS]
            if b"; line helper.zr:5\n" not in want[0].stdout:
                fail("multi", "the source listing has no line comment of helper.zr: %r" % want[0].stdout)
            os.remove(os.path.join(d, "helper.zr"))
            shutil.move(os.path.join(d, "main.zr"), os.path.join(d, "gone.zr"))
            # main.zrtree is the default stream; --stream names another.
            shutil.copy(os.path.join(d, "s.zrtree"), os.path.join(d, "main.zrtree"))
            for isa, src in zip(LISTING_ISAS, want):
                for args in [["--tree"], ["--tree", "--stream", "s.zrtree"]]:
                    tre = zarn(["build", "--asm"] + args + isa, d)
                    if (tre.returncode, tre.stdout, tre.stderr) != (0, src.stdout, b""):
                        fail("multi %s %s" % (" ".join(args), " ".join(isa)),
                             "stream %d %r %r, source %r" % (tre.returncode, tre.stdout[:300], tre.stderr[:300],
                                                            src.stdout[:300]))
    # Diagnostics: marked unless --plain, status 1, no listing; the
    # positional stream wins over --stream; a refused stream is one line.
    with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
        write_files(d, {"main.zr": b"i32 f() {\n    ret 1;\n}\n\ni32 main() {\n    i32 x = y;\n    ret f();\n}\n",
                        "p.zr": b"i32 main(i32 x) {\n    ret x;\n}\n",
                        "junk.zrtree": b"ZRTR\x03\x00"})
        stream = make_stream("diagnostics", d, "main.zr")
        if stream is not None:
            decoded = {f["name"]: f for f in stream_decoder.decode(stream)}
            src = zarn(["build", "--asm", "main.zr"], d)
            marked = zarn(["build", "--asm", "--tree", "s.zrtree", "--stream", "junk.zrtree"], d)
            plain = zarn(["build", "--asm", "--tree", "--plain", "--stream", "s.zrtree"], d)
            if src.returncode != 1 or b"unknown name `y`" not in src.stderr:
                fail("diagnostics", "the source listing did not fail: %d %r" % (src.returncode, src.stderr))
            for label, r, want in [("marked", marked, strip_marks(marked.stderr)), ("plain", plain, plain.stderr)]:
                if (r.returncode, r.stdout, want) != (1, b"", src.stderr):
                    fail("diagnostics", "%s: %d %r %r, source %r" % (label, r.returncode, r.stdout, r.stderr,
                                                                    src.stderr))
            if NODE_MARK.search(plain.stderr) or not NODE_MARK.search(marked.stderr):
                fail("diagnostics", "node marks: marked %r, plain %r" % (marked.stderr, plain.stderr))
            check_marks("diagnostics", marked.stderr, decoded)
        if make_stream("main signature", d, "p.zr") is not None:
            compare_listings("main signature", d, "p.zr", isas=[["--isa", "x86-64"]])
        r = zarn(["build", "--asm", "--tree", "junk.zrtree"], d)
        if (r.returncode, r.stdout, r.stderr) != (1, b"", b"junk.zrtree: error: unsupported tree stream version "
                                                          b"at byte 4\n"):
            fail("refused", "%d %r %r" % (r.returncode, r.stdout, r.stderr))
    return len(programs) + 3


def group_examples():
    image = os.path.join(ROOT, "tests", "cli", "examples-image")
    programs = {
        "hello": open(os.path.join(ROOT, "examples", "hello.zr"), "rb").read(),
        "io": open(os.path.join(image, "io_program.zr"), "rb").read(),
        "host-unrunnable": open(os.path.join(image, "host_unrunnable.zr"), "rb").read(),
        "failing": b"i32 main() { ret 0; }\n\ni32 twice(i32 n)\n    test (2) == 4;\n    test (3) == 7;\n{\n"
                   b"    ret n * 2;\n}\n",
    }
    for what, text in sorted(programs.items()):
        with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
            write_files(d, {"a.zr": text})
            if make_stream(what, d, "a.zr") is None:
                continue
            for target in ["linux", "x86-64"]:
                src = zarn(["examples", "a.zr", "--target", target], d)
                tre = zarn(["examples", "--tree", "--stream", "s.zrtree", "--target", target], d)
                if (src.returncode, src.stdout, src.stderr) != (tre.returncode, strip_marks(tre.stdout),
                                                                strip_marks(tre.stderr)):
                    fail("%s %s" % (what, target), "source %d %r %r, stream %d %r %r" %
                         (src.returncode, src.stdout, src.stderr, tre.returncode, tre.stdout, tre.stderr))
                if (src.stdout and not REPORT_MARK.search(tre.stdout)) or (any(LOCATION.match(ln) for ln in src.stderr.splitlines()) and not NODE_MARK.search(tre.stderr)):
                    fail("%s %s" % (what, target), "no node marks: %r %r" % (tre.stdout, tre.stderr))
    return len(programs)


def group_large():
    gen = os.path.join(ROOT, "bench", "gen_source.py")
    with tempfile.TemporaryDirectory(prefix="zarn-stream-") as d:
        g = run([sys.executable, gen, "--linux", os.path.join(d, "big.zr"), "4.5", "7"], d)
        if g.returncode != 0:
            fail("large", "gen_source.py failed: %r" % g.stderr[-400:])
            return 1
        if make_stream("large", d, "big.zr", ["--tests=off"]) is None:
            return 1
        common = ["--target", "linux", "--tests=off", "-O0"]
        src = zarn(["build", "big.zr"] + common + ["-o", "from-source"], d)
        tre = zarn(["build", "--tree", "--stream", "s.zrtree"] + common + ["-o", "from-tree"], d)
        if (src.returncode, src.stderr) != (0, b"") or (tre.returncode, tre.stderr) != (0, b""):
            fail("large", "builds: source %d %r, stream %d %r" %
                 (src.returncode, src.stderr[:400], tre.returncode, tre.stderr[:400]))
            return 1
        with open(os.path.join(d, "from-source"), "rb") as a, open(os.path.join(d, "from-tree"), "rb") as b:
            if a.read() != b.read():
                fail("large", "the stream build's executable differs from the source build's")
    return 1


def main():
    global ZARN
    ZARN = os.path.abspath(sys.argv[1])
    group = sys.argv[2]
    if group == "corpus":
        count = group_corpus(int(sys.argv[3]), int(sys.argv[4]))
    elif group == "listing":
        count = group_listing(int(sys.argv[3]), int(sys.argv[4]))
    elif group == "multi":
        count = group_multi()
    elif group == "diagnostics":
        count = group_diagnostics()
    elif group == "examples":
        count = group_examples()
    elif group == "large":
        count = group_large()
    else:
        sys.exit("unknown group " + group)
    for f in FAILURES:
        print("FAIL", f)
    print("%d programs, %d failures" % (count, len(FAILURES)))
    sys.exit(1 if FAILURES or count == 0 else 0)


if __name__ == "__main__":
    main()
