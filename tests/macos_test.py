#!/usr/bin/python3
"""`build --target macos-arm64`: the signed Mach-O executable, checked with
tools we did not write and with readers written here from the formats.

No macOS is at hand, so nothing runs: llvm-otool-14 -l and macholib read the
load commands, llvm-objdump --macho -d decodes the code, and this script
recomputes the code signature's page hashes and the UUID with hashlib,
decodes the chained fixups (LLVM 14 lists no binds for them), and resolves
every ADRP of the start code and the thunks to the GOT slot or state page
it reaches.

Usage: macos_test.py <zarn> <check>, where <check> is one of
  structure  load commands (otool, macholib), mode 0755, the start code
  signature  page hashes, UUID, identifier, code and segment limits
  fixups     the chained-fixups blob, the bind chain, ADRP/LDR targets
  openat     a program that reads a file: the _openat thunk passes the
             mode on the stack
  repeat     two builds of one input are byte-identical
"""
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

HELLO = """use io;
i32 main() {
    io.println("hello");
    ret 7;
}
"""

READER = """use io;
use mem;
use os;
i32 main() {
    mem.Arena a;
    if !mem.arena_init(out a, 0x10000) { ret 2; }
    []u8 data;
    if !os.read_file("input.txt", wr a, out data) { ret 1; }
    io.print(data);
    if !os.write_file("copy.txt", data) { ret 3; }
    ret 0;
}
"""

LOAD_COMMANDS = [
    "LC_SEGMENT_64", "LC_SEGMENT_64", "LC_SEGMENT_64", "LC_SEGMENT_64",
    "LC_DYLD_CHAINED_FIXUPS", "LC_DYLD_EXPORTS_TRIE", "LC_SYMTAB", "LC_DYSYMTAB",
    "LC_LOAD_DYLINKER", "LC_UUID", "LC_BUILD_VERSION", "LC_MAIN", "LC_LOAD_DYLIB",
    "LC_CODE_SIGNATURE",
]
SEGMENTS = ["__PAGEZERO", "__TEXT", "__DATA", "__LINKEDIT"]
BASE = 0x100000000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(cond, message):
    if not cond:
        fail(message)


def build(zarn, work, source, name):
    src = os.path.join(work, name + ".zr")
    with open(src, "w") as f:
        f.write(source)
    out = os.path.join(work, name)
    run = subprocess.run([zarn, "build", "--target", "macos-arm64", "-o", out, src], capture_output=True,
                         text=True, cwd=work)
    check(run.returncode == 0 and run.stderr == "", f"build of {name}: status {run.returncode}, {run.stderr!r}")
    with open(out, "rb") as f:
        return out, f.read()


