#!/usr/bin/env python3
"""The listing front end and the raw disassembly commands, as a table.

Each row is a command line run in a fresh directory that holds a small
program (main.zr), a program with errors (bad.zr), one whose `main` takes a
parameter (param.zr), a directory (dir.zr), a file of raw code (f.bin) and a
sparse file of 5 GiB (big.zr); with the status, standard error and standard
output the command must give. A failing command writes nothing to standard
output. "USAGE" stands for the usage text of the listing commands, "TABLE"
for the instruction-set table.

Usage: listing_options_test.py <zarn>
"""
import os
import subprocess
import sys
import tempfile

USAGE = ("usage: zarn build --asm [--tree] [--isa <target>] [-O<level>] [--lib --import-memory [--shared-memory] "
         "[--max-pages <n>] [--host <profile>]] [<file.zr>]\n       zarn --isa list\n")
TABLE = "x86-64 O0 O1\nx86-64-v3 O0 O1\naarch64 O0 O1\nwasm32 O0\nwasm64 O0\n"

FILES = {
    "main.zr": "i32 twice(i32 x) { ret x * 2; }\n\ni32 main() {\n  ret twice(21);\n}\n",
    "bad.zr": "i32 main() {\n  ret nope;\n}\n",
    "param.zr": "i32 main(i32 x) { ret x; }\n",
    "nomain.zr": "i32 f() { ret 1; }\n",
    "bad.host": "func x i32\n",
    "shared.host": "module env\nmemory shared\n",
    "unshared.host": "module env\nmemory unshared\n",
    "big.host": "module env\nmemory max 70000\n",
    "small.host": "module env\nmemory max 100\n",
}
RAW = bytes.fromhex("4883EC28" "7402" "90" "90" "C3")
RAW_LISTING = ("fn raw:\n  sub rsp, 40\n  je .L8\n  nop\n  nop\n  ; .L8:\n  ret\n")

