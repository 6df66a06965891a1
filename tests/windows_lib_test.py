#!/usr/bin/env python3
"""Archives and Windows libraries, read and linked by tools we did not write.

- `zarn archive` over objects from gcc (GNU flavour) and clang for Windows
  (Windows flavour): llvm-ar t and llvm-lib /list give the members,
  llvm-nm --print-armap the same map as an archive llvm-ar builds from the
  same objects, and gcc links a program against the GNU archive.
- `build --lib --target linux -o libm.a`: the object wrapped in a GNU
  archive that gcc links.
- `build --lib` for Windows: a COFF object and the same object wrapped in a
  .lib; lld-link links C code against each (with an import library for
  kernel32 made by llvm-dlltool, and a C function standing in for a
  `@lib("static")` one); the program runs under wine and checks every
  result.
- `build --lib --dll`: llvm-readobj lists the exports in name order with
  ordinals from 1 and the imports the library calls; pefile agrees with the
  checksum; a program built by zarn that imports from the DLL runs under
  wine.
- `--header` with the COFF object and the DLL: clang for the MSVC target
  (and the MinGW gcc when installed) reads each header with warnings as
  errors; C programs that include it link with the object or the DLL and
  run under wine.

Usage: windows_lib_test.py <zarn> <wine prefix dir>
The wine runs are left out (and said so) when wine64 is missing; exits 77
when the LLVM tools are missing.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windows_test  # noqa: E402  (wine's session and runs)

TIME_LIMIT = 120
SKIP = 77

LIBRARY = """\
@lib("kernel32") ext u32 GetCurrentProcessId();
@lib("static") ext i64 c_offset();
@lib("kernel32") ext u32 GetTickCount();
i64 helper(i64 x) { ret x * 3; }
ext i64 triple_plus(i64 a, i64 b) { ret helper(a) + b; }
ext i64 pid_is_set() { if GetCurrentProcessId() != 0 { ret 1; } ret 0; }
ext f64 halve(f64 x) { ret x / 2.0; }
ext i64 with_offset(i64 x) { ret x + c_offset(); }
@abi("sysv") ext i64 sysv_sub(i64 a, i64 b) { ret a - b; }
i64 unreached() { ret i64(GetTickCount()); }
"""

USER_C = """\
long long triple_plus(long long a, long long b);
long long pid_is_set(void);
double halve(double x);
long long with_offset(long long x);
__attribute__((sysv_abi)) long long sysv_sub(long long a, long long b);
long long c_offset(void) { return 1000; }
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
int _fltused = 0;
void entry(void) {
  unsigned bad = 0;
  if (triple_plus(4, 5) != 17) bad |= 1;
  if (pid_is_set() != 1) bad |= 2;
  if (halve(9.0) != 4.5) bad |= 4;
  if (with_offset(7) != 1007) bad |= 8;
  if (sysv_sub(50, 8) != 42) bad |= 16;
  ExitProcess(bad == 0 ? 42 : bad);
}
"""

# Exports named b, a and ab, no import: the directory opens .rdata.
DLL_SOURCE = """\
ext i64 b(i64 x) { ret x + 1; }
ext i64 a(i64 x) { ret x * 2; }
ext f64 ab(f64 x) { ret x * 0.25; }
"""

DLL_USER = """\
@lib("names") ext i64 b(i64 x);
@lib("names") ext i64 a(i64 x);
@lib("names") ext f64 ab(f64 x);
i32 main() {
    if b(41) != 42 { ret 1; }
    if a(21) != 42 { ret 2; }
    if ab(8.0) != 2.0 { ret 3; }
    ret 42;
}
"""

# One symbol per linker name: GetTickCount imported from two libraries
# shares one __imp_ symbol; val from "static.dll" (a plain symbol, called
# directly) and from kernel32 (an __imp_ one) are two.
SLOTS_MODULES = {
    "x.zr": '@lib("kernel32") pub ext u32 GetTickCount();\n@lib("static") pub ext i64 val();\n',
    "y.zr": '@lib("other") pub ext u32 GetTickCount();\n@lib("kernel32") pub ext i64 val();\n',
    "m.zr": "use x;\nuse y;\n"
            "ext i64 ticks() { ret i64(x.GetTickCount()) + i64(y.GetTickCount()); }\n"
            "ext i64 vals() { ret x.val() + y.val(); }\n",
}
SLOTS_SYMBOLS = ["T ticks", "T vals", "U __imp_GetTickCount", "U val", "U __imp_val"]

# An export named like a "static.dll" function that the library calls.
CLASH = {
    "twinmod.zr": '@lib("static") pub ext i64 twin();\n',
    "clash.zr": "use twinmod;\next i64 twin() { ret 1; }\next i64 other() { ret twinmod.twin(); }\n",
}

KERNEL32_DEF = "LIBRARY kernel32.dll\nEXPORTS\nGetCurrentProcessId\nExitProcess\n"


def run(argv, cwd, env=None):
    return subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, timeout=TIME_LIMIT,
                          stdin=subprocess.DEVNULL)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def armap(path, cwd):
    r = run(["llvm-nm", "--print-armap", path], cwd)
    if r.returncode != 0:
        return "llvm-nm failed: " + r.stderr
    return r.stdout.split("\n\n")[0]


def exported_names(readobj_text):
    """The names of the Export blocks, in the order listed."""
    names, in_export = [], False
    for line in readobj_text.splitlines():
        if line.startswith("Export {"):
            in_export = True
        elif line.startswith("}"):
            in_export = False
        elif in_export and line.strip().startswith("Name: "):
            names.append(line.split("Name: ")[1])
    return names


def check_archive_command(zarn, tmp):
    failures = []
    write(os.path.join(tmp, "one.c"), "int counter = 3;\nint add_one(int x) { return x + 1; }\n")
    write(os.path.join(tmp, "a_member_with_a_long_name.c"),
          "int add_one(int);\nint twice_plus(int x) { return 2 * add_one(x); }\n")
    write(os.path.join(tmp, "main.c"), "int twice_plus(int);\nint main(void) { return twice_plus(20) == 42 ? 0 : 1; }\n")
    objs = ["one", "a_member_with_a_long_name"]
    for o in objs:
        for argv in (["gcc", "-c", o + ".c"],
                     ["clang", "--target=x86_64-pc-windows-msvc", "-c", o + ".c", "-o", o + ".obj"]):
            r = run(argv, tmp)
            if r.returncode != 0:
                return [f"{' '.join(argv)}: {r.stderr}"]
    r = run([zarn, "archive", "-o", "ours.a"] + [o + ".o" for o in objs], tmp)
    if r.returncode != 0 or r.stderr:
        return [f"archive -o ours.a: status {r.returncode}, {r.stderr}"]
    run(["llvm-ar", "rcs", "--format=gnu", "theirs.a"] + [o + ".o" for o in objs], tmp)
    listing = run(["llvm-ar", "t", "ours.a"], tmp).stdout
    if listing != "one.o\na_member_with_a_long_name.o\n":
        failures.append(f"llvm-ar t ours.a: {listing!r}")
    if armap("ours.a", tmp) != armap("theirs.a", tmp):
        failures.append(f"armap differs:\n{armap('ours.a', tmp)}\nllvm-ar's:\n{armap('theirs.a', tmp)}")
    r = run(["gcc", "main.c", "ours.a", "-o", "linked"], tmp)
    if r.returncode != 0 or run(["./linked"], tmp).returncode != 0:
        failures.append(f"gcc linking against ours.a: {r.stderr}")
    r = run([zarn, "archive", "-o", "ours.lib"] + [o + ".obj" for o in objs], tmp)
    if r.returncode != 0:
        return failures + [f"archive -o ours.lib: status {r.returncode}, {r.stderr}"]
    listing = run(["llvm-lib", "/list", "ours.lib"], tmp).stdout
    if listing != "one.obj\na_member_with_a_long_name.obj\n":
        failures.append(f"llvm-lib /list ours.lib: {listing!r}")
    if "twice_plus in a_member_with_a_long_name.obj" not in armap("ours.lib", tmp):
        failures.append(f"ours.lib map: {armap('ours.lib', tmp)}")
    return failures


def check_linux_archive(zarn, tmp, wine, env):
    """`build --lib` for Linux into a .a: one member named after the output,
    and gcc links C code against it."""
    write(os.path.join(tmp, "m.zr"), "ext i64 add3(i64 a) { ret a + 3; }\n")
    write(os.path.join(tmp, "use.c"), "long long add3(long long);\nint main(void) { return add3(39) == 42 ? 0 : 1; }\n")
    r = run([zarn, "build", "--lib", "--target", "linux", "-o", "libm.a", "m.zr"], tmp)
    if r.returncode != 0 or r.stderr:
        return [f"build --lib --target linux -o libm.a: status {r.returncode}, {r.stderr}"]
    failures = []
    listing = run(["llvm-ar", "t", "libm.a"], tmp).stdout
    if listing != "libm.o\n" or "add3 in libm.o" not in armap("libm.a", tmp):
        failures.append(f"libm.a: members {listing!r}, map {armap('libm.a', tmp)}")
    r = run(["gcc", "use.c", "libm.a", "-o", "use"], tmp)
    if r.returncode != 0 or run(["./use"], tmp).returncode != 0:
        failures.append(f"gcc with libm.a: {r.stderr}")
    return failures


def check_coff_library(zarn, tmp, wine, env):
    failures = []
    write(os.path.join(tmp, "m.zr"), LIBRARY)
    write(os.path.join(tmp, "use.c"), USER_C)
    write(os.path.join(tmp, "k32.def"), KERNEL32_DEF)
    for out in ("m.obj", "m.lib"):
        r = run([zarn, "build", "--lib", "-o", out, "m.zr"], tmp)
        if r.returncode != 0 or r.stderr:
            return [f"build --lib -o {out}: status {r.returncode}, {r.stderr}"]
    r = run(["llvm-readobj", "--symbols", "--relocations", "m.obj"], tmp)
    names = [l.split("Name: ")[1] for l in r.stdout.splitlines() if "Name: " in l]
    want = [".text", "triple_plus", "pid_is_set", "halve", "with_offset", "sysv_sub", "__imp_GetCurrentProcessId",
            "c_offset"]
    if r.returncode != 0 or names != want:
        failures.append(f"m.obj symbols {names}, want {want}: {r.stderr}")
    listing = run(["llvm-lib", "/list", "m.lib"], tmp).stdout
    if listing != "m.obj\n":
        failures.append(f"llvm-lib /list m.lib: {listing!r}")
    for argv in (["llvm-dlltool", "-m", "i386:x86-64", "-d", "k32.def", "-l", "k32.lib"],
                 ["clang", "--target=x86_64-pc-windows-msvc", "-O1", "-c", "use.c", "-o", "use.obj"]):
        r = run(argv, tmp)
        if r.returncode != 0:
            return failures + [f"{' '.join(argv)}: {r.stderr}"]
    for lib in ("m.obj", "m.lib"):
        exe = "use_" + lib.replace(".", "_") + ".exe"
        r = run(["lld-link", "/nodefaultlib", "/entry:entry", "/subsystem:console", "/out:" + exe, "use.obj", lib,
                 "k32.lib"], tmp)
        if r.returncode != 0:
            failures.append(f"lld-link with {lib}: {r.stdout}{r.stderr}")
        elif wine is not None:
            r = windows_test.run_wine(wine, env, [exe], tmp)
            if r.returncode != 42:
                failures.append(f"{exe} under wine: status {r.returncode} (42 is every result right)"
                                f"{windows_test.wine_said(r)}")
    return failures


def nm_symbols(path, cwd):
    """llvm-nm's lines without the values: "T name" or "U name", in table order."""
    r = run(["llvm-nm", "--no-sort", path], cwd)
    return [" ".join(l.split()[-2:]) for l in r.stdout.splitlines() if l.strip()]