class Macho:
    """The parts of the file the checks read, parsed from the bytes."""

    def __init__(self, data):
        self.data = data
        magic, cpu, sub, ftype, ncmds, sizeofcmds, flags, _ = struct.unpack_from("<8I", data, 0)
        check(magic == 0xFEEDFACF and cpu == 0x0100000C and ftype == 2, "not an arm64 Mach-O executable")
        self.ncmds, self.sizeofcmds = ncmds, sizeofcmds
        self.commands = []
        self.segments = {}
        self.sections = {}
        at = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<2I", data, at)
            self.commands.append((cmd, at, size))
            if cmd == 25:
                name = data[at + 8:at + 24].rstrip(b"\0").decode()
                vmaddr, vmsize, fileoff, filesize, _, _, nsects, _ = struct.unpack_from("<4Q4I", data, at + 24)
                self.segments[name] = (vmaddr, vmsize, fileoff, filesize)
                for k in range(nsects):
                    s = at + 72 + 80 * k
                    sect = data[s:s + 16].rstrip(b"\0").decode()
                    addr, size_, offset = struct.unpack_from("<2QI", data, s + 32)
                    self.sections[sect] = (addr, size_, offset)
            at += size
        check(at == 32 + sizeofcmds, "the load commands do not end at 32 + sizeofcmds")

    def command(self, cmd):
        found = [(at, size) for c, at, size in self.commands if c == cmd]
        check(len(found) == 1, f"load command {cmd:#x} appears {len(found)} times")
        return found[0][0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def linkedit(self, cmd):
        """(dataoff, datasize) of a command that points into __LINKEDIT."""
        return struct.unpack_from("<2I", self.data, self.command(cmd) + 8)

    def text(self):
        addr, size, offset = self.sections["__text"]
        return addr, offset, size


def check_structure(zarn, work):
    path, data = build(zarn, work, HELLO, "hello")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode == 0o755, f"mode {mode:o}, not 755")
    otool = subprocess.run(["llvm-otool-14", "-l", path], capture_output=True, text=True)
    check(otool.returncode == 0, "llvm-otool-14 -l failed: " + otool.stderr)
    names = re.findall(r"^\s+cmd (LC_\w+)", otool.stdout, re.M)
    check(names == LOAD_COMMANDS, f"otool lists {names}")
    check(re.findall(r"segname (\S+)\n\s+vmaddr", otool.stdout) == SEGMENTS, "segment order")
    check(re.search(r"cmd LC_MAIN\n\s+cmdsize 24\n\s+entryoff 1024\n", otool.stdout), "LC_MAIN entry offset")
    check(re.search(r"name /usr/lib/libSystem.B.dylib \(offset 24\)", otool.stdout), "libSystem")
    check(re.search(r"name /usr/lib/dyld \(offset 12\)", otool.stdout), "dyld")
    check(re.search(r"platform macos\n\s+sdk 13.0\n\s+minos 13.0", otool.stdout), "build version")

    from macholib.MachO import MachO
    header = MachO(path).headers[0]
    check(header.header.ncmds == 14, "macholib: ncmds")
    check([lc.get_cmd_name() for lc, _, _ in header.commands] == LOAD_COMMANDS, "macholib: command order")
    check(any(lc.get_cmd_name() == "LC_LOAD_DYLIB" and d.rstrip(b"\0") == b"/usr/lib/libSystem.B.dylib"
              for lc, _, d in header.commands), "macholib: the library")

    dis = subprocess.run(["llvm-objdump", "--macho", "-d", path], capture_output=True, text=True)
    check(dis.returncode == 0, "llvm-objdump failed: " + dis.stderr)
    lines = [l.split("\t", 2)[1:] for l in dis.stdout.splitlines() if re.match(r"^10000040[0-9a-f]:|^10000041[0-9a-f]:", l)]
    texts = [" ".join(x[1].split()) if len(x) > 1 else "" for x in lines]
    want = [r"adrp x9, \d+ ; 0x100008000", r"stp x0, x1, \[x9\]", r"bl 0x1000004[0-9a-f]+", r"mov w0, w0",
            r"adrp x16, \d+ ; 0x100004000", r"ldr x16, \[x16, #16\]", r"br x16", r"brk #0"]
    check(len(texts) == 8, f"start code: {texts}")
    for got, pattern in zip(texts, want):
        check(re.fullmatch(pattern, got), f"start code word {got!r} is not {pattern!r}")


