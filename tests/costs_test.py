#!/usr/bin/python3
"""The `costs` command against broken and rearranged cost tables.

    costs_test.py <zarn> <costs.txt>

Every broken table must give exactly "t.txt:<line>: <message>" on standard
error, status 1 and nothing on standard output: one table per message of the
parser, a few more where a message has several causes. Then the embedded
table and valid files: normal form, one profile, the hash (computed here with
an independent FNV-1a), and the command's own errors.
"""
import os
import random
import subprocess
import sys
import tempfile

ZARN = os.path.abspath(sys.argv[1])
with open(sys.argv[2], "rb") as f:
    EMBEDDED = f.read()

failures = []


def run(args, cwd):
    p = subprocess.run([ZARN, "costs"] + args, cwd=cwd, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) % (1 << 64)
    return h


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


V1 = "profile x86-64-v1 issue=6 mhz=5000 regs=12\n"
NEON = "profile a64-neon issue=8 mhz=4400 regs=28\n"
RVV = "profile rv64-rvv issue=4 mhz=2000 regs=28\n"


def row(p="x86-64-v1", op="add", lane="i8", form="s", lat=100, rtp=25, cls="alu", uops=1, nbytes=3, lo=20,
        hi=25, src="I"):
    return (f"{p} {op} {lane} {form} lat={lat} rtp={rtp} class={cls} uops={uops} bytes={nbytes} lo={lo} hi={hi} "
            f"src={src}\n")


ADD = row()


def many_rows(n):
    """n distinct valid rows over the four fixed-width profiles."""
    out = []
    widths = {"x86-64-v1": 16, "x86-64-v3": 32, "a64-neon": 16, "wasm-simd128": 16}
    size = {"i8": 1, "i16": 2, "i32": 4, "i64": 8, "f32": 4, "f64": 8}
    need = {"div": "div", "sqrt": "div", "load": "ld", "store": "st", "perm": "shuf", "movmask": "shuf"}
    ops = ("add sub mul fma div sqrt min max and or xor andn neg shl shr cmpeq cmpgt cmp blend cvt widen load "
           "store splat perm movmask popcnt gather mload mstore nanfix blendv").split()
    for p, width in widths.items():
        for op in ops:
            for lane in size:
                for form in ("s", f"v{width // size[lane]}"):
                    out.append(row(p, op, lane, form, cls=need.get(op, "alu")))
    return out[:n]


def seqs(n):
    """n distinct sequence lines of x86-64-v1 using add i8 s."""
    out = []
    for name in ("select", "hsum", "deint3", "deint4", "fma", "cvt_u32_f32"):
        for lane in ("i8", "i16", "i32", "i64", "f32", "f64"):
            for form in ("s", "v2", "v4", "v8", "v16", "v32", "vw"):
                out.append(f"seq x86-64-v1 {name} {lane} {form} = add\n")
    return out[:n]


ROWS_1025 = "".join([V1, NEON, "profile x86-64-v3 issue=6 mhz=5000 regs=12\n",
                     "profile wasm-simd128 issue=6 mhz=5000 regs=12\n"] + many_rows(1025))
SEQS_65 = V1 + ADD + "".join(seqs(65))
LONG_OP = "x" * 200

