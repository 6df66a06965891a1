"""What the wasm test scripts share: the node host and time limit, running
a tool, building a program and reading its listing back per function, the
byte-folding prelude of the programs checked against the interpreter, and
the closing report.
"""
import os
import re
import subprocess

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host.js")
TIME_LIMIT = 60

# Folds results into one word; a program's parts call fold_bytes on every
# result, so NaN payloads and mask bits count.
FOLD_PRELUDE = """\
u64 fold(u64 h, u64 v) { ret h * 1099511628211 + v; }
// Every byte of a value, so that NaN payloads and mask bits count.
u64 fold_bytes(u64 h0, *u8 p, u32 n) {
    u64 h = h0;
    for i in u32(0)..n { h = fold(h, u64(*(p + usz(i)))); }
    ret h;
}
"""


def functions(listing, module):
    """Instruction texts per function name (the part after "<module>.")."""
    out = {}
    current = None
    for line in listing.splitlines():
        m = re.match(r"^[0-9a-f]+ func\[\d+\] <" + module + r"\.(\w+)>:", line)
        if m:
            current = out.setdefault(m.group(1), [])
            continue
        if re.match(r"^[0-9a-f]+ func\[", line):
            current = None
        if current is not None and "|" in line:
            current.append(line.split("|", 1)[1].strip())
    return out


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=TIME_LIMIT, **kw)


def build_and_run(zarn, tmp, name, source, target, threads):
    """Builds, validates and runs one program; its listing, or None after a
    printed failure."""
    src = os.path.join(tmp, name + ".zr")
    module = os.path.join(tmp, name + ".wasm")
    with open(src, "w") as f:
        f.write(source)
    r = run([zarn, "build", "--target", target, "-o", module, src])
    if r.returncode != 0:
        print(f"{name} {target}: build failed ({r.returncode}): {r.stderr}")
        return None
    flags = (["--enable-memory64"] if target == "wasm64" else []) + (["--enable-threads"] if threads else [])
    r = run(["wasm-validate"] + flags + [module])
    if r.returncode != 0:
        print(f"{name} {target}: wasm-validate: {r.stdout}{r.stderr}")
        return None
    node = ["node"] + (["--experimental-wasm-memory64"] if target == "wasm64" else []) + [HOST, module]
    r = run(node)
    if r.returncode != 0:
        print(f"{name} {target}: main says the result differs (status {r.returncode}) {r.stderr}")
        return None
    r = run(["wasm-objdump", "-d", module])
    if r.returncode != 0:
        print(f"{name} {target}: wasm-objdump: {r.stderr}")
        return None
    return functions(r.stdout, name)


def finish(failures):
    """Prints "ok" or the count of failures; the script's exit status."""
    print("ok" if failures == 0 else f"{failures} failures")
    return 1 if failures else 0
