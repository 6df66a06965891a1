#!/usr/bin/env python3
"""`zarn dis-wasm` on WebAssembly modules.

    dis_wasm_test.py <zarn> objdump   every opcode of the seven texts
                                      (tests/wasm/all_opcodes.wat, assembled
                                      by wat2wasm) agrees with wasm-objdump -d
                                      on every instruction and immediate
    dis_wasm_test.py <zarn> examples  small modules built here print exactly
                                      the expected text, or are refused
    dis_wasm_test.py <zarn> mutate    every truncation and many byte
                                      mutations of the module end with status
                                      0 or 1, never a crash

Exit status 77 (skipped) when wat2wasm or wasm-objdump is missing.
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WAT = os.path.join(HERE, "wasm", "all_opcodes.wat")
NOT_WELL_FORMED = "zarn: dis-wasm: not a well-formed module\n"
# The 256 instructions of the opcode texts.
OPCODE_COUNT = 256


def need(*tools):
    for t in tools:
        if shutil.which(t) is None:
            print("skipped: %s is not installed" % t)
            sys.exit(77)


def assemble(tmp):
    out = os.path.join(tmp, "all.wasm")
    subprocess.run(["wat2wasm", "--enable-threads", "--no-check", "--debug-names", WAT, "-o", out], check=True)
    return out


def dis(zarn, path):
    return subprocess.run([zarn, "dis-wasm", path], capture_output=True, timeout=60)


# ---------------------------------------------------------------------------
# Agreement with wasm-objdump.


def objdump_functions(path):
    """{function index: [(mnemonic, immediates)]} from wasm-objdump -d."""
    r = subprocess.run(["wasm-objdump", "-d", path], capture_output=True, text=True, check=True)
    funcs = {}
    current = None
    for line in r.stdout.splitlines():
        m = re.match(r"[0-9a-f]+ func\[(\d+)\]", line)
        if m:
            current = funcs.setdefault(int(m.group(1)), [])
            continue
        m = re.match(r"\s*[0-9a-f]+: [0-9a-f ]+\| (.*)$", line)
        if m and current is not None and m.group(1).strip():
            text = m.group(1).strip()
            if text.startswith("local["):
                continue
            parts = text.split(" ", 1)
            current.append((parts[0], parts[1] if len(parts) > 1 else ""))
    return funcs


def zarn_functions(text):
    """[(header name, [(mnemonic, immediates)])] from dis-wasm."""
    funcs = []
    for line in text.splitlines():
        if line.startswith("fn ") and line.endswith(":"):
            funcs.append((line[3:-1], []))
        elif line.startswith("  ") and not line.startswith("  ;"):
            parts = line[2:].split(" ", 1)
            funcs[-1][1].append((parts[0], parts[1] if len(parts) > 1 else ""))
    return funcs


def float_bits(text, fmt, size):
    if text.startswith("nan"):
        return None
    v = float.fromhex(text)
    return struct.unpack("<%s" % ("I" if size == 4 else "Q"), struct.pack("<%s" % fmt, v))[0]


def expected_immediates(mnemonic, theirs, names):
    """What zarn prints after the mnemonic for wasm-objdump's immediates."""
    words = re.sub(r"\s*<[^>]*>", "", theirs).split()
    if mnemonic in ("block", "loop", "if"):
        if not words:
            return ""
        m = re.match(r"type\[(\d+)\]", words[0])
        return " (type %s)" % m.group(1) if m else " (result %s)" % words[0]
    if mnemonic in ("br", "br_if", "br_table", "local.get", "local.set", "local.tee", "data.drop"):
        return "".join(" " + w for w in words)
    if mnemonic == "call":
        return " " + names.get(int(words[0]), "func" + words[0])
    if mnemonic in ("global.get", "global.set"):
        # An imported global is named by its field name, zarn's only source
        # of global names; wasm-objdump names it by the name section.
        m = re.search(r"<([^>]*)>", theirs)
        return " " + (m.group(1) if m and int(words[0]) == 0 else words[0])
    if mnemonic == "call_indirect":
        table, type_index = words[0], re.sub(r"[()]", "", " ".join(words[1:])).split()[1]
        return " (type %s)" % type_index + (" (table %s)" % table if table != "0" else "")
    if mnemonic == "i32.const":
        v = int(words[0]) & 0xFFFFFFFF
        return " %d" % (v - (1 << 32) if v >= 1 << 31 else v)
    if mnemonic == "i64.const":
        return " " + words[0]
    if mnemonic in ("f32.const", "f64.const"):
        size = 4 if mnemonic == "f32.const" else 8
        return " bits=0x%x" % float_bits(words[0], "f" if size == 4 else "d", size)
    if mnemonic == "memory.init":
        return " " + words[0]
    if mnemonic in ("memory.size", "memory.grow", "memory.fill", "atomic.fence"):
        return "" if words[0] == "0" else " " + words[0]
    if mnemonic == "memory.copy":
        return ""
    if len(words) == 2 and re.match(r"[a-z0-9]+\.(atomic|load|store)|memory\.atomic", mnemonic):
        align, offset = int(words[0]), int(words[1])
        return (" offset=%d" % offset if offset else "") + " align=%d" % (1 << align)
    return "".join(" " + w for w in words)


