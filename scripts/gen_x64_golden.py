#!/usr/bin/env python3
"""Writes tests/unit/x64/golden_emit.inc: the bytes of every x86-64 emitter
form, taken from the LLVM assembler rather than from our own reading of the
encodings.

Each row is (name, how). The unit test (tests/unit/x64/emit_test.cpp) emits
the row of the same name with the emitters and compares the bytes; it does
not need llvm-mc. How a row gets its bytes:

  asm   lines of Intel-syntax text through `llvm-mc -show-encoding`; a
        `.byte N` line is taken as is. Fixup bytes (the 4-byte field of a
        call to a symbol) read as zero: the emitters leave relocation fields
        zero. A frame access takes an 8-bit displacement when it fits in
        -128 to 127, as llvm-mc picks by itself, and a copy's access at
        offset 0 takes none.
  obj   text with local labels: assembled to an object and the .text bytes
        taken, so short branches come out resolved (the stack probe).
  dis   bytes the emitters write where the assembler would pick a shorter
        form (imm32 where an imm8 would do): llvm-mc disassembles them and
        the text must match.

Run from the repository root: scripts/gen_x64_golden.py (needs llvm-mc and
llvm-objcopy); commit the table it writes.
"""
import os
import re
import subprocess
import sys
import tempfile

OUT = "tests/unit/x64/golden_emit.inc"
REGS = ["rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
        "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"]


def d(v):
    """A displacement as the text '+ v' / '- v'."""
    return f"+ {v}" if v >= 0 else f"- {-v}"


# Frame displacements on both sides of the 8-bit range.
BOUNDARY = (-128, 127, 128, -129)