def check_coff_symbols(zarn, tmp, wine, env):
    failures = []
    for name, text in SLOTS_MODULES.items():
        write(os.path.join(tmp, name), text)
    r = run([zarn, "build", "--lib", "-o", "slots.obj", "m.zr"], tmp)
    got = nm_symbols("slots.obj", tmp)
    if r.returncode != 0 or got != SLOTS_SYMBOLS:
        failures.append(f"slots.obj: status {r.returncode} {r.stderr}, symbols {got}, want {SLOTS_SYMBOLS}")
    for name, text in CLASH.items():
        write(os.path.join(tmp, name), text)
    r = run([zarn, "build", "--lib", "-o", "clash.obj", "clash.zr"], tmp)
    if r.returncode != 1 or r.stderr != "zarn: coff: two symbols have the same name\n" \
            or os.path.exists(os.path.join(tmp, "clash.obj")):
        failures.append(f"clash.obj: status {r.returncode}, {r.stderr!r}")
    return failures


def check_dll(zarn, tmp, wine, env):
    failures = []
    write(os.path.join(tmp, "names.zr"), DLL_SOURCE)
    write(os.path.join(tmp, "user.zr"), DLL_USER)
    write(os.path.join(tmp, "m.zr"), LIBRARY.replace('@lib("static") ext i64 c_offset();', "i64 c_offset() { ret 1000; }"))
    for argv in ([zarn, "build", "--lib", "--dll", "-o", "names.dll", "names.zr"],
                 [zarn, "build", "--lib", "--dll", "-o", "m.dll", "m.zr"],
                 [zarn, "build", "-o", "user.exe", "user.zr"]):
        r = run(argv, tmp)
        if r.returncode != 0 or r.stderr:
            return [f"{' '.join(argv[1:])}: status {r.returncode}, {r.stderr}"]
    r = run(["llvm-readobj", "--coff-exports", "--coff-imports", "--file-headers", "names.dll"], tmp)
    ordinals = [l.split("Ordinal: ")[1] for l in r.stdout.splitlines() if "Ordinal: " in l]
    if r.returncode != 0 or r.stderr or exported_names(r.stdout) != ["a", "ab", "b"] \
            or ordinals != ["1", "2", "3"] or "Import {" in r.stdout:
        failures.append(f"names.dll as llvm-readobj reads it:\n{r.stdout}{r.stderr}")
    # Only what the exports reach is imported: not the GetTickCount of the
    # function no export calls.
    r = run(["llvm-readobj", "--coff-exports", "--coff-imports", "m.dll"], tmp)
    want = ["halve", "pid_is_set", "sysv_sub", "triple_plus", "with_offset"]
    imported = [l.split("Symbol: ")[1] for l in r.stdout.splitlines() if "Symbol: " in l]
    if exported_names(r.stdout) != want or imported != ["GetCurrentProcessId (0)"]:
        failures.append(f"m.dll as llvm-readobj reads it:\n{r.stdout}{r.stderr}")
    for dll in ("names.dll", "m.dll"):
        script = ("import pefile,sys\npe = pefile.PE(sys.argv[1])\n"
                  "print(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), pe.is_dll())\n")
        r = run(["/usr/bin/python3", "-c", script, dll], tmp)
        if r.stdout.strip() != "True True":
            failures.append(f"{dll}: pefile says {r.stdout.strip()} {r.stderr.strip()}")
    # C code calls every export of m.dll through an import library, the
    # `@abi("sysv")` one through its entry thunk.
    write(os.path.join(tmp, "use.c"), USER_C)
    write(os.path.join(tmp, "k32.def"), KERNEL32_DEF)
    write(os.path.join(tmp, "m.def"), "LIBRARY m.dll\nEXPORTS\n" + "\n".join(want) + "\n")
    for argv in (["llvm-dlltool", "-m", "i386:x86-64", "-d", "k32.def", "-l", "k32.lib"],
                 ["llvm-dlltool", "-m", "i386:x86-64", "-d", "m.def", "-l", "m_imports.lib"],
                 ["clang", "--target=x86_64-pc-windows-msvc", "-O1", "-c", "use.c", "-o", "use.obj"],
                 ["lld-link", "/nodefaultlib", "/entry:entry", "/subsystem:console", "/out:use_dll.exe", "use.obj",
                  "m_imports.lib", "k32.lib"]):
        r = run(argv, tmp)
        if r.returncode != 0:
            return failures + [f"{' '.join(argv)}: {r.stdout}{r.stderr}"]
    if wine is not None:
        for exe, what in (("user.exe", "zarn program with names.dll"), ("use_dll.exe", "C program with m.dll")):
            r = windows_test.run_wine(wine, env, [exe], tmp)
            if r.returncode != 42:
                failures.append(f"{what} under wine: status {r.returncode} (42 is every result right)"
                                f"{windows_test.wine_said(r)}")
    return failures


