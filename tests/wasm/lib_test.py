#!/usr/bin/env python3
"""Wasm libraries: `build --target wasm32|wasm64 --lib --import-memory`.

  - the module's sections, read with wasm-objdump -x and by this test's own
    section reader: the imports (memory, the three globals only when a
    reachable function uses the frame or constant data, the host functions),
    exactly the `ext` functions exported, the 3-byte body 00 00 0b of every
    function no export reaches, no memory, global, table or start of its
    own, the data segment at global.get 1 only when needed;
  - the memory import's limits for --shared-memory and --max-pages;
  - node (tests/wasm/lib_host.js) loads the library on wasm32 and wasm64,
    on a plain and a shared memory, and calls the exports: their results,
    an atomic add on the shared memory,
    a host function called through the import, the stack pointer restored,
    a string read from the data at the memory base;
  - --host profiles: imports from the profile's module, and the messages of
    a wrong type and of a function the profile does not list;
  - the refusals, each status 1 with nothing written;
  - `build --asm --lib --import-memory` lists the library.

Every module written must pass wasm-validate. Exit status 77 (skipped)
when wasm-objdump, wasm-validate or node is missing.

Usage: lib_test.py <zarn>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "lib_host.js")
TIME_LIMIT = 60
EMPTY_BODY = b"\x00\x00\x0b"

LIBRARY = """\
@lib("env") ext i32 twice(i32 x);

i32 helper(i32 x) { ret x + 1; }
i32 unused(i32 x) { ret x * 7; }
*u8 start([]u8 s) { ret s.ptr; }
nul bump(wr i32 x) { x += 1; }