def rows():
    out = []
    # Every register in the reg field of each [rbp+d32] form.
    forms = {0x8B: "mov {r}, qword ptr [rbp {d}]",
             0x89: "mov qword ptr [rbp {d}], {r}",
             0x8D: "lea {r}, [rbp {d}]",
             0x03: "add {r}, qword ptr [rbp {d}]",
             0x3B: "cmp {r}, qword ptr [rbp {d}]"}
    for opc, text in forms.items():
        for reg in range(16):
            disps = (-8, 0x12345678) + (BOUNDARY if reg in (0, 9) else ())
            for disp in disps:
                out.append((f"rbp {opc:02x} {reg} {disp}", "asm",
                            [text.format(r=REGS[reg], d=d(disp))]))
    for disp in (0, 0x7FFFFFFF, -0x80000000):
        out.append((f"rbp 8b 12 {disp}", "asm", [forms[0x8B].format(r="r12", d=d(disp))]))

    for v, text in ((0, "xor eax, eax"), (1, "mov eax, 1"), (0x80000000, "mov eax, 0x80000000"),
                    (0xFFFFFFFF, "mov eax, 0xffffffff"), (0x100000000, "movabs rax, 0x100000000"),
                    (0xFFFFFFFFFFFFFFFF, "movabs rax, -1"),
                    (0x8000000000000000, "movabs rax, 0x8000000000000000")):
        out.append((f"mov_rax_imm {v:#x}", "asm", [text]))

    scale = {1: "", 2: "2*", 4: "4*", 8: "8*"}
    for size, s in scale.items():
        out.append((f"index {size}", "asm", [f"lea rax, [rcx + {s}rax]"]))
    for size in (200, 100000):
        out.append((f"index {size}", "asm", [f"imul rax, rax, {size}", "add rax, rcx"]))
    out.append(("index 3", "dis", ([0x48, 0x69, 0xC0, 3, 0, 0, 0, 0x48, 0x01, 0xC8],
                                    ["imul rax, rax, 3", "add rax, rcx"])))
    out.append(("index 0", "dis", ([0x48, 0x69, 0xC0, 0, 0, 0, 0, 0x48, 0x01, 0xC8],
                                    ["imul rax, rax, 0", "add rax, rcx"])))
    out.append(("elem neg 8", "asm", ["neg rax", "lea rax, [rcx + 8*rax]"]))
    out.append(("elem pos 4", "asm", ["lea rax, [rcx + 4*rax]"]))
    out.append(("elem neg 200", "asm", ["neg rax", "imul rax, rax, 200", "add rax, rcx"]))

    out.append(("div 0", "asm", []))
    out.append(("div 1", "asm", []))
    out.append(("div 2", "dis", ([0x48, 0xC1, 0xE8, 1], ["shr rax, 1"])))
    for size in (16, 4096, 0x80000000):
        out.append((f"div {size}", "asm", [f"shr rax, {size.bit_length() - 1}"]))
    for size in (3, 24, 0xFFFFFFFF):
        out.append((f"div {size}", "asm", ["xor edx, edx", f"mov ecx, {size}", "div rcx"]))

    for op, mn, opr in (("cmp", "cmp", "cmp"), ("sub", "sub", "sub")):
        for v in (1000, 0x7FFFFFFF, -0x80000000):
            out.append((f"{op} {v}", "asm", [f"{mn} rax, {v}"]))
        for v in (0x80000000, -0x80000001, 0x123456789, -0x7FFFFFFFFFFFFFFF - 1):
            out.append((f"{op} {v}", "asm", [f"movabs rcx, {v}", f"{opr} rax, rcx"]))
        opcode = 0x3D if op == "cmp" else 0x2D
        for v in (-1, 0, 5):
            out.append((f"{op} {v}", "dis", ([0x48, opcode] + list((v & 0xFFFFFFFF).to_bytes(4, "little")),
                                             [f"{mn} rax, {v}"])))

    out.append(("rodata 64 13", "asm", ["lea rax, [rip]", "mov edx, 13"]))
    out.append(("faddr", "asm", ["lea rax, [rip]"]))
    out.append(("call_fn", "asm", ["call f"]))
    out.append(("call_import", "asm", ["call qword ptr [rip]"]))

    # Short copies through rdx: widest chunks first, offsets counted up.
    for n in (0, 1, 2, 3, 4, 7, 8, 15, 16, 31, 127, 128):
        lines, off, rem = [], 0, n
        for chunk, reg, ptr in ((8, "rdx", "qword"), (4, "edx", "dword"), (2, "dx", "word"), (1, "dl", "byte")):
            while rem >= chunk:
                lines.append(f"mov {reg}, {ptr} ptr [rax + {off}]")
                lines.append(f"mov {ptr} ptr [rcx + {off}], {reg}")
                off += chunk
                rem -= chunk
        out.append((f"copy {n}", "asm", lines))
    for n in (129, 4096):
        out.append((f"copy {n}", "asm", ["push rsi", "push rdi", "mov rsi, rax", "mov rdi, rcx",
                                         f"mov ecx, {n}", "rep movsb", "pop rdi", "pop rsi"]))

    # Outgoing stack argument words: [rsp + d] through a SIB byte.
    for reg in (0, 9):
        for disp in (32, 120, 127, 128, 0x12345678):
            out.append((f"rsp 89 {reg} {disp}", "asm", [f"mov qword ptr [rsp {d(disp)}], {REGS[reg]}"]))

    for n in range(0, 5):
        out.append((f"zero -64 {n}", "asm",
                    ["xor eax, eax"] + [f"mov qword ptr [rbp {d(-64 + 8 * i)}], rax"
                                        for i in range(n)]))
    # Two words on each side of the 8-bit range: the first store short, the
    # second long, and the other way round.
    for disp in (120, -136):
        out.append((f"zero {disp} 2", "asm",
                    ["xor eax, eax"] + [f"mov qword ptr [rbp {d(disp + 8 * i)}], rax"
                                        for i in range(2)]))
    for disp, n in ((-64, 5), (-4096, 1000), (-128, 5), (-129, 5)):
        out.append((f"zero {disp} {n}", "asm",
                    ["push rdi", f"lea rdi, [rbp {d(disp)}]", f"mov ecx, {n}", "xor eax, eax",
                     "rep stosq", "pop rdi"]))

    for level, v in (("v1", ""), ("v3", "v")):
        for x in (0, 1, 7, 9, 15):
            out.append((f"movq_load {level} {x}", "asm", [f"{v}movq xmm{x}, qword ptr [rbp - 40]"]))
            out.append((f"movq_store {level} {x}", "asm", [f"{v}movq qword ptr [rbp + 4096], xmm{x}"]))
            for disp in BOUNDARY:
                out.append((f"movq_load {level} {x} {disp}", "asm",
                            [f"{v}movq xmm{x}, qword ptr [rbp {d(disp)}]"]))
                out.append((f"movq_store {level} {x} {disp}", "asm",
                            [f"{v}movq qword ptr [rbp {d(disp)}], xmm{x}"]))

    out.append(("trap 0", "asm", ["ud2"]))
    out.append(("trap 1", "asm", ["int3", "ud2"]))
    out.append(("vzeroupper", "asm", ["vzeroupper"]))

    load_rbp = {1: "movzx eax, byte ptr", 2: "movsx rax, byte ptr", 3: "movzx eax, word ptr",
                4: "movsx rax, word ptr", 5: "mov eax, dword ptr", 6: "movsxd rax, dword ptr",
                7: "mov rax, qword ptr", 8: "mov rax, qword ptr"}
    load_rax = dict(load_rbp)
    store = {1: "mov byte ptr [rcx], al", 2: "mov byte ptr [rcx], al", 3: "mov word ptr [rcx], ax",
             4: "mov word ptr [rcx], ax", 5: "mov dword ptr [rcx], eax", 6: "mov dword ptr [rcx], eax",
             7: "mov qword ptr [rcx], rax"}
    extend = {1: "movzx eax, al", 2: "movsx rax, al", 3: "movzx eax, ax", 4: "movsx rax, ax",
              5: "mov eax, eax", 6: "movsxd rax, eax"}
    for cls in range(0, 9):
        for disp in (-24, 0x100) + BOUNDARY + (120, -136):
            lines = []
            if cls:
                lines.append(f"{load_rbp[cls]} [rbp {d(disp)}]")
            if cls == 8:
                lines.append(f"mov rdx, qword ptr [rbp {d(disp + 8)}]")
            out.append((f"load_class_rbp {cls} {disp}", "asm", lines))
            lines = []
            if cls:
                lines.append(f"mov qword ptr [rbp {d(disp)}], rax")
            if cls == 8:
                lines.append(f"mov qword ptr [rbp {d(disp + 8)}], rdx")
            out.append((f"store_rbp_class {cls} {disp}", "asm", lines))
        if cls == 8:
            out.append(("load_class_rax 8", "asm", ["mov rdx, qword ptr [rax + 8]", "mov rax, qword ptr [rax]"]))
            out.append(("store_class_rcx 8", "asm", ["mov qword ptr [rcx], rax", "mov qword ptr [rcx + 8], rdx"]))
        else:
            out.append((f"load_class_rax {cls}", "asm", [f"{load_rax[cls]} [rax]"] if cls else []))
            out.append((f"store_class_rcx {cls}", "asm", [store[cls]] if cls else []))
        out.append((f"extend {cls}", "asm", [extend[cls]] if cls in extend else []))

    # Frames: the prologue with its size patched, or the stack probe in its
    # place, followed by a body (mov eax, 1) and the epilogue.
    body = ["mov eax, 1", "mov rsp, rbp", "pop rbp", "ret"]
    for size in (128, 4080, 4095):
        out.append((f"frame {size}", "asm", ["push rbp", "mov rbp, rsp", f"sub rsp, {size}"] + body))
    for size in (0, 8):
        out.append((f"frame {size}", "dis",
                    ([0x55, 0x48, 0x89, 0xE5, 0x48, 0x81, 0xEC, size, 0, 0, 0, 0xB8, 1, 0, 0, 0, 0x48, 0x89, 0xEC, 0x5D, 0xC3],
                     ["push rbp", "mov rbp, rsp", f"sub rsp, {size}"] + body)))
    for size in (4096, 0x123456):
        out.append((f"frame {size}", "obj",
                    ["push rbp", "mov rbp, rsp", f"mov eax, {size}",
                     "1: cmp eax, 4096", "jbe 2f", "sub rsp, 4096", "test byte ptr [rsp], al",
                     "sub eax, 4096", "jmp 1b", "2: sub rsp, rax", "test byte ptr [rsp], al"] + body))

    tail = ["mov rsp, rbp", "pop rbp"]
    out.append(("epilogue v1", "asm", tail + ["ret"]))
    out.append(("epilogue v3 exported", "asm", tail + ["vzeroupper", "ret"]))
    out.append(("epilogue v3 local", "asm", tail + ["ret"]))
    out.append(("epilogue v3 break47", "asm", tail + [".byte 6", "vzeroupper", "ret"]))
    out.append(("epilogue v3 break46", "asm", tail + ["ret"]))

    # Two calls through import slots, each after x64_vzeroupper_before_call.
    call = "call qword ptr [rip]"
    out.append(("import calls v1", "asm", [call, call]))
    out.append(("import calls v3", "asm", ["vzeroupper", call, "vzeroupper", call]))
    out.append(("import calls v3 break45", "asm", [call, call]))
    out.append(("import calls v3 break48", "asm", ["vzeroupper", call, call]))
    return out