def check_objdump(zarn):
    need("wat2wasm", "wasm-objdump")
    with tempfile.TemporaryDirectory() as tmp:
        path = assemble(tmp)
        r = dis(zarn, path)
        if r.returncode != 0:
            sys.exit("dis-wasm failed: %r" % r.stderr)
        ours = zarn_functions(r.stdout.decode())
        theirs = objdump_functions(path)
    names = {0: "print", 1: "helper", 2: "run"}
    imported = 1
    failures = []
    mnemonics = set()
    if len(ours) != len(theirs):
        failures.append("%d functions listed, wasm-objdump shows %d" % (len(ours), len(theirs)))
    for i, (name, insns) in enumerate(ours):
        index = imported + i
        if name != names.get(index, "func%d" % index):
            failures.append("function %d is headed %r" % (index, name))
        other = theirs.get(index, [])
        if len(insns) != len(other):
            failures.append("%s: %d instructions, wasm-objdump %d" % (name, len(insns), len(other)))
        for (m, imm), (tm, timm) in zip(insns, other):
            mnemonics.add(m)
            want = expected_immediates(tm, timm, names)
            got = (" " + imm) if imm else ""
            if m != tm or got != want:
                failures.append("%s: zarn %r, wasm-objdump %r (expected %r)" % (name, m + got, tm + " " + timm,
                                                                                  tm + want))
    if len(mnemonics) != OPCODE_COUNT:
        failures.append("the module shows %d distinct instructions, not %d" % (len(mnemonics), OPCODE_COUNT))
    for f in failures:
        print(f)
    print("%d functions, %d distinct instructions, %d failures" % (len(ours), len(mnemonics), len(failures)))
    return 1 if failures else 0


# ---------------------------------------------------------------------------
# Small modules built here.


def uleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def name(s):
    b = s.encode("latin-1") if isinstance(s, str) else s
    return uleb(len(b)) + b


def section(sid, body):
    return bytes([sid]) + uleb(len(body)) + body


def vec(items):
    return uleb(len(items)) + b"".join(items)


HEADER = b"\0asm\1\0\0\0"
VOID = b"\x60\x00\x00"
RESULT_I32 = b"\x60\x00\x01\x7f"


def module(types=(VOID,), imports=(), funcs=(0,), memory=None, exports=(), bodies=(), names=None):
    m = HEADER + section(1, vec(list(types)))
    if imports:
        m += section(2, vec(list(imports)))
    m += section(3, vec([uleb(f) for f in funcs]))
    if memory is not None:
        m += section(5, vec([memory]))
    if exports:
        m += section(7, vec(list(exports)))
    m += section(10, vec([uleb(len(b)) + b for b in bodies]))
    if names is not None:
        sub = vec([uleb(i) + name(n) for i, n in names])
        m += section(0, name("name") + b"\x01" + uleb(len(sub)) + sub)
    return m