# Calls every export through the prototypes of the header that `--header`
# wrote; the `@abi("sysv")` one through ZARN_SYSV_ABI.
HEADER_USER_C = """\
#include "HEADER"
#include "HEADER"
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
int _fltused = 0;
void entry(void) {
  unsigned bad = 0;
  if (triple_plus(4, 5) != 17) bad |= 1;
  if (pid_is_set() != 1) bad |= 2;
  if (halve(9.0) != 4.5) bad |= 4;
  if (with_offset(7) != 1007) bad |= 8;
#if ZARN_HAS_SYSV_ABI
  if (sysv_sub(50, 8) != 42) bad |= 16;
#endif
  ExitProcess(bad == 0 ? 42 : bad);
}
"""

# The C compilers that read the headers: clang for the MSVC target (C11 and
# C++20, freestanding: no Windows SDK here), and the MinGW gcc when present.
HEADER_READERS = [
    ["clang", "--target=x86_64-pc-windows-msvc", "-ffreestanding", "-std=c11", "-x", "c"],
    ["clang", "--target=x86_64-pc-windows-msvc", "-ffreestanding", "-std=c++20", "-x", "c++"],
    ["x86_64-w64-mingw32-gcc", "-std=c11", "-x", "c"],
]


def check_windows_headers(zarn, tmp, wine, env):
    """`--header` with a COFF object and with a DLL: the header has the
    System V block, Windows compilers read it with every warning an error,
    and C code that includes it links with the object (and the DLL's import
    library) and gets every result right under wine."""
    failures = []
    write(os.path.join(tmp, "m.zr"), LIBRARY)
    write(os.path.join(tmp, "d.zr"), LIBRARY.replace('@lib("static") ext i64 c_offset();',
                                                     "i64 c_offset() { ret 1000; }"))
    builds = [("m.zr", "m.obj", "m_obj.h"), ("d.zr", "d.dll", "include/d-dll.h")]
    os.makedirs(os.path.join(tmp, "include"))
    for source, out, header in builds:
        argv = [zarn, "build", "--lib", "-o", out, "--header", header, source]
        if out.endswith(".dll"):
            argv.insert(3, "--dll")
        r = run(argv, tmp)
        if r.returncode != 0 or r.stderr or not os.path.exists(os.path.join(tmp, header)):
            return [f"{' '.join(argv[1:])}: status {r.returncode}, {r.stderr}"]
        with open(os.path.join(tmp, header)) as f:
            text = f.read()
        for want in ("#define ZARN_SYSV_ABI __attribute__((sysv_abi))",
                     "#if ZARN_HAS_SYSV_ABI\nint64_t ZARN_SYSV_ABI sysv_sub(int64_t a, int64_t b);\n#endif\n",
                     "int64_t triple_plus(int64_t a, int64_t b);\n"):
            if want not in text:
                failures.append(f"{header} lacks {want!r}:\n{text}")
        for reader in HEADER_READERS:
            if shutil.which(reader[0]) is None:
                continue
            r = run(reader + ["-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only", header], tmp)
            if r.returncode != 0:
                failures.append(f"{' '.join(reader)} on {header}: {r.stdout}{r.stderr}")
    write(os.path.join(tmp, "k32.def"), KERNEL32_DEF)
    write(os.path.join(tmp, "d.def"), "LIBRARY d.dll\nEXPORTS\n"
          + "".join(n + "\n" for n in ("halve", "pid_is_set", "sysv_sub", "triple_plus", "with_offset")))
    write(os.path.join(tmp, "c_offset.c"), "long long c_offset(void) { return 1000; }\n")
    links = [("use_obj.exe", "m_obj.h", ["m.obj", "c_offset.obj"]), ("use_dll.exe", "include/d-dll.h", ["d.lib"])]
    steps = [["llvm-dlltool", "-m", "i386:x86-64", "-d", "k32.def", "-l", "k32.lib"],
             ["llvm-dlltool", "-m", "i386:x86-64", "-d", "d.def", "-l", "d.lib"],
             ["clang", "--target=x86_64-pc-windows-msvc", "-c", "c_offset.c", "-o", "c_offset.obj"]]
    for exe, header, libs in links:
        c_file = exe.replace(".exe", ".c")
        write(os.path.join(tmp, c_file), HEADER_USER_C.replace("HEADER", header))
        steps.append(["clang", "--target=x86_64-pc-windows-msvc", "-ffreestanding", "-std=c11", "-O1",
                      "-Wall", "-Werror", "-c", c_file, "-o", c_file.replace(".c", ".obj")])
        steps.append(["lld-link", "/nodefaultlib", "/entry:entry", "/subsystem:console", "/out:" + exe,
                      c_file.replace(".c", ".obj")] + libs + ["k32.lib"])
    for argv in steps:
        r = run(argv, tmp)
        if r.returncode != 0:
            return failures + [f"{' '.join(argv)}: {r.stdout}{r.stderr}"]
    if wine is not None:
        for exe, _, _ in links:
            r = windows_test.run_wine(wine, env, [exe], tmp)
            if r.returncode != 42:
                failures.append(f"{exe} under wine: status {r.returncode} (42 is every result right)"
                                f"{windows_test.wine_said(r)}")
    return failures


