#!/usr/bin/python3
"""Round trips of `zarn tree` and `zarn print` over a group of programs.

usage: roundtrip_test.py <zarn> <group>
groups: corpus, examples (examples/ and bench/), std (every embedded library
text as a root), prelude (a program with a --prelude elsewhere), and
cli/<dir> (the .zr files of the case files of tests/cli/<dir>).

For every program whose build is parse-clean: the stream decodes with the
independent decoder (stream_decoder.py) and the spans point at tokens of
the source; per file, the formatted print re-parses to the same `zarn
parse` output, keeps every comment and is a fixpoint (tree and print again
give the same bytes); the faithful print lexes to the same tokens (bar
parentheses the printer drops or adds, and trailing commas) with names and
literals on their line and column.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream_decoder  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ZARN = None
FAILURES = []
PARENS = {"LParen", "RParen"}
NAMES_AND_LITERALS = {"Ident", "Int", "Float", "Str", "Char"}
DECL_NAME_AFTER = {"KwRec", "KwUnion", "KwEnum", "KwTest", "KwBench"}
LEAF_KINDS = {stream_decoder.KIND[k] for k in ("IDENT", "INT", "FLOAT", "STR", "CHAR")}


def run(args, cwd):
    return subprocess.run([ZARN] + args, cwd=cwd, capture_output=True, timeout=300)


def fail(program, message):
    FAILURES.append("%s: %s" % (program, message))


def lex(path, cwd):
    r = run(["lex", path], cwd)
    tokens = []
    for line in r.stdout.decode("latin-1").splitlines():
        start, end, kind = line.split(" ", 3)[:3]
        tokens.append((int(start), int(end), kind))
    return tokens


def line_col(text, offset):
    line = text.count(b"\n", 0, offset) + 1
    col = offset - (text.rfind(b"\n", 0, offset) + 1) + 1
    return line, col


def asm_ranges(tokens):
    """Byte ranges of asm bodies: between `asm {` and its matching `}`."""
    ranges = []
    i = 0
    while i < len(tokens):
        if tokens[i][2] == "KwAsm" and i + 1 < len(tokens) and tokens[i + 1][2] == "LBrace":
            depth, j = 0, i + 1
            while j < len(tokens):
                depth += {"LBrace": 1, "RBrace": -1}.get(tokens[j][2], 0)
                if depth == 0:
                    break
                j += 1
            ranges.append((tokens[i + 1][1], tokens[j][0] if j < len(tokens) else 1 << 62))
            i = j
        i += 1
    return ranges


def comments_of(text, tokens):
    """The `//` comments in the gaps between tokens, asm bodies aside."""
    found = []
    asm = asm_ranges(tokens)
    prev = 0
    for start, end, _ in tokens:
        gap = text[prev:start]
        for m in re.finditer(rb"//[^\n]*", gap):
            at = prev + m.start()
            if not any(a <= at < b for a, b in asm):
                found.append(m.group(0).rstrip(b"\r"))
        prev = end
    return found


def check_spans(program, f, text):
    lines = text.split(b"\n")
    for n in f["nodes"]:
        sl, sc, el, ec = n["span"]
        if sl == 0:
            continue
        if sl > len(lines) or sc > len(lines[sl - 1]) or lines[sl - 1][sc - 1:sc].isspace():
            fail(program, "%s node %d: span start %d:%d is not at a token" % (f["name"], n["id"], sl, sc))
            return
        if el == 0 or el > len(lines) or ec < 2 or ec - 1 > len(lines[el - 1]) or lines[el - 1][ec - 2:ec - 1].isspace():
            fail(program, "%s node %d: span end %d:%d is not at a token" % (f["name"], n["id"], el, ec))
            return
        if n["kind"] in LEAF_KINDS and not lines[sl - 1][sc - 1:].startswith(n["text"]):
            fail(program, "%s node %d: text %r is not at %d:%d" % (f["name"], n["id"], n["text"], sl, sc))
            return


def check_faithful(program, name, original, printed, work):
    a_path = os.path.join(work, "a.zr")
    b_path = os.path.join(work, "b.zr")
    with open(a_path, "wb") as fh:
        fh.write(original)
    with open(b_path, "wb") as fh:
        fh.write(printed)
    a = lex(a_path, work)
    b = lex(b_path, work)

    def kept(tokens):
        out = []
        for i, t in enumerate(tokens):
            if t[2] in PARENS:
                continue
            if t[2] == "Comma" and i + 1 < len(tokens) and tokens[i + 1][2] == "RBrace":
                continue
            out.append(t)
        return out

    ka, kb = kept(a), kept(b)
    if [t[2] for t in ka] != [t[2] for t in kb]:
        fail(program, "%s: faithful print lexes to other tokens" % name)
        return
    asm = asm_ranges(a)
    for i, (ta, tb) in enumerate(zip(ka, kb)):
        # "fails" of a contract line is a fixed word, not a name of the tree.
        word = original[ta[0]:ta[1]]
        if ta[2] not in NAMES_AND_LITERALS or word == b"fails" or any(x <= ta[0] < y for x, y in asm):
            continue
        pa, pb = line_col(original, ta[0]), line_col(printed, tb[0])
        if original[ta[0]:ta[1]] != printed[tb[0]:tb[1]]:
            fail(program, "%s: faithful token %r became %r" % (name, original[ta[0]:ta[1]], printed[tb[0]:tb[1]]))
            return
        if pa == pb:
            continue
        # Where the reader rebuilds a declaration's name position it guesses
        # one blank after the keyword or result type: the line still holds.
        guessed = i > 0 and ka[i - 1][2] in DECL_NAME_AFTER or (i + 1 < len(ka) and ka[i + 1][2] == "LParen")
        decl_name = guessed or (i + 1 < len(a) and a[a.index(ta) + 1][2] == "LParen")
        # Faithful placement stops at column 4096: a token past it follows
        # the one before with formatted spacing, on the same line.
        beyond = pa[1] > 4096
        if not ((decl_name or beyond) and pa[0] == pb[0]):
            fail(program, "%s: %r at %d:%d printed at %d:%d" % (name, original[ta[0]:ta[1]], pa[0], pa[1],
                                                               pb[0], pb[1]))
            return


def parse_dump(path, cwd):
    r = run(["parse", path], cwd)
    return r.returncode, r.stdout


def write_files(base, files):
    for rel, data in files.items():
        p = os.path.join(base, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as fh:
            fh.write(data)


def tree_stream(cwd, root, extra):
    # What `tree` does after writing the stream is not checked here: on a
    # wasm target it stops after the collect phase (that back end is not
    # built yet), so the round trips pay for no code generation. The stream
    # holds only the program's own files, which no target changes.
    r = run(["tree", "--tests=off", "--target", "wasm32"] + extra + [root], cwd)
    err = r.stderr.decode("latin-1")
    for line in err.splitlines():
        if line.startswith("zarn: ") and "tree" in line or "out of memory" in line:
            return None, "tree refused: " + line
    return r.stdout, None


# A sanitizer build runs some five times slower: there every fourth program
# (the first of each four, so every group keeps one) is checked, which
# keeps the builder and printer under the sanitizers within the suite's
# budget.
SANITIZED = False
SEEN = [0]


def sampled():
    SEEN[0] += 1
    return not SANITIZED or SEEN[0] % 4 == 1


def check_program(program, cwd, root, extra=(), prelude_flag=None):
    """One program: `root` relative to `cwd`, files found beside it."""
    if not sampled():
        return False
    extra = list(extra)
    stream, problem = tree_stream(cwd, root, extra)
    if problem:
        fail(program, problem)
        return False
    if not stream:
        return False
    try:
        files = stream_decoder.decode(stream)
    except stream_decoder.StreamError as e:
        fail(program, "decoder refused the stream: %s" % e)
        return True
    root_dir = os.path.dirname(os.path.join(cwd, root))
    with tempfile.TemporaryDirectory() as work:
        spath = os.path.join(work, "s.zrtree")
        with open(spath, "wb") as fh:
            fh.write(stream)
        formatted = {}
        for index, f in enumerate(files):
            name = f["name"]
            source = os.path.join(cwd, root) if index == 0 else os.path.join(root_dir, name)
            if prelude_flag and name.startswith("prelude/"):
                source = os.path.join(cwd, prelude_flag)
            original = open(source, "rb").read() if os.path.isfile(source) else None
            pr = run(["print", "--stream", spath, name], work)
            pf = run(["print", "--stream", spath, name, "--faithful"], work)
            if pr.returncode != 0 or pf.returncode != 0:
                fail(program, "%s: print failed: %s" % (name, (pr.stderr + pf.stderr).decode("latin-1")))
                continue
            formatted[name] = pr.stdout
            if original is None:
                continue
            check_spans(program, f, original)
            odir = os.path.join(work, "o")
            os.makedirs(odir, exist_ok=True)
            with open(os.path.join(odir, "x.zr"), "wb") as fh:
                fh.write(original)
            with open(os.path.join(odir, "y.zr"), "wb") as fh:
                fh.write(pr.stdout)
            if parse_dump("x.zr", odir) != parse_dump("y.zr", odir):
                fail(program, "%s: the formatted print parses differently" % name)
            root_node = [n for n in f["nodes"] if n["id"] == f["root"]][0]
            if root_node["children"]:
                printed_lines = [ln.strip() for ln in pr.stdout.split(b"\n")]
                for c in comments_of(original, lex(os.path.join(odir, "x.zr"), odir)):
                    if c.strip() not in printed_lines:
                        fail(program, "%s: comment %r lost" % (name, c))
                        break
            check_faithful(program, name, original, pf.stdout, odir)
        # Fixpoint: the formatted files built and printed again.
        again = os.path.join(work, "again")
        write_files(again, formatted)
        again_extra = list(extra)
        if prelude_flag:
            pname = [f["name"] for f in files if f["name"].startswith("prelude/")]
            if pname:
                i = again_extra.index(prelude_flag)
                again_extra[i] = pname[0]
        stream2, problem = tree_stream(again, files[0]["name"], again_extra)
        if problem or not stream2:
            fail(program, "the formatted files give no stream: %s" % problem)
            return True
        s2 = os.path.join(work, "s2.zrtree")
        with open(s2, "wb") as fh:
            fh.write(stream2)
        for name, text in formatted.items():
            pr = run(["print", "--stream", s2, name], work)
            if pr.stdout != text:
                fail(program, "%s: formatted print is not a fixpoint" % name)
    return True


def case_files(path):
    files = {}
    current = None
    for line in open(path, "rb").read().split(b"\n"):
        if line.startswith(b"=== "):
            m = re.match(rb"=== file (\S+)\s*$", line)
            current = m.group(1).decode() if m else None
            if current is not None:
                files[current] = []
            continue
        if current is not None:
            files[current].append(line)
    return {k: b"\n".join(v) for k, v in files.items()}


def main():
    global ZARN, SANITIZED
    ZARN = os.path.abspath(sys.argv[1])
    SANITIZED = b"__asan_init" in open(ZARN, "rb").read()
    group = sys.argv[2]
    checked = 0
    if group == "corpus" or group == "examples":
        dirs = ["tests/corpus"] if group == "corpus" else ["examples", "bench"]
        for d in dirs:
            for dirpath, _, names in os.walk(os.path.join(ROOT, d)):
                for n in sorted(names):
                    if n.endswith(".zr"):
                        checked += check_program(os.path.join(dirpath, n), dirpath, n)
    elif group == "std":
        for dirpath, _, names in os.walk(os.path.join(ROOT, "src/std")):
            for n in sorted(names):
                if n.endswith(".zr"):
                    with tempfile.TemporaryDirectory() as d:
                        with open(os.path.join(dirpath, n), "rb") as src:
                            write_files(d, {n: src.read()})
                        checked += check_program(os.path.join(dirpath, n), d, n)
    elif group == "prelude":
        with tempfile.TemporaryDirectory() as d:
            write_files(d, {
                "app/main.zr": b"// the program\nuse helper;\nuse io;\n\nnul main() {\n    io.print(helper.name());\n"
                               b"    greet(); // from the prelude\n}\n",
                "app/helper.zr": b"pub []u8 name() {\n    ret \"helper\\n\";\n}\n",
                "lib/pre.zr": b"use io;\n\n// says hello\npub nul greet() {\n    io.print(\"hi\\n\");\n}\n",
            })
            prelude = os.path.join("..", "lib", "pre.zr")
            checked += check_program("prelude", os.path.join(d, "app"), "main.zr", ["--prelude", prelude], prelude)
    elif group.startswith("cli/"):
        for path in sorted(os.listdir(os.path.join(ROOT, "tests", group))):
            if not path.endswith(".t"):
                continue
            files = case_files(os.path.join(ROOT, "tests", group, path))
            roots = [n for n in files if n.endswith(".zr") and "/" not in n]
            for r in roots:
                with tempfile.TemporaryDirectory() as d:
                    write_files(d, files)
                    checked += check_program("%s/%s:%s" % (group, path, r), d, r)
    else:
        sys.exit("unknown group " + group)
    for f in FAILURES:
        print("FAIL", f)
    print("%d programs with a stream, %d failures" % (checked, len(FAILURES)))
    if checked == 0 and not group.startswith("cli/"):
        print("no program gave a stream")
        sys.exit(1)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
