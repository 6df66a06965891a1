#include "a64/linux_stubs.h"

#include "a64/encode.h"

namespace a64 {

namespace {

struct SyscallRow {
  const char* name;
  int32_t number;
};

// The generic Linux numbering that arm64 uses.
constexpr SyscallRow kSyscalls[] = {
    {"sys_read", 63},        {"sys_write", 64},        {"sys_close", 57},      {"sys_getpid", 172},
    {"sys_fstat", 80},       {"sys_lseek", 62},        {"sys_pread64", 67},    {"sys_mmap", 222},
    {"sys_munmap", 215},     {"sys_clock_gettime", 113}, {"sys_exit_group", 94}, {"sys_openat", 56},
    {"sys_newfstatat", 79},  {"sys_statx", 291},       {"sys_getcwd", 17},     {"sys_chdir", 49},
    {"sys_setfsuid", 151},   {"sys_symlinkat", 36},    {"sys_getdents64", 61}, {"sys_mkdirat", 34},
    {"sys_unlinkat", 35},    {"sys_fchmodat", 53},     {"sys_renameat2", 276}, {"sys_mknodat", 33},
};
static_assert(sizeof(kSyscalls) / sizeof(kSyscalls[0]) == 24);

mem::Bytes text(const char* s) {
  uint64_t n = 0;
  while (s[n] != 0) n++;
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s), n};
}

// The builders every stub is made of: each appends its words and ANDs its
// success into *ok, so an emitter tests once at the end.
void stub_word(mem::Buffer* code, bool* ok, uint32_t word) { *ok = a64_put_word(code, word) && *ok; }

void stub_encoded(mem::Buffer* code, bool* ok, A64Word w) {
  *ok = w.ok && *ok;
  stub_word(code, ok, w.word);
}

void stub_const(mem::Buffer* code, bool* ok, Reg rd, uint64_t value) {
  uint32_t words[4];
  uint32_t n = a64_mov_const_words(64, rd, value, words);
  *ok = n != 0 && a64_put_words(code, words, n) && *ok;
}

void stub_syscall(mem::Buffer* code, bool* ok, uint64_t number) {
  stub_const(code, ok, 8, number);
  stub_word(code, ok, a64_svc0());
}

void stub_ret(mem::Buffer* code, bool* ok) { stub_word(code, ok, a64_ret_reg(kLr)); }

void stub_bcond(mem::Buffer* code, bool* ok, A64Cond cond, int64_t disp) {
  uint32_t w = a64_bcond(cond);
  *ok = a64_set_branch19(&w, disp) && *ok;
  stub_word(code, ok, w);
}

// CBZ (or CBNZ) of a 64-bit register.
void stub_cbz(mem::Buffer* code, bool* ok, bool nonzero, Reg rt, int64_t disp) {
  uint32_t w = nonzero ? a64_cbnz(64, rt) : a64_cbz(64, rt);
  *ok = a64_set_branch19(&w, disp) && *ok;
  stub_word(code, ok, w);
}

}  // namespace

int32_t a64_linux_syscall_number(mem::Bytes name) {
  for (const SyscallRow& r : kSyscalls) {
    if (mem::eq(text(r.name), name)) return r.number;
  }
  return -1;
}

A64ImportKind a64_linux_classify_import(mem::Bytes library, mem::Bytes name, int32_t* number) {
  *number = -1;
  if (mem::eq(library, mem::lit("linux.dll"))) {
    *number = a64_linux_syscall_number(name);
    return *number != -1 ? A64ImportKind::Syscall : A64ImportKind::NotProvided;
  }
  if (!mem::eq(library, mem::lit("kernel32.dll"))) return A64ImportKind::NotProvided;
  if (mem::eq(name, mem::lit("GetStdHandle"))) return A64ImportKind::GetStdHandle;
  if (mem::eq(name, mem::lit("WriteFile"))) return A64ImportKind::WriteFile;
  if (mem::eq(name, mem::lit("RtlMoveMemory"))) return A64ImportKind::MoveMemory;
  return A64ImportKind::NotProvided;
}

bool a64_linux_emit_stub(mem::Buffer* code, A64ImportKind kind, int32_t number) {
  switch (kind) {
    case A64ImportKind::GetStdHandle:
      return a64_emit_getstdhandle_stub(code);
    case A64ImportKind::WriteFile:
      return a64_emit_writefile_stub(code);
    case A64ImportKind::MoveMemory:
      return a64_emit_movemem_stub(code);
    case A64ImportKind::Syscall:
    case A64ImportKind::NotProvided:
      return a64_emit_syscall_stub(code, number);
  }
  return false;
}

