#!/usr/bin/python3
"""Writes a program with one very wide list, for the linearity benchmark.

    wide_lists.py <kind> <members> <out.zr> [duplicates]

kind is one of
  fields    a record with <members> fields
  variants  an enum with <members> variants
  params    a function with <members> parameters
  args      a function with <members> parameters and a call passing as many
            arguments (reaches the checker)
  wrargs    as args, but every eighth parameter is `wr` and takes its own
            local variable, the others all name one local: the argument
            aliasing check sees every name (reaches the checker)
  arms      a match with <members> arms on a u32 (reaches the checker)
  decls     <members> top-level constants in one module
  uses      <members> `use` lines of one imported module each, written next
            to the root file as w<i>.zr (<members> is kept small by the
            caller: each is a file)

With a fourth argument `duplicates`, every eighth member repeats the name (or
value) of an earlier one, so the duplicate checks report on every eighth
member: the run then also times the error path.

The program is otherwise well formed, so `decls`, `ir` and `build` accept it
when no duplicates are asked for.
"""
import os
import sys


def name_at(i, dup):
    """The i-th member name; with dup, every eighth repeats an earlier one."""
    if dup and i % 8 == 7:
        return name_at(i // 2, dup)
    return "m%d" % i


def write_fields(n, dup, out):
    out.append("rec Wide {\n")
    for i in range(n):
        out.append("  u8 %s;\n" % name_at(i, dup))
    out.append("}\n")
    out.append("i32 main() { Wide w; w.m0 = 1; ret i32(w.m0); }\n")


def write_variants(n, dup, out):
    out.append("enum Wide {\n")
    for i in range(n):
        out.append("  %s,\n" % name_at(i, dup))
    out.append("}\n")
    out.append("i32 main() { Wide w = .m0; ret 0; }\n")


def param_list(n, dup):
    return ", ".join("u8 %s" % name_at(i, dup) for i in range(n))


def write_params(n, dup, out):
    out.append("u8 wide(%s) { ret m0; }\n" % param_list(n, dup))
    out.append("i32 main() { ret 0; }\n")


def write_args(n, dup, out):
    out.append("u8 wide(%s) { ret m0; }\n" % param_list(n, dup))
    out.append("i32 main() {\n  u8 r = wide(")
    out.append(", ".join(str(i % 200) for i in range(n)))
    out.append(");\n  ret i32(r);\n}\n")


def write_wrargs(n, dup, out):
    """With dup the last `wr` argument writes the variable every plain
    argument names, so the aliasing check reports at the end of the list."""
    writes = [i for i in range(n) if i % 8 == 0]
    params = ", ".join(("wr u8 m%d" if i % 8 == 0 else "u8 m%d") % i for i in range(n))
    out.append("u8 wide(%s) { ret m1; }\n" % params)
    out.append("i32 main() {\n  u8 x = 1;\n")
    for i in writes:
        out.append("  u8 r%d = 0;\n" % i)
    args = []
    for i in range(n):
        if i % 8 != 0:
            args.append("x")
        elif dup and i == writes[-1]:
            args.append("wr x")
        else:
            args.append("wr r%d" % i)
    out.append("  u8 r = wide(%s);\n  ret i32(r);\n}\n" % ", ".join(args))


def write_arms(n, dup, out):
    out.append("u32 pick(u32 v) {\n  match v {\n")
    for i in range(n):
        value = i
        while dup and value % 8 == 7:
            value //= 2
        out.append("    %d { ret %d; }\n" % (value, i % 100))
    out.append("    else { ret 0; }\n  }\n}\n")
    out.append("i32 main() { ret i32(pick(3)); }\n")


def write_decls(n, dup, out):
    for i in range(n):
        out.append("%s :: %d;\n" % (name_at(i, dup), i % 1000))
    out.append("i32 main() { ret i32(m0); }\n")


def write_uses(n, dup, out, directory):
    for i in range(n):
        name = "w" + name_at(i, dup)[1:]
        out.append("use %s;\n" % name)
        with open(os.path.join(directory, "w%d.zr" % i), "w") as f:
            f.write("pub i32 get() { ret %d; }\n" % (i % 100))
    out.append("i32 main() { ret w0.get(); }\n")


def main():
    if len(sys.argv) not in (4, 5):
        sys.stderr.write(__doc__)
        sys.exit(2)
    kind, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    dup = len(sys.argv) == 5 and sys.argv[4] == "duplicates"
    out = []
    writers = {"fields": write_fields, "variants": write_variants, "params": write_params,
               "args": write_args, "wrargs": write_wrargs, "arms": write_arms, "decls": write_decls}
    if kind == "uses":
        write_uses(n, dup, out, os.path.dirname(os.path.abspath(path)))
    elif kind in writers:
        writers[kind](n, dup, out)
    else:
        sys.stderr.write("unknown kind %s\n" % kind)
        sys.exit(2)
    with open(path, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
