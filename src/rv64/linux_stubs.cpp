#include "rv64/linux_stubs.h"

#include "rv64/encode.h"
#include "rv64/patch.h"

namespace rv64 {

namespace {

// System-call numbers the stubs use themselves.
constexpr int64_t kSysWrite = 64, kSysKill = 129, kSysGetpid = 172;
constexpr int64_t kSigFpe = 8;

// Collects the words of one stub; `ok` falls at the first word that does
// not encode, and nothing is appended then.
struct StubWords {
  RvWord words[32];
  uint32_t n;
  bool ok;
};

void put(StubWords* s, RvWord w) {
  if (s->n < 32) s->words[s->n++] = w;
  else s->ok = false;
}

void addi(StubWords* s, RvReg rd, RvReg rs, int64_t imm) {
  RvWord w = 0;
  s->ok = rv_addi(&w, rd, rs, imm) && s->ok;
  put(s, w);
}

void shift(StubWords* s, bool left, RvReg rd, RvReg rs, uint32_t n) {
  RvWord w = 0;
  s->ok = left ? rv_slli(&w, rd, rs, n) : rv_srli(&w, rd, rs, n) && s->ok;
  put(s, w);
}

// A branch over `off` bytes from itself.
void branch(StubWords* s, RvWord word, int64_t off) {
  s->ok = rv_set_b_offset(&word, off) && s->ok;
  put(s, word);
}

void li(StubWords* s, RvReg rd, int64_t value) {
  RvWord words[kLiMaxWords];
  uint32_t n = rv_li_words(rd, static_cast<uint64_t>(value), words);
  for (uint32_t i = 0; i < n; i++) put(s, words[i]);
}

// -10, -11, -12 to 0, 1, 2 through one unsigned comparison of -10 - a0 with
// 3; any other handle gives -1.
void get_std_handle(StubWords* s) {
  addi(s, kT0, kZero, -10);
  put(s, rv_subw(kA0, kT0, kA0));
  shift(s, true, kA0, kA0, 32);
  shift(s, false, kA0, kA0, 32);
  RvWord w = 0;
  s->ok = rv_sltiu(&w, kT0, kA0, 3) && s->ok;
  put(s, w);
  branch(s, rv_bne(kT0, kZero), 8);
  addi(s, kA0, kZero, -1);
  put(s, kRv_ret);
}

// write(a0, a1, the low 32 bits of a2); the count written goes to the u32
// at a3 when a3 is not null: 1 on success, 0 (with 0 stored) on failure.
void write_file(StubWords* s) {
  shift(s, true, kA2, kA2, 32);
  shift(s, false, kA2, kA2, 32);
  addi(s, kA7, kZero, kSysWrite);
  put(s, kRv_ecall);
  branch(s, rv_blt(kA0, kZero), 20);
  branch(s, rv_beq(kA3, kZero), 8);
  RvWord w = 0;
  s->ok = rv_sw(&w, kA0, kA3, 0) && s->ok;
  put(s, w);
  addi(s, kA0, kZero, 1);
  put(s, kRv_ret);
  branch(s, rv_beq(kA3, kZero), 8);
  s->ok = rv_sw(&w, kZero, kA3, 0) && s->ok;
  put(s, w);
  addi(s, kA0, kZero, 0);
  put(s, kRv_ret);
}

// Byte copy of a2 bytes from a1 to a0: forward, or backward when the
// destination starts inside the source (a0 - a1 below the count, unsigned).
void move_memory(StubWords* s) {
  RvWord w = 0;
  put(s, rv_sub(kT0, kA0, kA1));
  branch(s, rv_bltu(kT0, kA2), 36);
  branch(s, rv_beq(kA2, kZero), 28);
  s->ok = rv_lbu(&w, kT1, kA1, 0) && s->ok;
  put(s, w);
  s->ok = rv_sb(&w, kT1, kA0, 0) && s->ok;
  put(s, w);
  addi(s, kA1, kA1, 1);
  addi(s, kA0, kA0, 1);
  addi(s, kA2, kA2, -1);
  branch(s, rv_bne(kA2, kZero), -20);
  put(s, kRv_ret);
  put(s, rv_add(kA0, kA0, kA2));
  put(s, rv_add(kA1, kA1, kA2));
  addi(s, kA1, kA1, -1);
  addi(s, kA0, kA0, -1);
  s->ok = rv_lbu(&w, kT1, kA1, 0) && s->ok;
  put(s, w);
  s->ok = rv_sb(&w, kT1, kA0, 0) && s->ok;
  put(s, w);
  addi(s, kA2, kA2, -1);
  branch(s, rv_bne(kA2, kZero), -20);
  put(s, kRv_ret);
}

void system_call(StubWords* s, int32_t number) {
  li(s, kA7, number);
  put(s, kRv_ecall);
  put(s, kRv_ret);
}

bool append(mem::Buffer* code, const StubWords* s) { return s->ok && rv_put_words(code, s->words, s->n); }

}  // namespace

int32_t rv_linux_syscall_number(mem::Bytes name) {
#define RV_SYSCALL(text, number) \
  if (mem::eq(name, mem::lit(text))) return number;
#include "rv64/linux_syscalls.def"
#undef RV_SYSCALL
  return -1;
}

RvImportKind rv_linux_classify_import(mem::Bytes library, mem::Bytes name, int32_t* number) {
  *number = -1;
  if (mem::eq(library, mem::lit("linux.dll"))) {
    *number = rv_linux_syscall_number(name);
    return *number >= 0 ? RvImportKind::SystemCall : RvImportKind::NotSupported;
  }
  if (!mem::eq(library, mem::lit("kernel32.dll"))) return RvImportKind::NotSupported;
  if (mem::eq(name, mem::lit("GetStdHandle"))) return RvImportKind::GetStdHandle;
  if (mem::eq(name, mem::lit("WriteFile"))) return RvImportKind::WriteFile;
  if (mem::eq(name, mem::lit("RtlMoveMemory"))) return RvImportKind::RtlMoveMemory;
  return RvImportKind::NotSupported;
}

bool rv_linux_emit_stub(mem::Buffer* code, RvImportKind kind, int32_t number) {
  StubWords s{};
  s.ok = true;
  switch (kind) {
    case RvImportKind::GetStdHandle:
      get_std_handle(&s);
      break;
    case RvImportKind::WriteFile:
      write_file(&s);
      break;
    case RvImportKind::RtlMoveMemory:
      move_memory(&s);
      break;
    case RvImportKind::SystemCall:
    case RvImportKind::NotSupported:
      system_call(&s, number);
      break;
  }
  return append(code, &s);
}

bool rv_emit_trap_stub(mem::Buffer* code) {
  StubWords s{};
  s.ok = true;
  addi(&s, kA7, kZero, kSysGetpid);
  put(&s, kRv_ecall);
  addi(&s, kA1, kZero, kSigFpe);
  addi(&s, kA7, kZero, kSysKill);
  put(&s, kRv_ecall);
  put(&s, 0);
  return append(code, &s);
}

}  // namespace rv64