// MOV x8, #n; SVC #0; RET: the arguments pass through in x0 to x5 and the
// kernel's result (a negative error number on failure) comes back in x0.
bool a64_emit_syscall_stub(mem::Buffer* code, int32_t number) {
  bool ok = number >= 0;
  stub_syscall(code, &ok, static_cast<uint64_t>(number));
  stub_ret(code, &ok);
  return ok;
}

// The standard handles -10, -11, -12 (low 32 bits of w0) become the
// descriptors 0, 1, 2; every other value -1.
bool a64_emit_getstdhandle_stub(mem::Buffer* code) {
  bool ok = true;
  stub_encoded(code, &ok, a64_movn(32, 9, 9, 0));
  stub_encoded(code, &ok, a64_sub_reg(32, 0, 9, 0, kLsl, 0));
  stub_encoded(code, &ok, a64_cmp_imm(32, 0, 2, 0));
  stub_bcond(code, &ok, kLs, 8);
  stub_encoded(code, &ok, a64_movn(64, 0, 0, 0));
  stub_ret(code, &ok);
  return ok;
}

// write(x0, x1, w2). Success returns 1 and stores the bytes written at [x3]
// when x3 is not 0; failure returns 0 and stores 0 there.
bool a64_emit_writefile_stub(mem::Buffer* code) {
  bool ok = true;
  stub_word(code, &ok, a64_mov_reg(32, 2, 2));
  stub_syscall(code, &ok, 64);
  A64Word tbnz = a64_tbnz(64, 0, 63);
  ok = a64_set_branch14(&tbnz.word, 20) && ok;
  stub_encoded(code, &ok, tbnz);
  stub_cbz(code, &ok, false, 3, 8);
  stub_encoded(code, &ok, a64_ldst_uimm(4, 0, LdStKind::Store, 0, 3, 0));
  stub_encoded(code, &ok, a64_movz(32, 0, 1, 0));
  stub_ret(code, &ok);
  stub_cbz(code, &ok, false, 3, 8);
  stub_encoded(code, &ok, a64_ldst_uimm(4, 0, LdStKind::Store, kZr, 3, 0));
  stub_encoded(code, &ok, a64_movz(32, 0, 0, 0));
  stub_ret(code, &ok);
  return ok;
}

// A byte copy of x2 bytes from x1 to x0, correct for overlapping blocks:
// when destination - source (unsigned) is below the count the destination
// starts inside the source, and the copy runs backward.
bool a64_emit_movemem_stub(mem::Buffer* code) {
  bool ok = true;
  stub_encoded(code, &ok, a64_sub_reg(64, 3, 0, 1, kLsl, 0));
  stub_encoded(code, &ok, a64_cmp_reg(64, 3, 2, kLsl, 0));
  stub_bcond(code, &ok, kLo, 28);
  stub_cbz(code, &ok, false, 2, 20);
  stub_encoded(code, &ok, a64_ldst_post(1, 0, LdStKind::Load, 4, 1, 1));
  stub_encoded(code, &ok, a64_ldst_post(1, 0, LdStKind::Store, 4, 0, 1));
  stub_encoded(code, &ok, a64_subs_imm(64, 2, 2, 1, 0));
  stub_bcond(code, &ok, kNe, -12);
  stub_ret(code, &ok);
  // Backward: taken only with a count of at least 1, so no zero test.
  stub_encoded(code, &ok, a64_add_reg(64, 0, 0, 2, kLsl, 0));
  stub_encoded(code, &ok, a64_add_reg(64, 1, 1, 2, kLsl, 0));
  stub_encoded(code, &ok, a64_ldst_pre(1, 0, LdStKind::Load, 4, 1, -1));
  stub_encoded(code, &ok, a64_ldst_pre(1, 0, LdStKind::Store, 4, 0, -1));
  stub_encoded(code, &ok, a64_subs_imm(64, 2, 2, 1, 0));
  stub_bcond(code, &ok, kNe, -12);
  stub_ret(code, &ok);
  return ok;
}

bool a64_emit_trap_stub(mem::Buffer* code) {
  bool ok = true;
  // getpid, then kill(pid, 8): signal 8 to the process itself.
  stub_syscall(code, &ok, 172);
  stub_const(code, &ok, 1, 8);
  stub_syscall(code, &ok, 129);
  stub_word(code, &ok, a64_udf(0));
  return ok;
}

}  // namespace a64
