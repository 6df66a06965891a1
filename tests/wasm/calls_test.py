#!/usr/bin/env python3
"""The wasm code of calls, read back with wasm-objdump (another toolchain's
disassembler) and run under node: the hidden depth argument of an `@max`
function (0 from outside its cycle, depth + 1 inside) and the guard that
traps at the bound, and the renormalised u8 result of a host import. Both
targets; every module must pass wasm-validate.

Usage: calls_test.py <zarn>
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wasm_support import HOST, TIME_LIMIT, finish  # noqa: E402

TRAP_STATUS = 134

SOURCE = """\
@max(3) nul r() { r(); }
@lib("env") ext u8 g();
u8 h() { ret g(); }
i32 main() { r(); ret 5; }
"""

# Per function, the instructions that must appear in this order (other
# instructions may stand between them).
EXPECTED = {
    "r": ["local.get 0", "i32.const 3", "i32.ge_u", "if", "f32.const nan", "i32.trunc_f32_s", "drop", "end",
          "block", "local.get 0", "i32.const 1", "i32.add", "call 2 <p.r>"],
    "h": ["block i32", "call 0 <env.g>", "i32.const 255", "i32.and", "br 0"],
    "main": ["i32.const 0", "call 2 <p.r>", "i32.const 5"],
}


def functions(listing):
    """Instruction texts per function name (the part after "p.")."""
    out = {}
    current = None
    for line in listing.splitlines():
        m = re.match(r"^[0-9a-f]+ func\[\d+\] <p\.(\w+)>:", line)
        if m:
            current = out.setdefault(m.group(1), [])
            continue
        if line.startswith("0000") and " func[" in line:
            current = None
        if current is not None and "|" in line:
            current.append(line.split("|", 1)[1].strip())
    return out


def in_order(found, wanted):
    k = 0
    for text in found:
        if k < len(wanted) and text == wanted[k]:
            k += 1
    return k == len(wanted)


def main():
    zarn = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-calls-") as tmp:
        source = os.path.join(tmp, "p.zr")
        with open(source, "w") as f:
            f.write(SOURCE)
        for target in ("wasm32", "wasm64"):
            wide = target == "wasm64"
            out = os.path.join(tmp, f"p-{target}.wasm")
            r = subprocess.run([zarn, "build", "--target", target, "-o", out, source], capture_output=True,
                               text=True, timeout=TIME_LIMIT)
            if r.returncode != 0:
                print(f"{target}: build status {r.returncode}: {r.stderr}")
                failures += 1
                continue
            r = subprocess.run(["wasm-validate", "--enable-memory64", out], capture_output=True, text=True,
                               timeout=TIME_LIMIT)
            if r.returncode != 0:
                print(f"{target}: wasm-validate: {r.stdout}{r.stderr}")
                failures += 1
            r = subprocess.run(["wasm-objdump", "-d", out], capture_output=True, text=True, timeout=TIME_LIMIT)
            found = functions(r.stdout)
            for name, wanted in EXPECTED.items():
                if not in_order(found.get(name, []), wanted):
                    print(f"{target}: {name} lacks {wanted}:\n" + "\n".join(found.get(name, [])))
                    failures += 1
    # The fourth nested activation of r (depth 3) traps at its entry. The
    # host does not offer env.g, so this program leaves it out.
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-calls-") as tmp:
        source = os.path.join(tmp, "q.zr")
        with open(source, "w") as f:
            f.write("@max(3) nul r() { r(); }\ni32 main() { r(); ret 5; }\n")
        for target in ("wasm32", "wasm64"):
            out = os.path.join(tmp, f"q-{target}.wasm")
            r = subprocess.run([zarn, "build", "--target", target, "-o", out, source], capture_output=True,
                               text=True, timeout=TIME_LIMIT)
            node = ["node"] + (["--experimental-wasm-memory64"] if target == "wasm64" else []) + [HOST, out]
            r = subprocess.run(node, capture_output=True, text=True, timeout=TIME_LIMIT)
            if r.returncode != TRAP_STATUS or not r.stderr.startswith("wasm trap: "):
                print(f"{target}: the bound did not trap: status {r.returncode}, {r.stdout}{r.stderr}")
                failures += 1
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