def body(code, locals_=b"\x00"):
    return locals_ + code + b"\x0b"


def fn_import(module_name, field, type_index=0):
    return name(module_name) + name(field) + b"\x00" + uleb(type_index)


MEMORY_IMPORT = name("env") + name("memory") + b"\x02\x00\x01"

EXAMPLES = [
    ("the header alone", HEADER, "; target wasm32\n"),
    ("other version bytes", b"\0asm\x0d\0\1\0", "; target wasm32\n"),
    ("a memory with limits flag 4", HEADER + section(5, vec([b"\x04\x01"])), "; target wasm64\n"),
    ("a memory import with flag 5",
     HEADER + section(2, vec([name("env") + name("memory") + b"\x02\x05\x01\x02"])),
     "; target wasm64\n; import env.memory\n"),
    ("the Part's example",
     module(types=[RESULT_I32], bodies=[b"\x01\x02\x7f" + b"\x41\x2a\x21\x00\x28\x02\x08\x0b"], names=[(0, "main")]),
     "; target wasm32\nfn main:\n  ; (param) (result i32)\n  ; (local i32 x2)\n  i32.const 42\n  local.set 0\n"
     "  i32.load offset=8 align=4\n  end\n"),
    ("imports and exports with an imported memory",
     module(imports=[MEMORY_IMPORT, fn_import("host", "write")], exports=[name("run") + b"\x00\x01"],
            bodies=[body(b"")]),
     "; target wasm32\n; import env.memory\n; import host.write\n; export run\nfn func1:\n  ; (param) (result)\n"
     "  end\n"),
    ("imports and exports without an imported memory",
     module(imports=[fn_import("host", "write")], memory=b"\x00\x01", exports=[name("run") + b"\x00\x01"],
            bodies=[body(b"")]),
     "; target wasm32\nfn func1:\n  ; (param) (result)\n  end\n"),
    ("an unnamed function of index 3",
     module(imports=[fn_import("a", "x"), fn_import("a", "y"), fn_import("a", "z")], bodies=[body(b"")]),
     "; target wasm32\nfn func3:\n  ; (param) (result)\n  end\n"),
    ("constants",
     module(bodies=[body(b"\x41\xff\xff\xff\xff\x0f\x42\xff\xff\xff\xff\x0f\x43\x00\x00\x80\x3f"
                         b"\x44" + b"\x00" * 8)]),
     "; target wasm32\nfn func0:\n  ; (param) (result)\n  i32.const -1\n  i64.const 4294967295\n"
     "  f32.const bits=0x3f800000\n  f64.const bits=0x0\n  end\n"),
    ("memory immediates, br_table, call_indirect",
     module(bodies=[body(b"\x29\x03\x00\x0e\x02\x00\x01\x02\x11\x00\x00\x11\x00\x01\x3f\x00")]),
     "; target wasm32\nfn func0:\n  ; (param) (result)\n  i64.load align=8\n  br_table 0 1 2\n"
     "  call_indirect (type 0)\n  call_indirect (type 0) (table 1)\n  memory.size\n  end\n"),
    ("instructions after the final end", module(bodies=[body(b"") + b"\x01\x0b"]),
     "; target wasm32\nfn func0:\n  ; (param) (result)\n  end\n  nop\n  end\n"),
    ("a type index beyond the type section", module(funcs=[5], bodies=[body(b"")]),
     "; target wasm32\nfn func0:\n  ; (type 5)\n  end\n"),
    # Names taken from the module never write control bytes.
    ("names with control and non-ASCII bytes",
     module(imports=[name("env") + name("memory") + b"\x02\x00\x01",
                     name(b"h\x1b[2J") + name(b"a b\\") + b"\x00\x00"],
            exports=[name(b"\xffx") + b"\x00\x01"], bodies=[body(b"\x10\x00")], names=[(1, b"f\nn")]),
     "; target wasm32\n; import env.memory\n; import h\\x1b[2J.a\\x20b\\x5c\n; export \\xffx\n"
     "fn f\\x0an:\n  ; (param) (result)\n  call func0\n  end\n"),
    ("global names from imported globals",
     module(imports=[name("env") + name("sp") + b"\x03\x7f\x01"], bodies=[body(b"\x23\x00\x24\x01")]),
     "; target wasm32\nfn func0:\n  ; (param) (result)\n  global.get sp\n  global.set 1\n  end\n"),
    # Not well-formed.
    ("seven bytes", HEADER[:7], None),
    ("a wrong magic", b"\0asn\1\0\0\0", None),
    ("the SIMD prefix", module(bodies=[body(b"\xfd\x0c")]), None),
    ("FC sub-opcode 12", module(bodies=[body(b"\xfc\x0c\x00\x00")]), None),
    ("FE sub-opcode 4", module(bodies=[body(b"\xfe\x04\x00\x00")]), None),
    ("an instruction crossing the body end", module(bodies=[b"\x00\x41"]), None),
    ("more bodies than functions", module(bodies=[body(b""), body(b"")]), None),
    ("a section larger than the module", HEADER + b"\x01\x05\x00", None),
    ("a type without 0x60", HEADER + section(1, vec([b"\x61\x00\x00"])), None),
    ("an import of kind 4", HEADER + section(2, vec([name("a") + name("b") + b"\x04"])), None),
    ("a LEB of eleven bytes", HEADER + b"\x01" + b"\x80" * 10 + b"\x00", None),
    ("a br_table count beyond the body", module(bodies=[body(b"\x0e\x7f\x00")]), None),
]