def check_signature(zarn, work):
    path, data = build(zarn, work, HELLO, "hello")
    m = Macho(data)
    sig_off, sig_size = m.linkedit(29)
    check(sig_off + sig_size == len(data), "the signature does not end the file")
    check(sig_off % 16 == 0 and sig_size % 16 == 0, "signature alignment")
    be = lambda at: struct.unpack_from(">I", data, at)[0]
    check(be(sig_off) == 0xFADE0CC0 and be(sig_off + 8) == 1 and be(sig_off + 12) == 0 and be(sig_off + 16) == 20,
          "embedded signature header")
    cd = sig_off + 20
    check(be(cd) == 0xFADE0C02, "code directory magic")
    hash_off, ident_off, special, slots, limit = (be(cd + 16), be(cd + 20), be(cd + 24), be(cd + 28), be(cd + 32))
    check(be(cd + 12) == 0x00020002, "flags: ad-hoc and linker-signed")
    check(limit == sig_off, f"code limit {limit} is not the signature offset {sig_off}")
    check(slots == (sig_off + 4095) // 4096 and special == 0, "slot counts")
    check(data[cd + 36:cd + 40] == bytes([32, 2, 0, 12]), "hash size, type, platform, page size")
    ident_end = data.index(b"\0", cd + ident_off)
    check(data[cd + ident_off:ident_end] == b"hello", "identifier")
    check(hash_off == ident_off + len("hello") + 1, "hash offset")
    exec_base, exec_limit, exec_flags = struct.unpack_from(">3Q", data, cd + 64)
    text_vmaddr, text_vmsize, _, _ = m.segments["__TEXT"]
    check(exec_base == 0 and exec_limit == text_vmsize and exec_flags == 1, "executable segment fields")
    check(be(cd + 4) == 88 + 6 + 32 * slots and be(sig_off + 4) == 20 + be(cd + 4), "lengths")
    for k in range(slots):
        page = data[4096 * k:min(4096 * (k + 1), sig_off)]
        stored = data[cd + hash_off + 32 * k:cd + hash_off + 32 * (k + 1)]
        check(hashlib.sha256(page).digest() == stored, f"page {k} hash")
    uuid_at = m.command(27) + 8
    zeroed = data[:uuid_at] + bytes(16) + data[uuid_at + 16:sig_off]
    check(data[uuid_at:uuid_at + 16] == hashlib.sha256(zeroed).digest()[:16], "UUID")


def decode_fixups(m):
    """The import names and the bind chain of __DATA, read from the blob."""
    data = m.data
    off, size = m.linkedit(0x80000034)
    version, starts, imports_off, symbols_off, count, imports_format, symbols_format = struct.unpack_from(
        "<7I", data, off)
    check(version == 0 and imports_format == 1 and symbols_format == 0, "fixups header")
    check(off + symbols_off <= off + size, "symbols inside the blob")
    names = []
    for i in range(count):
        entry = struct.unpack_from("<I", data, off + imports_off + 4 * i)[0]
        check(entry & 0xFF == 1 and (entry >> 8) & 1 == 0, f"import {i}: library ordinal 1, not weak")
        name_at = off + symbols_off + (entry >> 9)
        names.append(data[name_at:data.index(b"\0", name_at)].decode())
    seg_count = struct.unpack_from("<I", data, off + starts)[0]
    check(seg_count == len(m.segments) == 4, "segment count")
    seg_offsets = struct.unpack_from("<4I", data, off + starts + 4)
    order = list(m.segments)
    binds = []
    for index, rel in enumerate(seg_offsets):
        if rel == 0:
            continue
        check(order[index] == "__DATA", f"a chain in {order[index]}")
        s = off + starts + rel
        size_, page_size, pointer_format, seg_offset, max_valid, page_count = struct.unpack_from("<IHHQIH", data, s)
        check(pointer_format == 6 and page_size == 0x4000, "pointer format 6, 16 KiB pages")
        check(seg_offset == m.segments["__DATA"][0] - BASE, "segment offset")
        for p in range(page_count):
            start = struct.unpack_from("<H", data, s + 22 + 2 * p)[0]
            if start == 0xFFFF:
                continue
            at = m.segments["__DATA"][2] + p * page_size + start
            while True:
                raw = struct.unpack_from("<Q", data, at)[0]
                check(raw >> 63 == 1, f"pointer at {at:#x} is a rebase, not a bind")
                check((raw >> 24) & 0xFF == 0, "addend")
                binds.append((at, raw & 0xFFFFFF))
                nxt = (raw >> 51) & 0xFFF
                if nxt == 0:
                    break
                at += 4 * nxt
    return names, binds


def adrp_page(word, pc):
    imm = ((word >> 5) & 0x7FFFF) << 2 | (word >> 29) & 3
    if imm & (1 << 20):
        imm -= 1 << 21
    return (pc & ~0xFFF) + (imm << 12)


def got_loads(m):
    """(file offset, address loaded) of every ADRP x16 + LDR x16, [x16] pair
    in the code."""
    addr, offset, size = m.text()
    loads = []
    for at in range(offset, offset + size - 4, 4):
        w0, w1 = struct.unpack_from("<2I", m.data, at)
        if w0 & 0x9F00001F == 0x90000010 and w1 & 0xFFC003FF == 0xF9400210:
            pc = addr + at - offset
            loads.append((at, adrp_page(w0, pc) + ((w1 >> 10) & 0xFFF) * 8))
    return loads


def check_fixups(zarn, work):
    path, data = build(zarn, work, READER, "reader")
    m = Macho(data)
    names, binds = decode_fixups(m)
    check(names[:3] == ["___error", "_raise", "_exit"], f"first names {names[:3]}")
    check(len(set(names)) == len(names), "a name twice")
    # The libSystem functions behind the imports of the embedded os, mem and
    # io modules, each bound once.
    wanted = {"_read", "_write", "_openat", "_close", "_unlink", "_fstat", "_fstatat", "_clock_gettime_nsec_np",
              "_mmap", "_munmap"}
    check(set(names[3:]) == wanted, f"the names after the first three: {names[3:]}")
    got_addr, got_size, got_off = m.sections["__got"]
    check(got_size == 8 * len(names), "one GOT slot per import")
    check([b[0] for b in binds] == [got_off + 8 * i for i in range(len(names))], "binds chained 8 bytes apart")
    check([b[1] for b in binds] == list(range(len(names))), "slot i binds import i")
    slot_name = lambda address: names[(address - got_addr) // 8] if got_addr <= address < got_addr + got_size \
        and address % 8 == 0 else None

    addr, offset, size = m.text()
    state = m.sections["__bss"][0]
    word = lambda at: struct.unpack_from("<I", data, at)[0]
    check(adrp_page(word(offset), addr) == state, "the start code's ADRP reaches the state page")
    loads = dict(got_loads(m))
    check(slot_name(loads.get(offset + 16, 0)) == "_exit", "the start code loads _exit")
    kinds = {"trap": 0, "errno": 0}
    for at, address in loads.items():
        name = slot_name(address)
        check(name is not None, f"the GOT load at {at:#x} reaches {address:#x}, outside the GOT")
        if word(at + 8) == 0x52800100 and word(at + 12) == 0xD63F0200 and word(at + 16) == 0xD4200000:
            check(name == "_raise", f"the trap thunk loads {name}")
            kinds["trap"] += 1
        elif word(at - 4) == 0x540000C1:
            check(name == "___error", f"an errno thunk loads {name}")
            kinds["errno"] += 1
    check(kinds["trap"] == 1 and kinds["errno"] >= 5, f"thunks found: {kinds}")
    # The sys_state thunk: ADRP x0 to the state page, RET.
    states = [at for at in range(offset, offset + size - 4, 4)
              if word(at) & 0x9F00001F == 0x90000000 and word(at + 4) == 0xD65F03C0]
    check(len(states) == 1 and adrp_page(word(states[0]), addr + states[0] - offset) == state, "the state thunk")


def check_openat(zarn, work):
    path, data = build(zarn, work, READER, "reader")
    m = Macho(data)
    names, _ = decode_fixups(m)
    got_addr = m.sections["__got"][0]
    openat = [at for at, address in got_loads(m) if address == got_addr + 8 * names.index("_openat")]
    check(len(openat) == 1, f"{len(openat)} loads of _openat")
    at = openat[0]
    dis = subprocess.run(["llvm-objdump", "--macho", "-d", path], capture_output=True, text=True).stdout
    text = {int(a, 16): " ".join(t.split()) for a, t in re.findall(r"^([0-9a-f]+):\t[^\t]+\t(.*)$", dis, re.M)}
    pc = m.sections["__text"][0] + at - m.sections["__text"][2]
    before = [text[pc - 16], text[pc - 12], text[pc - 8], text[pc - 4]]
    check(before == ["stp x29, x30, [sp, #-16]!", "mov x29, sp", "sub sp, sp, #16", "str x3, [sp]"],
          f"before the _openat call: {before}")
    check(text[pc + 8] == "blr x16" and text[pc + 12] == "sxtw x0, w0", "the call and the 32-bit result")
    check(text[pc + 44] == "add sp, sp, #16" and text[pc + 52] == "ret", "the stack is given back")


def check_repeat(zarn, work):
    first = build(zarn, work, READER, "reader")[1]
    second = build(zarn, work, READER, "reader")[1]
    check(first == second, "two builds differ")
    other = build(zarn, work, READER + "\n// another text\n", "reader")[1]
    m1, m2 = Macho(first), Macho(other)
    uuid = lambda m: m.data[m.command(27) + 8:m.command(27) + 24]
    check(uuid(m1) == uuid(m2), "a comment changed the UUID (the code is the same)")
    third = build(zarn, work, READER.replace("0x10000", "0x20000"), "reader")[1]
    check(uuid(Macho(third)) != uuid(m1), "another program has the same UUID")


CHECKS = {"structure": check_structure, "signature": check_signature, "fixups": check_fixups,
          "openat": check_openat, "repeat": check_repeat}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CHECKS:
        sys.exit(__doc__)
    zarn = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="zarn-macos-")
    try:
        CHECKS[sys.argv[2]](zarn, work)
    finally:
        shutil.rmtree(work)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
