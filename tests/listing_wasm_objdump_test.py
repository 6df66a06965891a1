#!/usr/bin/env python3
"""`build --asm --isa wasm32|wasm64` of every corpus program against
wasm-objdump -d of the module that `build --target` writes.

Per program: the listing starts "; target <isa>" and "; os none"; it lists
the same functions as wasm-objdump, each headed by the function's name from
the module's name section, with the same instructions and immediates (the
normalising of dis_wasm_test.py); the comment lines inside a function are
its signature and locals and its source lines ("; line N", with a file
name for another module), of which there is at least one.

Besides the corpus, a few programs of this file (calls across modules, a
host import, loops, constant data, both `main` forms, no `main`) are always
listed. A corpus program marked `// wasm: no` is left out; one whose wasm
build is refused as not supported, or as not built yet, is skipped and
named; every other build failure is a failure.

Usage: listing_wasm_objdump_test.py <zarn> <corpus dir> <wasm32|wasm64>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from dis_wasm_test import expected_immediates, objdump_functions, zarn_functions

TIME_LIMIT = 120
# The messages of a wasm build that stops at what is not built yet.
NOT_YET = ("not supported", "does not build yet")

PROGRAMS = {
    "calls.zr": """use other;

@lib("env") ext i32 tick();

i32 count([]u8 s) { ret i32(s.len); }

i32 sum(i32 n) {
  i32 t = 0;
  i32 i = 0;
  for i < n {
    if i % 2 == 0 {
      t = t + i;
    } else {
      t = t - 1;
    }
    i = i + 1;
  }
  ret t;
}

i32 main() {
  i32 x = sum(10) + tick();
  ret other.twice(x + count("abc"));
}
""",
    "other.zr": """pub i32 twice(i32 x) {
  ret x * 2;
}
""",
    "nul_main.zr": """i64 wide(i64 a, u8 b) { ret a * 3 + i64(b); }

nul main() {
  i64 v = wide(5, 7);
  if v > 20 { v = 0; }
}
""",
    "no_main.zr": """i32 f(i32 x) { ret x + 1; }
i32 g() { ret f(2); }
""",
}


def run(args, cwd):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIME_LIMIT, cwd=cwd)


def module_names(path):
    """({function index: name}, [imported global field names]) of wasm-objdump -x."""
    out = subprocess.run(["wasm-objdump", "-x", path], capture_output=True, text=True, check=True).stdout
    names = {}
    globals_ = []
    for line in out.splitlines():
        m = re.match(r"\s*- func\[(\d+)\].*?<([^>]*)>", line)
        if m:
            names[int(m.group(1))] = m.group(2)
        m = re.match(r"\s*- global\[(\d+)\].*<- [^.]*\.(\S+)", line)
        if m:
            globals_.append(m.group(2))
    return names, globals_


def nan_bits(text, size):
    """The bits of wasm-objdump's "nan", "-nan:0x1", ... (None for a number)."""
    m = re.match(r"(-?)nan(?::0x([0-9a-f]+))?$", text)
    if not m:
        return None
    exponent, quiet, sign = (0x7F800000, 0x400000, 31) if size == 4 else (0x7FF0000000000000, 1 << 51, 63)
    payload = int(m.group(2), 16) if m.group(2) else quiet
    return (1 << sign if m.group(1) else 0) | exponent | payload


def expected(mnemonic, theirs, names, imported_globals):
    if mnemonic in ("f32.const", "f64.const"):
        bits = nan_bits(theirs.split()[0], 4 if mnemonic == "f32.const" else 8)
        if bits is not None:
            return " bits=0x%x" % bits
    if mnemonic in ("global.get", "global.set"):
        index = int(theirs.split()[0])
        return " " + (imported_globals[index] if index < len(imported_globals) else str(index))
    return expected_immediates(mnemonic, theirs, names)