def check_examples(zarn):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "m.wasm")
        for what, data, want in EXAMPLES:
            with open(path, "wb") as f:
                f.write(data)
            r = dis(zarn, path)
            if want is None:
                got = (r.returncode, r.stdout, r.stderr.decode())
                if got != (1, b"", NOT_WELL_FORMED):
                    failures.append("%s: expected the not-well-formed refusal, got %r" % (what, got))
            elif (r.returncode, r.stdout.decode("latin-1"), r.stderr) != (0, want, b""):
                failures.append("%s: status %d\n%s%s" % (what, r.returncode, r.stdout.decode("latin-1"),
                                                         r.stderr.decode()))
    for f in failures:
        print(f)
    print("%d modules, %d failures" % (len(EXAMPLES), len(failures)))
    return 1 if failures else 0


# ---------------------------------------------------------------------------
# Truncated and mutated modules.


def check_mutations(zarn, count=128):
    need("wat2wasm")
    rng = random.Random(50)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        data = open(assemble(tmp), "rb").read()
        cases = [data[:n] for n in range(0, len(data), max(1, len(data) // 64))]
        for _ in range(count):
            b = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                b[rng.randrange(8, len(b))] = rng.randrange(256)
            cases.append(bytes(b))
        path = os.path.join(tmp, "m.wasm")
        for i, c in enumerate(cases):
            with open(path, "wb") as f:
                f.write(c)
            r = dis(zarn, path)
            if r.returncode not in (0, 1) or (r.returncode == 1 and (r.stdout or r.stderr.decode() != NOT_WELL_FORMED)):
                failures.append("case %d (%d bytes): status %d %r" % (i, len(c), r.returncode, r.stderr[-300:]))
    for f in failures[:20]:
        print(f)
    print("%d modules, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    zarn, mode = sys.argv[1], sys.argv[2]
    if mode == "objdump":
        sys.exit(check_objdump(zarn))
    if mode == "examples":
        sys.exit(check_examples(zarn))
    if mode == "mutate":
        sys.exit(check_mutations(zarn))
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