WAS = "zarn: "
# (arguments, status, stderr, stdout); stdout None: must start with "; target".
ROWS = [
    # The table and the forms that are not listing forms.
    (["--isa", "list"], 0, "", TABLE),
    # Options of build --asm, in the order of their rows.
    (["build", "--asm", "-o", "x"], 2, WAS + "-o cannot be used with --asm, the listing goes to standard output\n", ""),
    (["build", "--asm", "--results"], 2, WAS + "`--results` applies to `build` only\n", ""),
    (["build", "--asm", "-O2"], 2, WAS + "unknown optimization level `-O2`\n", ""),
    (["build", "--asm", "-O"], 2, WAS + "unknown optimization level `-O`\n", ""),
    (["build", "--asm", "--bogus"], 2, WAS + "unknown option `--bogus`\n", ""),
    (["build", "--asm", "--max-pages=5"], 2, WAS + "unknown option `--max-pages=5`\n", ""),
    (["build", "--asm", "-"], 2, WAS + "unknown option `-`\n", ""),
    (["build", "--asm", "main.zr", "other.zr"], 2, USAGE, ""),
    (["build", "--asm", "--isa"], 2, USAGE, ""),
    (["build", "--asm", "--max-pages", "0"], 2, USAGE, ""),
    (["build", "--asm", "--max-pages", "+"], 2, USAGE, ""),
    (["build", "--asm", "--max-pages", "1x"], 2, USAGE, ""),
    (["build", "--asm", "--max-pages"], 2, USAGE, ""),
    (["build", "--asm", "--max-pages", "18446744073709551616"], 2, USAGE, ""),
    # After the last argument.
    (["build", "--asm", "--plain"], 2, WAS + "--plain and --stream need --tree\n", ""),
    (["build", "--asm", "--stream", "s.zrtree"], 2, WAS + "--plain and --stream need --tree\n", ""),
    (["build", "--asm", "--isa", "linux"], 2, WAS + "unknown target `linux`\n", ""),
    (["build", "--asm", "--target", "x86-64-v2"], 2, WAS + "unknown target `x86-64-v2`\n", ""),
    (["build", "--asm", "--isa", "wasm32", "-O1"], 2, WAS + "target `wasm32` has no optimization level `O1`\n", ""),
    (["build", "--asm", "--host", "a", "--host", "b", "--import-memory"], 2, WAS + "`--host` is given twice\n", ""),
    (["build", "--asm", "--host", "a"], 2, WAS + "`--host` applies to `--lib` on wasm32 and wasm64 only\n", ""),
    (["build", "--asm", "--import-memory"], 2,
     WAS + "`--import-memory`, `--shared-memory` and `--max-pages` apply to `--lib` on wasm32 and wasm64 only\n", ""),
    (["build", "--asm", "--lib", "--max-pages", "3"], 2,
     WAS + "`--import-memory`, `--shared-memory` and `--max-pages` apply to `--lib` on wasm32 and wasm64 only\n", ""),
    (["build", "--asm", "--lib"], 2,
     WAS + "`--asm` cannot list `--lib` on target x86-64: the library is a COFF object and its listing is not "
     "available yet; `--asm --lib` lists wasm32 and wasm64\n", ""),
    (["build", "--asm", "--lib", "--isa", "aarch64"], 2,
     WAS + "`--asm` cannot list `--lib` on target aarch64: the library is an ELF object and its listing is not "
     "available yet; `--asm --lib` lists wasm32 and wasm64\n", ""),
    (["build", "--asm", "--lib", "--isa", "wasm32"], 2,
     WAS + "`--lib` on wasm needs `--import-memory`; the engine owns the memory\n", ""),
    (["build", "--asm", "--lib", "--isa", "wasm32", "--import-memory", "--max-pages", "65537"], 2,
     WAS + "`--max-pages` takes a number from 1 to 65536 on wasm32\n", ""),
    (["build", "--asm", "--lib", "--isa", "wasm64", "--import-memory", "--max-pages", "281474976710657"], 2,
     WAS + "`--max-pages` takes a number from 1 to 281474976710656 on wasm64\n", ""),
    # +65536 is a good page count: the next check speaks.
    (["build", "--asm", "--lib", "--isa", "wasm32", "--import-memory", "--max-pages", "+65536", "--coverage"], 2,
     WAS + "`--coverage` is not supported on target wasm32 yet\n", ""),
    (["build", "--asm", "--isa", "x86-64-v3", "--coverage"], 2,
     WAS + "`--coverage` is not supported on target x86-64-v3 yet\n", ""),
    (["build", "--asm", "--coverage", "-O1"], 2, WAS + "`--coverage` does not support `-O1` yet\n", ""),
    # Files.
    # The command line holds one 0xff byte for each UTF-16 unit of a
    # character beyond ASCII.
    (["build", "--asm", "m\u00e9 n.zr"], 2, WAS + "m\\xff\\x20n.zr: only ASCII paths are supported\n", ""),
    (["build", "--asm", "missing.zr"], 2, WAS + "missing.zr: No such file or directory (os error 2)\n", ""),
    (["build", "--asm", "dir.zr"], 2, WAS + "dir.zr: Is a directory (os error 21)\n", ""),
    (["build", "--asm", "/dev/null"], 2, WAS + "/dev/null: not a regular file\n", ""),
    (["build", "--asm", "big.zr"], 2, WAS + "big.zr: source exceeds 4 GiB\n", ""),
    (["build", "--asm"], 2, WAS + "main.zr: No such file or directory (os error 2)\n", "", "empty"),
    # Programs.
    (["build", "--asm", "bad.zr"], 1, "bad.zr:2:7: error: unknown name `nope`\n", ""),
    (["build", "--asm", "param.zr"], 1, "param.zr:1:1: error: `main` must be `nul main()` or `i32 main()`\n", ""),
    (["build", "--asm", "nomain.zr"], 0, "", None),
    (["build", "main.zr", "--asm", "-j", "4", "--no-inline", "--no-ctfe", "-O1"], 0, "", None),
    (["build", "--asm", "--isa", "x86-64-v1"], 0, "", "; target x86-64\n"),
    (["build", "--asm", "--target", "x86-64-v3", "-O1"], 0, "", "; target x86-64-v3\n"),
    (["build", "--asm", "--coverage"], 0, "", None),
    # The other instruction sets and the tree-stream loader.
    (["build", "--asm", "--isa", "aarch64"], 0, "", "; target aarch64\n; os linux\nfn main.zr.twice:\n"),
    (["build", "--asm", "--isa", "aarch64", "-O1"], 0, "", "; target aarch64\n; os linux\nfn main.zr.twice:\n"),
    (["build", "--asm", "--isa", "wasm64"], 0, "", "; target wasm64\n; os none\nfn main.twice:\n"),
    (["build", "--asm", "--isa", "wasm32", "param.zr"], 1,
     "param.zr:1:1: error: `main` must be `nul main()` or `i32 main()`\n", ""),
    (["build", "--asm", "--isa", "wasm32", "nomain.zr"], 0, "", "; target wasm32\n; os none\nfn nomain.f:\n"),
    # --tree reads main.zrtree unless a stream is named; none is here.
    (["build", "--asm", "--tree"], 2, WAS + "main.zrtree: No such file or directory (os error 2)\n", ""),
    (["build", "--asm", "--tree", "--stream", "s.zrtree"], 2, WAS + "s.zrtree: No such file or directory (os error 2)\n", ""),
    # --host profiles: read, parsed and checked before the build.
] + [(["build", "--asm", "--lib", "--import-memory"] + args, status, err, "") for args, status, err in [
    (["--isa", "wasm32", "--host", "bad.host"], 1, "bad.host:1:1: error: the profile starts with `module <name>`\n"),
    (["--isa", "wasm32", "--host", "nope.host"], 2, WAS + "nope.host: No such file or directory (os error 2)\n"),
    (["--isa", "wasm32", "--host", "shared.host"], 2,
     WAS + "the host profile `shared.host` has a shared memory; build with `--shared-memory`\n"),
    (["--isa", "wasm64", "--shared-memory", "--host", "unshared.host"], 2,
     WAS + "the host profile `unshared.host` has a memory that is not shared; remove `--shared-memory`\n"),
    (["--isa", "wasm32", "--host", "big.host"], 2,
     WAS + "the host profile `big.host` has a memory of up to 70000 pages, which is beyond wasm32 (at most 65536 "
     "pages); build with `--target wasm64`\n"),
    (["--isa", "wasm64", "--max-pages", "100", "--host", "big.host"], 2,
     WAS + "the host profile `big.host` has a memory of up to 70000 pages; `--max-pages` must be at least 70000\n"),
    # With --shared-memory and no --max-pages the limit is 65536 pages.
    (["--isa", "wasm64", "--shared-memory", "--host", "big.host"], 2,
     WAS + "the host profile `big.host` has a memory of up to 70000 pages; `--max-pages` must be at least 70000\n"),
    # A profile that passes: the library is built; main.zr exports nothing.
    (["--isa", "wasm32", "--host", "small.host"], 1, "main.zr: error: the library exports no functions\n"),
    (["--isa", "wasm64", "--max-pages", "100", "--host", "small.host"], 1,
     "main.zr: error: the library exports no functions\n"),
]] + [
    # dis-x64 and dis-wasm.
    (["dis-x64", "f.bin"], 0, "", RAW_LISTING),
    (["dis-x64", "--mark", "4:10", "--mark", "0:3", "f.bin"], 0, "",
     RAW_LISTING.replace("  je", "  ; line 10\n  je")),
    (["dis-x64", "--mark", "0:3", "--mark", "0:4", "--mark", "5:1", "--mark", "8:9", "f.bin"], 0, "",
     RAW_LISTING.replace("  sub", "  ; line 3\n  ; line 4\n  sub").replace("  ret", "  ; line 9\n  ret")),
    (["dis-x64"], 2, USAGE, ""),
    (["dis-x64", "f.bin", "--mark"], 2, USAGE, ""),
    (["dis-x64", "--mark", "5:x", "f.bin"], 2, USAGE, ""),
    (["dis-x64", "--mark", "16:", "f.bin"], 2, USAGE, ""),
    (["dis-x64", "--mark", ":3", "f.bin"], 2, USAGE, ""),
    (["dis-x64", "--mark", "16", "f.bin"], 2, USAGE, ""),
    (["dis-x64", "--mark", "4294967296:1", "f.bin"], 2, USAGE, ""),
    (["dis-x64", "f.bin", "g.bin"], 2, USAGE, ""),
    (["dis-x64", "nope.bin"], 2, WAS + "nope.bin: No such file or directory (os error 2)\n", ""),
    (["dis-x64", "-x"], 2, WAS + "-x: No such file or directory (os error 2)\n", ""),
    (["dis-wasm"], 2, USAGE, ""),
    (["dis-wasm", "a.wasm", "b.wasm"], 2, USAGE, ""),
    (["dis-wasm", "nope.wasm"], 2, WAS + "nope.wasm: No such file or directory (os error 2)\n", ""),
    (["dis-wasm", "f.bin"], 1, WAS + "dis-wasm: not a well-formed module\n", ""),
]