ENC = re.compile(r"encoding: \[([^\]]*)\]")


def run(args, text):
    r = subprocess.run(args, input=text, capture_output=True, text=True)
    if r.returncode != 0 or r.stderr.strip():
        sys.exit(f"{' '.join(args)} failed on:\n{text}\n{r.stderr}")
    return r.stdout


def assemble(lines):
    text = ".intel_syntax noprefix\n" + "\n".join(lines) + "\n"
    got = []
    for line in run(["llvm-mc", "-triple=x86_64", "-show-encoding"], text).splitlines():
        m = ENC.search(line)
        if m:
            for b in m.group(1).split(","):
                got.append(0 if b == "A" else int(b, 16))
            continue
        m = re.match(r"\s*\.byte\s+(\d+)", line)
        if m:
            got.append(int(m.group(1)))
    return got


def assemble_obj(lines):
    with tempfile.TemporaryDirectory() as tmp:
        obj, raw = os.path.join(tmp, "a.o"), os.path.join(tmp, "a.bin")
        text = ".intel_syntax noprefix\n" + "\n".join(lines) + "\n"
        run(["llvm-mc", "-triple=x86_64", "-filetype=obj", "-o", obj], text)
        subprocess.run(["llvm-objcopy", "-O", "binary", "--only-section=.text", obj, raw], check=True)
        with open(raw, "rb") as f:
            return list(f.read())