ext i32 add(i32 a, i32 b) { ret helper(a) + twice(b); }
ext *u8 greeting() { ret start("hello"); }
ext i32 framed(i32 v) { i32 t = v; bump(wr t); ret t; }
"""

# An atomic add on a variable in the frame, which lies in the shared memory
# the host supplies: the threads instruction runs there.
SHARED_ATOMIC = """\
ext i32 counter(i32 n) { i32 c = 5; i32 old = atomic.add(wr c, n, .seq_cst); ret old * 100 + c; }
"""

# No reachable function uses the frame or constant data: only the memory and
# the host function are imported, and there is no data section although the
# unreachable function has data.
LEAN = """\
@lib("env") ext i32 twice(i32 x);
i32 count([]u8 s) { ret i32(s.len); }
i32 unused() { ret count("abc"); }
ext i64 mul(i64 a, i64 b) { ret a * b; }
ext i32 quad(i32 x) { ret twice(twice(x)); }
"""

# A heap intrinsic in a function no export reaches builds clean.
HEAP_UNREACHED = """\
use intrin;
i32 grow() { ret i32(intrin.memory_grow(1)); }
ext i32 one() { ret 1; }
"""

HOST_LIBRARY = """\
@lib("host") ext i32 twice(i32 x);
@lib("host") ext usz read_input(*u8 dst, usz cap);
ext i32 e(i32 v) { ret twice(v) + 1; }
"""

PROFILES = {
    "ph.txt": "module host\nfunc twice i32 > i32\nfunc read_input i32 i32 > i32\n",
    "pw.txt": "module host\nfunc twice i64 > i32\n",
}

# (name, source, extra options, isa, stderr). Status 1, no file written.
REFUSALS = [
    ("wrong_type", "@lib(\"host\") ext i32 twice(i32 x);\next i32 e() { ret twice(2); }\n",
     ["--host", "pw.txt"], "wasm32",
     "wrong_type.zr:1:22: error: the import `host.twice` has the wrong type; the host profile `pw.txt` lists "
     "`(i64) -> i32`\n"),
    ("not_listed", "@lib(\"host\") ext i32 other(i32 x);\next i32 e() { ret 1; }\n",
     ["--host", "pw.txt"], "wasm32",
     "not_listed.zr:1:22: error: the import `host.other` is not listed in the host profile `pw.txt`\n"),
    ("read_input64", HOST_LIBRARY, ["--host", "ph.txt"], "wasm64",
     "read_input64.zr:2:22: error: the import `host.read_input` has the wrong type; the host profile `ph.txt` "
     "lists `(i32, i32) -> i32`\n"),
    ("reserved", "@lib(\"env\") ext i32 memory(i32 x);\n@lib(\"env\") ext nul __stack_pointer();\n"
     "ext i32 e() { ret 1; }\n", [], "wasm32",
     "".join("reserved.zr:%d:%d: error: the import `env.%s` clashes with an import of the library itself; a wasm "
             "library reserves the names `memory`, `__stack_pointer`, `__memory_base` and `__stack_limit` in the "
             "module of the host\n" % (line, col, name)
             for line, col, name in [(1, 21, "memory"), (2, 21, "__stack_pointer")])),
    ("heap", "use intrin;\next usz hb() { ret intrin.heap_base(); }\n", [], "wasm64",
     "heap.zr:2:36: error: not supported in a wasm library yet: the heap (`memory_grow`, `memory_size` or "
     "`heap_base`); the engine owns the memory\n"),
    # Once per calling function, at its first call of the import.
    ("foreign", "@lib(\"kernel32\") ext u32 GetTickCount();\nu32 ticks() { ret GetTickCount() + GetTickCount(); }\n"
     "ext u32 a() { ret ticks() + ticks(); }\next u32 b() { ret 1; }\n", [], "wasm32",
     "foreign.zr:2:31: error: not supported in a wasm library yet: the import `kernel32.GetTickCount`; a wasm "
     "library imports from `env` only\n"),
    ("fn_value", "i32 f(i32 x) { ret x; }\ni32 apply(i32 fn(i32) g, i32 x) { ret g(x); }\n"
     "ext i32 c() { ret apply(f, 1); }\n", [], "wasm32",
     "fn_value.zr:2:40: error: not supported in a wasm library yet: an indirect call; the library exports no "
     "table\n"
     "fn_value.zr:3:25: error: not supported in a wasm library yet: function values; the library exports no "
     "table\n"),
    ("no_exports", "i32 f(i32 x) { ret x; }\n", [], "wasm32",
     "no_exports.zr: error: the library exports no functions\n"),
]


def run(args, cwd, env=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIME_LIMIT, cwd=cwd, env=env)


def uleb(data, i):
    v, shift = 0, 0
    while True:
        b = data[i]
        i += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return v, i


def sections(data):
    """[(id, payload)] of a module."""
    out, i = [], 8
    while i < len(data):
        sid = data[i]
        n, i = uleb(data, i + 1)
        out.append((sid, data[i:i + n]))
        i += n
    return out


def bodies(data):
    """The code section's bodies, in order."""
    for sid, payload in sections(data):
        if sid == 10:
            count, i = uleb(payload, 0)
            out = []
            for _ in range(count):
                n, i = uleb(payload, i)
                out.append(payload[i:i + n])
                i += n
            return out
    return []


def objdump_x(path):
    return subprocess.run(["wasm-objdump", "-x", path], capture_output=True, text=True, check=True).stdout


def part(text, section):
    """The lines of one section of wasm-objdump -x, without the heading."""
    m = re.search(r"^%s\[\d+\]:\n((?: .*\n)*)" % section, text, re.M)
    return [line.strip() for line in m.group(1).splitlines()] if m else []