def compare(listing, module, isa, where):
    problems = []
    lines = listing.splitlines()
    if lines[:2] != ["; target " + isa, "; os none"]:
        problems.append("%s: the listing starts %r" % (where, lines[:2]))
    lines_seen = 0
    for line in lines:
        if re.match(r"  ; line (\S+:)?\d+$", line):
            lines_seen += 1
        elif line.startswith("  ;") and not re.match(r"  ; \((param|local)", line):
            problems.append("%s: a comment that is neither a source line nor a signature: %r" % (where, line))
    if lines_seen == 0:
        problems.append("%s: no source line comments" % where)
    names, imported_globals = module_names(module)
    theirs = objdump_functions(module)
    ours = zarn_functions(listing)
    if len(ours) != len(theirs):
        problems.append("%s: %d functions listed, wasm-objdump shows %d" % (where, len(ours), len(theirs)))
    first = min(theirs) if theirs else 0
    for n, (name, insns) in enumerate(ours):
        index = first + n
        if name != names.get(index, "func%d" % index):
            problems.append("%s: function %d is headed %r, named %r" % (where, index, name, names.get(index)))
        other = theirs.get(index, [])
        if len(insns) != len(other):
            problems.append("%s: %s: %d instructions, wasm-objdump %d" % (where, name, len(insns), len(other)))
        for (m, imm), (tm, timm) in zip(insns, other):
            want = expected(tm, timm, names, imported_globals)
            got = (" " + imm) if imm else ""
            if m != tm or got != want:
                problems.append("%s: %s: zarn %r, wasm-objdump %r" % (where, name, m + got, tm + " " + timm))
    return problems


def check_no_main(listing, where):
    """Every function is listed, and no `_start`."""
    heads = [line for line in listing.splitlines() if line.startswith("fn ")]
    if heads != ["fn no_main.f:", "fn no_main.g:"]:
        return ["%s: the functions listed are %r" % (where, heads)]
    return []


def main():
    zarn, corpus, isa = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    if shutil.which("wasm-objdump") is None:
        print("skipped: wasm-objdump is not installed")
        return 77
    listed, skipped, problems = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        own = os.path.join(tmp, "own")
        os.mkdir(own)
        for name, text in PROGRAMS.items():
            with open(os.path.join(own, name), "w") as f:
                f.write(text)
        sources = [os.path.join(own, p) for p in ("calls.zr", "nul_main.zr", "no_main.zr")]
        for p in sorted(os.listdir(corpus)):
            path = os.path.join(os.path.abspath(corpus), p)
            if p.endswith(".zr") and "// wasm: no" not in open(path).read():
                sources.append(path)
        for src in sources:
            p = os.path.basename(src)
            module = os.path.join(tmp, p[:-3] + ".wasm")
            if p == "no_main.zr":
                # A program without `main` is listed, but `build` refuses
                # it: the module to compare is the listing's own.
                module = None
            else:
                built = run([zarn, "build", "--target", isa, "-o", module, src], os.path.dirname(src))
                if built.returncode != 0:
                    if any(m in built.stderr for m in NOT_YET) and src not in sources[:3]:
                        skipped.append(p)
                    else:
                        problems.append("%s: build failed (%d): %s" % (p, built.returncode, built.stderr.strip()))
                    continue
            r = run([zarn, "build", "--asm", "--isa", isa, src], os.path.dirname(src))
            if r.returncode != 0 or r.stderr:
                problems.append("%s: listing failed (%d): %s" % (p, r.returncode, r.stderr.strip()))
                continue
            listed.append(p)
            if module is None:
                problems += check_no_main(r.stdout, p)
                continue
            problems += compare(r.stdout, module, isa, p)
    if skipped:
        print("not supported on %s yet, skipped: %s" % (isa, " ".join(skipped)))
    for line in problems[:200]:
        print(line)
    print("%d listed, %d skipped, %d problems" % (len(listed), len(skipped), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