def norm(s):
    return " ".join(s.replace(",", " , ").split()).lower()


def disassemble_check(name, data, lines):
    text = " ".join(f"{b:#04x}" for b in data) + "\n"
    out = run(["llvm-mc", "--disassemble", "-triple=x86_64", "-output-asm-variant=1"], text)
    got = [norm(l) for l in out.splitlines() if l.strip() and not l.strip().startswith(".")]
    want = [norm(l) for l in lines]
    if got != want:
        sys.exit(f"{name}: llvm-mc reads {got}, expected {want}")
    return data


def main():
    table = []
    seen = set()
    for name, how, what in rows():
        if name in seen:
            sys.exit(f"duplicate row {name}")
        seen.add(name)
        if how == "asm":
            data, text = assemble(what), "; ".join(what)
        elif how == "obj":
            data, text = assemble_obj(what), "; ".join(what)
        else:
            data, text = disassemble_check(name, what[0], what[1]), "; ".join(what[1])
        table.append((name, text, data))
    with open(OUT, "w") as f:
        f.write("// Generated by scripts/gen_x64_golden.py from llvm-mc; do not edit.\n")
        f.write("// GOLDEN(name, instruction text, byte count, bytes as a string)\n")
        for name, text, data in table:
            bs = "".join(f"\\x{b:02x}" for b in data)
            f.write(f'GOLDEN("{name}", "{text}", {len(data)}, "{bs}")\n')
    print(f"{len(table)} rows written to {OUT}")


if __name__ == "__main__":
    main()