class Test:
    def __init__(self, zarn, tmp):
        self.zarn = zarn
        self.tmp = tmp
        self.failures = []

    def fail(self, text):
        self.failures.append(text)

    def write(self, name, text):
        with open(os.path.join(self.tmp, name), "w") as f:
            f.write(text)

    def build(self, name, source, isa, options=()):
        """The module's path, or None after a failure."""
        self.write(name + ".zr", source)
        out = "%s-%s-%d.wasm" % (name, isa, len(options))
        r = run([self.zarn, "build", "--target", isa, "--lib", "--import-memory"] + list(options) +
                ["-o", out, name + ".zr"], self.tmp)
        if r.returncode != 0:
            self.fail("%s on %s: status %d: %s" % (name, isa, r.returncode, r.stderr.strip()))
            return None
        path = os.path.join(self.tmp, out)
        flags = ["--enable-threads"] + (["--enable-memory64"] if isa == "wasm64" else [])
        v = run(["wasm-validate"] + flags + [path], self.tmp)
        if v.returncode != 0:
            self.fail("%s on %s: wasm-validate: %s" % (name, isa, v.stderr.strip()))
        return path

    def node(self, path, isa, host, calls, shared=False):
        env = dict(os.environ, ZARN_LIB_WIDE="1" if isa == "wasm64" else "0", ZARN_LIB_SHARED="1" if shared else "0")
        args = ["node"] + (["--experimental-wasm-memory64"] if isa == "wasm64" else []) + [HOST, path, host]
        return run(args + calls, self.tmp, env)

    def check_library(self, isa):
        path = self.build("lib", LIBRARY, isa)
        if path is None:
            return
        vt = "i64" if isa == "wasm64" else "i32"
        text = objdump_x(path)
        want_imports = [
            "- memory[0] pages: initial=1%s <- env.memory" % (" i64" if isa == "wasm64" else ""),
            "- global[0] %s mutable=1 <- env.__stack_pointer" % vt,
            "- global[1] %s mutable=0 <- env.__memory_base" % vt,
            "- global[2] %s mutable=0 <- env.__stack_limit" % vt,
            "- func[0] sig=0 <env.twice> <- env.twice",
        ]
        if part(text, "Import") != want_imports:
            self.fail("lib on %s: imports %r" % (isa, part(text, "Import")))
        exports = [re.sub(r".*-> ", "", line) for line in part(text, "Export")]
        if exports != ['"add"', '"greeting"', '"framed"']:
            self.fail("lib on %s: exports %r" % (isa, exports))
        data = open(path, "rb").read()
        ids = [sid for sid, _ in sections(data)]
        for sid, what in [(4, "table"), (5, "memory"), (6, "global"), (8, "start")]:
            if sid in ids:
                self.fail("lib on %s: a %s section of its own" % (isa, what))
        if "_start" in text:
            self.fail("lib on %s: a _start" % isa)
        code = bodies(data)
        # helper, unused, start, bump, add, greeting, framed.
        empty = [i for i, b in enumerate(code) if b == EMPTY_BODY]
        if empty != [1]:
            self.fail("lib on %s: the empty bodies are %r, not only `unused`" % (isa, empty))
        if "segment[0] memory=0 size=5 - init global=1 <env.__memory_base>" not in text:
            self.fail("lib on %s: the data segment is not at the memory base:\n%s" % (isa, "\n".join(part(text, "Data"))))
        r = self.node(path, isa, "env", ["add:3,4", "greeting#5", "framed:41"])
        if r.returncode != 0 or r.stdout != '12\n"hello"\n42\n':
            self.fail("lib on %s under node: status %d, %r %r" % (isa, r.returncode, r.stdout, r.stderr))

    def check_lean(self, isa):
        path = self.build("lean", LEAN, isa)
        if path is None:
            return
        text = objdump_x(path)
        imports = part(text, "Import")
        if len(imports) != 2 or "env.memory" not in imports[0] or "env.twice" not in imports[1]:
            self.fail("lean on %s: imports %r" % (isa, imports))
        if "Data[" in text:
            self.fail("lean on %s: a data section" % isa)
        r = self.node(path, isa, "env", ["mul:3000000000n,3n", "quad:5"])
        if r.returncode != 0 or r.stdout != "9000000000\n20\n":
            self.fail("lean on %s under node: status %d, %r %r" % (isa, r.returncode, r.stdout, r.stderr))
        path = self.build("heap_unreached", HEAP_UNREACHED, isa)
        if path is not None and bodies(open(path, "rb").read())[0] != EMPTY_BODY:
            self.fail("heap_unreached on %s: `grow` kept its body" % isa)

    def check_memory_limits(self):
        rows = [
            ("wasm32", [], "pages: initial=1 <-"),
            ("wasm32", ["--max-pages", "100"], "pages: initial=1 max=100 <-"),
            ("wasm32", ["--shared-memory"], "pages: initial=1 max=65536 shared <-"),
            ("wasm32", ["--shared-memory", "--max-pages", "100"], "pages: initial=1 max=65536 shared <-"),
            ("wasm64", ["--shared-memory"], "pages: initial=1 max=65536 shared i64 <-"),
            ("wasm64", ["--shared-memory", "--max-pages", "70000"], "pages: initial=1 max=70000 shared i64 <-"),
            ("wasm64", ["--max-pages", "70000"], "pages: initial=1 max=70000 i64 <-"),
        ]
        for isa, options, want in rows:
            path = self.build("lib", LIBRARY, isa, options)
            if path is None:
                continue
            memory = [line for line in part(objdump_x(path), "Import") if "memory[0]" in line]
            if not memory or want not in memory[0]:
                self.fail("%s %s: memory import %r, not %r" % (isa, " ".join(options), memory, want))
            if "--shared-memory" in options:
                r = self.node(path, isa, "env", ["add:1,2", "greeting#5"], shared=True)
                if r.returncode != 0 or r.stdout != '6\n"hello"\n':
                    self.fail("%s %s under node: %r %r" % (isa, " ".join(options), r.stdout, r.stderr))

    def check_shared_atomics(self, isa):
        path = self.build("atomic", SHARED_ATOMIC, isa, ["--shared-memory"])
        if path is None:
            return
        d = run(["wasm-objdump", "-d", path], self.tmp)
        if "i32.atomic.rmw.add" not in d.stdout:
            self.fail("atomic on %s: no i32.atomic.rmw.add in %r" % (isa, d.stdout))
        r = self.node(path, isa, "env", ["counter:7"], shared=True)
        if r.returncode != 0 or r.stdout != "512\n":
            self.fail("atomic on %s under node: status %d, %r %r" % (isa, r.returncode, r.stdout, r.stderr))

    def check_host_profile(self):
        for name, text in PROFILES.items():
            self.write(name, text)
        path = self.build("hosted", HOST_LIBRARY, "wasm32", ["--host", "ph.txt"])
        if path is None:
            return
        imports = part(objdump_x(path), "Import")
        if not imports or any("<- host." not in line for line in imports):
            self.fail("hosted: imports %r" % imports)
        r = self.node(path, "wasm32", "host", ["e:20"])
        if r.returncode != 0 or r.stdout != "41\n":
            self.fail("hosted under node: %r %r" % (r.stdout, r.stderr))

    def check_refusals(self):
        for name, source, options, isa, stderr in REFUSALS:
            self.write(name + ".zr", source)
            out = os.path.join(self.tmp, name + ".wasm")
            r = run([self.zarn, "build", "--target", isa, "--lib", "--import-memory"] + options +
                    ["-o", out, name + ".zr"], self.tmp)
            if r.returncode != 1 or r.stderr != stderr or r.stdout or os.path.exists(out):
                self.fail("%s: status %d, stderr %r (expected %r)%s" %
                          (name, r.returncode, r.stderr, stderr, ", a file was written" if os.path.exists(out) else ""))

    def check_listing(self):
        self.write("lib.zr", LIBRARY)
        r = run([self.zarn, "build", "--asm", "--isa", "wasm32", "--lib", "--import-memory", "lib.zr"], self.tmp)
        head = "; target wasm32\n; os none\n; import env.memory\n"
        if r.returncode != 0 or not r.stdout.startswith(head) or "fn lib.unused:\n  ; (param i32) (result i32)\n" \
                "  ; line 4\n  unreachable\n  end\n" not in r.stdout:
            self.fail("listing of lib.zr: status %d, %r %r" % (r.returncode, r.stdout[:400], r.stderr))


def main():
    for tool in ("wasm-objdump", "wasm-validate", "node"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 77
    zarn = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        t = Test(zarn, tmp)
        for isa in ("wasm32", "wasm64"):
            t.check_library(isa)
            t.check_lean(isa)
            t.check_shared_atomics(isa)
        t.check_memory_limits()
        t.check_host_profile()
        t.check_refusals()
        t.check_listing()
    for f in t.failures:
        print(f)
    print("%d failures" % len(t.failures))
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