def main():
    zarn = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as top:
        full = os.path.join(top, "full")
        empty = os.path.join(top, "empty")
        os.mkdir(full)
        os.mkdir(empty)
        for name, text in FILES.items():
            with open(os.path.join(full, name), "w") as f:
                f.write(text)
        os.mkdir(os.path.join(full, "dir.zr"))
        with open(os.path.join(full, "f.bin"), "wb") as f:
            f.write(RAW)
        with open(os.path.join(full, "big.zr"), "wb") as f:
            f.truncate(5 << 30)
        for row in ROWS:
            args, status, err, out = row[:4]
            where = empty if len(row) > 4 else full
            r = subprocess.run([zarn] + [a.encode() for a in args], cwd=where, capture_output=True, timeout=120)
            got_out = r.stdout.decode(errors="replace")
            got_err = r.stderr.decode(errors="replace")
            problems = []
            if r.returncode != status:
                problems.append("status %d, want %d" % (r.returncode, status))
            if got_err != err:
                problems.append("stderr %r, want %r" % (got_err, err))
            if out is None:
                ok = got_out.startswith("; target x86-64\n; os windows\nfn ")
            elif out.startswith("; target"):
                ok = got_out.startswith(out)
            else:
                ok = got_out == out
            if not ok:
                problems.append("stdout %r, want %r" % (got_out[:400], out))
            if problems:
                failures += 1
                print("FAIL zarn %s:\n  %s" % (" ".join(args), "\n  ".join(problems)))
        # Not listing forms: the ordinary option parser takes them.
        for args in (["--isa", "list", "x"], ["--isa"], ["--asm", "build"]):
            r = subprocess.run([zarn] + args, cwd=full, capture_output=True, timeout=120)
            if r.returncode == 0 or r.stdout.startswith(TABLE.encode()) or b"--asm [--tree]" in r.stderr:
                failures += 1
                print("FAIL zarn %s: taken as a listing form" % " ".join(args))
    print("%d of %d rows failed" % (failures, len(ROWS) + 3))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