# (what, table text, line, message)
BROKEN = [
    ("empty", "", 1, "the file is empty"),
    ("no final newline", V1.rstrip("\n"), 1, "the file must end with a newline"),
    ("last line without newline", V1 + ADD.rstrip("\n"), 2, "the file must end with a newline"),
    ("blank second line", V1 + "\n" + ADD, 2, "a blank line"),
    ("carriage returns", (V1 + ADD).replace("\n", "\r\n"), 1,
     "a line has no carriage return and no space at either end"),
    ("leading space", V1 + " " + ADD, 2, "a line has no carriage return and no space at either end"),
    ("trailing space", V1 + ADD.replace("\n", " \n"), 2, "a line has no carriage return and no space at either end"),
    ("two spaces", V1 + ADD.replace(" lat", "  lat"), 2, "a line has one space between words"),
    ("profile alone", "profile\n", 1, "unknown profile ``"),
    ("unknown profile line", "profile x86-64 issue=6 mhz=5000 regs=12\n", 1, "unknown profile `x86-64`"),
    ("declared twice", V1 + ADD + "profile x86-64-v1 junk\n", 3, "profile `x86-64-v1` is declared twice"),
    ("profile leading zero", "profile a64-neon issue=08 mhz=4400 regs=28\n", 1,
     "a profile line is `profile <name> issue=<n> mhz=<n> regs=<n>`"),
    ("profile sign", "profile a64-neon issue=+8 mhz=4400 regs=28\n", 1,
     "a profile line is `profile <name> issue=<n> mhz=<n> regs=<n>`"),
    ("profile ten digits", "profile a64-neon issue=8 mhz=4400000000 regs=28\n", 1,
     "a profile line is `profile <name> issue=<n> mhz=<n> regs=<n>`"),
    ("profile letter", "profile a64-neon issue=8 mhz=4400 regs=28x\n", 1,
     "a profile line is `profile <name> issue=<n> mhz=<n> regs=<n>`"),
    ("profile word order", "profile a64-neon mhz=4400 issue=8 regs=28\n", 1,
     "a profile line is `profile <name> issue=<n> mhz=<n> regs=<n>`"),
    ("profile zero", "profile a64-neon issue=0 mhz=4400 regs=28\n", 1, "issue, mhz and regs must be above zero"),
    ("row profile", V1 + row(p="x86-64"), 2, "unknown profile `x86-64`"),
    ("row op", V1 + row(op="addd"), 2, "unknown op `addd`"),
    ("row lane", V1 + row(lane="u8"), 2, "unknown lane `u8`"),
    ("row form", V1 + row(form="v64"), 2, "unknown form `v64`"),
    ("row short", V1 + "x86-64-v1 add i8 s\n", 2,
     "a row is `<profile> <op> <lane> <form> lat=<n> rtp=<n> class=<c> uops=<n> bytes=<n> lo=<n> hi=<n> "
     "src=<codes>`"),
    ("row keys swapped", V1 + ADD.replace("lat=100 rtp=25", "rtp=25 lat=100"), 2,
     "a row is `<profile> <op> <lane> <form> lat=<n> rtp=<n> class=<c> uops=<n> bytes=<n> lo=<n> hi=<n> "
     "src=<codes>`"),
    ("empty class", V1 + row(cls=""), 2, "unknown class ``"),
    ("unknown class", V1 + row(cls="int"), 2, "unknown class `int`"),
    ("sources out of order", V1 + row(src="M,I"), 2, "bad source list `M,I`: known codes in order, none twice"),
    ("source twice", V1 + row(src="I,I"), 2, "bad source list `I,I`: known codes in order, none twice"),
    ("trailing comma", V1 + row(src="I,"), 2, "bad source list `I,`: known codes in order, none twice"),
    ("no sources", V1 + row(src=""), 2, "bad source list ``: known codes in order, none twice"),
    ("measured and bounded", V1 + row(src="L,B"), 2, "a row is measured (L) or only bounded (B), not both"),
    ("measured and pending", V1 + row(src="L,pending-v2"), 2, "a measured row (L or B) has no pending marker"),
    ("measured off x86", NEON + row("a64-neon", "add", "f32", "v4", src="N,L"), 2,
     "only the x86 profiles are measured here (source L or B)"),
    ("pending-hw off rvv", NEON + row("a64-neon", "add", "f32", "v4", src="pending-hw"), 2,
     "pending-hw marks exactly the rows of rv64-rvv and a64-sve"),
    ("rvv without pending-hw", RVV + row("rv64-rvv", "add", "f32", "vw", src="I"), 2,
     "pending-hw marks exactly the rows of rv64-rvv and a64-sve"),
    ("vw off rvv", NEON + row("a64-neon", "add", "f32", "vw", src="N"), 2,
     "the form vw belongs to rv64-rvv and a64-sve only"),
    ("rvv fixed vector", RVV + row("rv64-rvv", "add", "f32", "v4", 0, 0, lo=0, hi=0, src="pending-hw"), 2,
     "rv64-rvv and a64-sve use the forms s and vw only"),
    ("v1 32 bytes", V1 + row(form="v32"), 2, "a vector row is 16 bytes wide, 32 at x86-64-v3"),
    ("v3 16 bytes", "profile x86-64-v3 issue=6 mhz=5000 regs=12\n" + row("x86-64-v3", form="v16"), 2,
     "a vector row is 16 bytes wide, 32 at x86-64-v3"),
    ("load class", V1 + row(op="load", cls="alu"), 2,
     "the class of div and sqrt is div, of load ld, of store st, of perm and movmask shuf"),
    ("lat above 65535", V1 + row(lat=70000), 2, "a field is above 65535"),
    ("rule before range", V1 + row(lat=70000, op="load", cls="alu"), 2,
     "the class of div and sqrt is div, of load ld, of store st, of perm and movmask shuf"),
    ("pending-hw timing", RVV + row("rv64-rvv", "fma", "f32", "vw", lat=1, rtp=0, cls="fp", lo=0, hi=0,
                                    src="pending-hw"), 2, "a pending-hw row has lat, rtp, lo and hi zero"),
    ("zero latency", V1 + row(lat=0), 2, "lat and rtp must be above zero unless the source is pending-hw"),
    ("rtp below lo", V1 + row(rtp=19), 2, "rtp must lie in lo..hi"),
    ("rtp above hi", V1 + row(rtp=26), 2, "rtp must lie in lo..hi"),
    ("zero uops", V1 + row(uops=0), 2, "uops and bytes must be above zero"),
    ("duplicate row", V1 + ADD + row(lat=200), 3, "a row for this profile, op, lane and form exists already"),
    ("1025th row", ROWS_1025, 4 + 1025, "too many rows"),
    ("sequence without =", V1 + ADD + "seq x86-64-v1 hsum i8 s add\n", 3,
     "a sequence is `seq <profile> <name> <lane> <form> = <op>[*<n>]...`"),
    ("sequence unknown name", V1 + ADD + "seq x86-64-v1 sum i8 s = add\n", 3,
     "a sequence is `seq <profile> <name> <lane> <form> = <op>[*<n>]...`"),
    ("sequence ends with =", V1 + ADD + "seq x86-64-v1 hsum i8 s =\n", 3, "a sequence has 1 to 12 elements"),
    ("sequence of 13", V1 + ADD + "seq x86-64-v1 hsum i8 s =" + " add" * 13 + "\n", 3,
     "a sequence has 1 to 12 elements"),
    ("duplicate sequence", V1 + ADD + "seq x86-64-v1 hsum i8 s = add\nseq x86-64-v1 hsum i8 s = add*2\n", 4,
     "a sequence for this profile, name, lane and form exists already"),
    ("65th sequence", SEQS_65, 2 + 65, "too many sequences"),
    ("repeat 0", V1 + ADD + "seq x86-64-v1 hsum i8 s = add add*0\n", 3, "bad repeat count in `add*0`"),
    ("repeat empty", V1 + ADD + "seq x86-64-v1 hsum i8 s = add*\n", 3, "bad repeat count in `add*`"),
    ("repeat leading zero", V1 + ADD + "seq x86-64-v1 hsum i8 s = add*02\n", 3, "bad repeat count in `add*02`"),
    ("repeat letter", V1 + ADD + "seq x86-64-v1 hsum i8 s = add*2x\n", 3, "bad repeat count in `add*2x`"),
    ("repeat above 16 bits", V1 + ADD + "seq x86-64-v1 hsum i8 s = add*65536\n", 3,
     "bad repeat count in `add*65536`"),
    ("two stars", V1 + ADD + "seq x86-64-v1 hsum i8 s = add*2*3\n", 3, "unknown op `add*2`"),
    ("nothing before star", V1 + ADD + "seq x86-64-v1 hsum i8 s = *2\n", 3, "unknown op ``"),
    ("sequence op", V1 + ADD + "seq x86-64-v1 hsum i8 s = add adds\n", 3, "unknown op `adds`"),
    ("rows without profile", V1 + ADD + row("a64-neon", "add", "f32", "v4", src="N") + NEON.replace("neon", "sve")
     .replace("issue=8", "issue=4"), 3, "profile `a64-neon` has rows but no profile line"),
    ("rows before sequences", "seq a64-sve hsum f32 vw = add\n" + row("a64-neon", "add", "f32", "v4", src="N"), 2,
     "profile `a64-neon` has rows but no profile line"),
    ("sequences without profile", V1 + ADD + "seq a64-neon hsum f32 v4 = add\n", 3,
     "profile `a64-neon` has sequences but no profile line"),
    ("sequence op without row", V1 + "".join(row(op=op, lane="i8", form="v16", src="I,M,U,L", rtp=33, lo=25, hi=50)
                                              for op in ("and", "or")) + "seq x86-64-v1 select i8 v16 = and andn or\n",
     4, "a sequence uses `andn`, which has no row for its profile, lane and form"),
    ("long word cut at 160 bytes", V1 + row(op=LONG_OP), 2, ("unknown op `" + LONG_OP)[:160]),
]