def windows_library_road_built(zarn, tmp):
    """False when `build --lib` for Windows still answers with its stand-in."""
    write(os.path.join(tmp, "probe.zr"), "ext i64 probe(i64 x) { ret x; }\n")
    r = run([zarn, "build", "--lib", "-o", "probe.obj", "probe.zr"], tmp)
    return not (r.returncode == 2 and r.stderr.startswith("usage:"))


def main():
    zarn, prefix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("gcc", "clang", "llvm-ar", "llvm-nm", "llvm-lib", "llvm-readobj", "llvm-dlltool", "lld-link"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return SKIP
    wine = windows_test.find_wine()
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = os.environ.get("ZARN_WINEDEBUG", "-all")
    os.makedirs(prefix, exist_ok=True)
    print("running the programs under " + wine if wine else "wine64 is not installed: the programs are linked but not run")
    failures = []
    library_road = True
    session = windows_test.wine_session(wine, env) if wine else contextlib.nullcontext()
    with session as problem, tempfile.TemporaryDirectory(prefix="zarn-winlib-") as tmp:
        if problem:
            print(problem)
            return 1
        for check in (check_archive_command, check_linux_archive, check_coff_library, check_coff_symbols, check_dll,
                      check_windows_headers):
            sub = os.path.join(tmp, check.__name__)
            os.makedirs(sub)
            if check is check_archive_command:
                failures += check(zarn, sub)
                library_road = windows_library_road_built(zarn, sub)
                if not library_road:
                    break
            else:
                failures += check(zarn, sub, wine, env)
    for f in failures:
        print(f)
    if failures:
        return 1
    if not library_road:
        print("skipped: `build --lib` for Windows ends with the stand-in usage text in this tree")
        return SKIP
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