def broken_tables(tmp):
    for what, text, line, message in BROKEN:
        with open(os.path.join(tmp, "t.txt"), "wb") as f:
            f.write(text.encode())
        status, out, err = run(["t.txt"], tmp)
        check(what, (status, out, err), (1, b"", f"t.txt:{line}: {message}\n".encode()))
    assert len(("unknown op `" + LONG_OP)[:160]) == 160


def embedded_table(tmp):
    check("costs", run([], tmp), (0, EMBEDDED, b""))
    check("costs lines", EMBEDDED.count(b"\n"), 322)
    block = EMBEDDED[EMBEDDED.index(b"profile a64-neon"):EMBEDDED.index(b"profile wasm-simd128")]
    check("costs --target a64-neon", run(["--target", "a64-neon"], tmp), (0, block, b""))
    check("a64-neon lines", block.count(b"\n"), 14)
    hash_line = b"costs-hash %016x\n" % fnv1a64(EMBEDDED)
    check("costs --hash", run(["--hash"], tmp), (0, hash_line, b""))
    # The hash covers the whole text whatever the profile.
    check("costs --hash --target a64-sve", run(["--hash", "--target", "a64-sve"], tmp), (0, hash_line, b""))


def valid_files(tmp):
    lines = EMBEDDED.decode().splitlines(keepends=True)
    random.Random(51).shuffle(lines)
    shuffled = "".join(lines).encode()
    with open(os.path.join(tmp, "shuffled.txt"), "wb") as f:
        f.write(shuffled)
    check("shuffled normal form", run(["shuffled.txt"], tmp), (0, EMBEDDED, b""))
    check("shuffled hash", run(["shuffled.txt", "--hash"], tmp), (0, b"costs-hash %016x\n" % fnv1a64(shuffled), b""))
    # A repeat count of 1 written out prints without it; the normal form
    # prints unchanged.
    text = (NEON + row("a64-neon", "perm", "f32", "v4", cls="shuf", src="N") +
            "seq a64-neon hsum f32 v4 = perm*1 perm*3 perm\n")
    normal = (NEON + row("a64-neon", "perm", "f32", "v4", cls="shuf", src="N") +
              "seq a64-neon hsum f32 v4 = perm perm*3 perm\n")
    for name, data in (("star1.txt", text), ("normal.txt", normal)):
        with open(os.path.join(tmp, name), "w") as f:
            f.write(data)
        check(name, run([name], tmp), (0, normal.encode(), b""))
    # A profile the file does not declare prints nothing.
    check("undeclared profile", run(["normal.txt", "--target", "x86-64-v3"], tmp), (0, b"", b""))
    # A file above 4 MiB is read whole and gets its first error.
    with open(os.path.join(tmp, "big.txt"), "wb") as f:
        f.write(V1.encode() + b"y" * (5 << 20) + b"\n")
    check("5 MiB file", run(["big.txt"], tmp), (1, b"", b"big.txt:2: unknown profile `" + b"y" * 143 + b"\n"))


def command_errors(tmp):
    usage = b"usage: zarn1 costs [--target <profile>] [--hash] [<file>]\n"
    profiles = (b"; the profiles are x86-64-v1, x86-64-v3, a64-neon, wasm-simd128, rv64-rvv and a64-sve\n")
    check("missing file", run(["missing.txt"], tmp), (2, b"", b"zarn: cannot read missing.txt\n"))
    check("directory", run(["."], tmp), (2, b"", b"zarn: cannot read .\n"))
    check("two files", run(["a", "b"], tmp), (2, b"", usage))
    check("--hash --hash", run(["--hash", "--hash"], tmp), (2, b"", b"zarn: cannot read --hash\n"))
    # The profile is checked before any file is read.
    check("unknown profile", run(["--target", "x86-64", "missing.txt"], tmp),
          (2, b"", b"zarn: unknown cost profile `x86-64`" + profiles))
    check("usage before profile", run(["--target", "x86-64", "a", "b"], tmp), (2, b"", usage))


with tempfile.TemporaryDirectory(prefix="zarn_costs_") as tmp:
    broken_tables(tmp)
    embedded_table(tmp)
    valid_files(tmp)
    command_errors(tmp)

for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
