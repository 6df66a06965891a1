/*
 * Turns register-level operations into RV64 words appended to the function's code buffer, with
 * relocations and label fix-ups recorded beside them. Single-instruction helpers hand their word
 * and a fits flag to rv_emit_if, and larger sequences are built from these helpers. Failures do
 * not stop emission: fail_code or the out-of-memory flag is set in shared state and later calls
 * carry on, so a caller has to look at both at the end. t0 is scratch for large immediates, large
 * offsets and comparisons, and t1 carries copied bytes, so neither may hold a live value across
 * such calls.
 */
#include "rv64/emit.h"

#include <bit>

#include "front/lexer.h"
#include "rv64/patch.h"
#include "sema/compile_state.h"
#include "sema/scalar.h"

namespace rv64 {

using check::ValueClass;

namespace {

// The longest copy done without a loop: 16 ld/sd pairs.
constexpr uint64_t kCopyUnrolled = 128;
// The most frame words zeroed without a loop.
constexpr uint64_t kZeroUnrolled = 4;

// One word of the width kind; false when the offset does not fit.
bool mem_word(RvWord* w, RvMem kind, RvReg reg, RvReg base, int64_t off) {
  switch (kind) {
    case RvMem::Lbu:
      return rv_lbu(w, reg, base, off);
    case RvMem::Lb:
      return rv_lb(w, reg, base, off);
    case RvMem::Lhu:
      return rv_lhu(w, reg, base, off);
    case RvMem::Lh:
      return rv_lh(w, reg, base, off);
    case RvMem::Lwu:
      return rv_lwu(w, reg, base, off);
    case RvMem::Lw:
      return rv_lw(w, reg, base, off);
    case RvMem::Ld:
      return rv_ld(w, reg, base, off);
    case RvMem::Sb:
      return rv_sb(w, reg, base, off);
    case RvMem::Sh:
      return rv_sh(w, reg, base, off);
    case RvMem::Sw:
      return rv_sw(w, reg, base, off);
    case RvMem::Sd:
      return rv_sd(w, reg, base, off);
    case RvMem::None:
      break;
  }
  *w = 0;
  // An unknown kind gives the same false as an offset that does not fit, so rv_emit_mem has to
  // tell the two apart itself.
  return false;
}

void slli(RvFn* g, RvReg rd, RvReg rs, uint32_t n) {
  RvWord w = 0;
  bool ok = rv_slli(&w, rd, rs, n);
  rv_emit_if(g, ok, w);
}

void srli(RvFn* g, RvReg rd, RvReg rs, uint32_t n) {
  RvWord w = 0;
  bool ok = rv_srli(&w, rd, rs, n);
  rv_emit_if(g, ok, w);
}

void srai(RvFn* g, RvReg rd, RvReg rs, uint32_t n) {
  RvWord w = 0;
  bool ok = rv_srai(&w, rd, rs, n);
  rv_emit_if(g, ok, w);
}

// The immediate is a signed 12-bit field, -2048 to 2047. There is no fallback here: a larger value
// records failure 1.
void addi(RvFn* g, RvReg rd, RvReg rs, int64_t imm) {
  RvWord w = 0;
  bool ok = rv_addi(&w, rd, rs, imm);
  rv_emit_if(g, ok, w);
}

void andi(RvFn* g, RvReg rd, RvReg rs, int64_t imm) {
  RvWord w = 0;
  bool ok = rv_andi(&w, rd, rs, imm);
  rv_emit_if(g, ok, w);
}

// A loop's closing branch back over `words` words (the branch included).
void branch_back(RvFn* g, RvWord word, uint32_t words) { rv_emit_branch_over(g, word, -4 * int64_t{words - 1}); }

// rd = l / r or l % r after the zero test, which calls the trap stub.
void division(RvFn* g, bool remainder, bool is_signed, RvReg rd, RvReg l, RvReg r) {
  // The offset counts from the branch itself: 4 bytes of bne plus the 8-byte call pair make 12, so
  // a nonzero divisor lands on the division. The test is needed because RISC-V division by zero
  // does not trap but yields a result.
  rv_emit_branch_over(g, rv_bne(r, kZero), 12);
  rv_emit_call(g, CodeRelocKind::Trap, 0);
  // These are the 64-bit forms for every width, so operands must already be extended to 64 bits.
  // The signed overflow case, the minimum divided by -1, does not trap on RISC-V either.
  if (is_signed) rv_emit(g, remainder ? rv_rem(rd, l, r) : rv_div(rd, l, r));
  else rv_emit(g, remainder ? rv_remu(rd, l, r) : rv_divu(rd, l, r));
}

// Counts of 8- and 16-bit shifts are masked into `count` first; 32-bit
// shifts use the word forms, which mask to 31 themselves.
void shift(RvFn* g, bool left, uint32_t kind, bool is_signed, RvReg rd, RvReg l, RvReg r, RvReg count) {
  uint32_t width = sema::scalar_bits(kind);
  if (width < 32) {
    // An 8-bit shift keeps 3 bits of the count and a 16-bit one 4, so a count of 9 on an 8-bit
    // value shifts by 1. `count` is written before l is read, so the two must be different
    // registers.
    andi(g, count, r, width - 1);
    r = count;
  }
  if (width < 64) {
    // Word forms sign-extend their 32-bit result, even srlw: the u32 0x80000000 shifted right by 0
    // comes out with its upper half set. The caller has to narrow afterwards.
    rv_emit(g, left ? rv_sllw(rd, l, r) : is_signed ? rv_sraw(rd, l, r) : rv_srlw(rd, l, r));
  } else {
    // The 64-bit forms use the low 6 bits of the count, so 65 shifts by 1.
    rv_emit(g, left ? rv_sll(rd, l, r) : is_signed ? rv_sra(rd, l, r) : rv_srl(rd, l, r));
  }
}

}  // namespace

void rv_fail(RvFn* g, uint32_t code) {
  // Emission goes on after a failure, so later failures must not replace the first, which is the
  // one that names the cause.
  if (g->fail_code == 0) g->fail_code = code;
}

bool rv_emit(RvFn* g, RvWord word) {
  // Running out of memory goes into the compile state, not fail_code; the driver reads that flag
  // to stay silent instead of reporting an internal error.
  if (rv_put_word(&g->c->code, word)) return true;
  g->c->st->out_of_memory = 1;
  return false;
}

void rv_emit_if(RvFn* g, bool ok, RvWord word) {
  if (ok) rv_emit(g, word);
  else rv_fail(g, 1);
}

void rv_emit_mv(RvFn* g, RvReg rd, RvReg rs) { rv_emit(g, rv_mv(rd, rs)); }

void rv_emit_li(RvFn* g, RvReg rd, uint64_t value) {
  RvWord words[kLiMaxWords];
  // The number of words depends on the value, so a fixed-distance branch must not span this
  // sequence. The loops below load their counter before the loop body for that reason.
  uint32_t n = rv_li_words(rd, value, words);
  if (!rv_put_words(&g->c->code, words, n)) g->c->st->out_of_memory = 1;
}

void rv_emit_li_t6(RvFn* g, uint64_t value) { rv_emit_li(g, kT6, value); }

void rv_emit_mem(RvFn* g, RvMem kind, RvReg reg, RvReg base, int64_t off) {
  RvWord w = 0;
  if (mem_word(&w, kind, reg, base, off)) {
    rv_emit(g, w);
    return;
  }
  // Checked before the long form, which would otherwise emit an address computation for an access
  // that has no width.
  if (kind == RvMem::None) {
    rv_fail(g, 1);
    return;
  }
  // For an offset of 4096 this gives li t0, 4096; add t0, base, t0; then the access at 0(t0). The
  // base must not be t0, since li overwrites it before the add reads it. A load into t0 is fine.
  rv_emit_li(g, kT0, static_cast<uint64_t>(off));
  rv_emit(g, rv_add(kT0, base, kT0));
  bool ok = mem_word(&w, kind, reg, kT0, 0);
  rv_emit_if(g, ok, w);
}

void rv_emit_ld_sp(RvFn* g, RvReg rd, int64_t off) { rv_emit_mem(g, RvMem::Ld, rd, kSp, off); }
void rv_emit_sd_sp(RvFn* g, RvReg rs, int64_t off) { rv_emit_mem(g, RvMem::Sd, rs, kSp, off); }
void rv_emit_ld(RvFn* g, RvReg rd, RvReg base, int64_t off) { rv_emit_mem(g, RvMem::Ld, rd, base, off); }

void rv_emit_add_imm(RvFn* g, RvReg rd, RvReg rs, int64_t imm) {
  if (rv_fits_i12(imm)) {
    addi(g, rd, rs, imm);
    return;
  }
  // As the constant is loaded first, rs must not be t0 on this path; rd may be.
  rv_emit_li(g, kT0, static_cast<uint64_t>(imm));
  rv_emit(g, rv_add(rd, rs, kT0));
}

void rv_emit_sub_imm(RvFn* g, RvReg rd, int64_t imm) {
  // INT64_MIN is excluded first because negating it overflows. The range is that of the negated
  // value: 2048 still takes one addi with -2048, while -2048 needs the long form.
  if (imm != INT64_MIN && rv_fits_i12(-imm)) {
    addi(g, rd, rd, -imm);
    return;
  }
  rv_emit_li(g, kT0, static_cast<uint64_t>(imm));
  rv_emit(g, rv_sub(rd, rd, kT0));
}

void rv_emit_addi(RvFn* g, RvReg rd, int64_t imm) { addi(g, rd, rd, imm); }

void rv_emit_alu(RvFn* g, uint32_t kind, RvReg rd, RvReg left, RvReg right) {
  RvWord w = kind == 0   ? rv_add(rd, left, right)
             : kind == 1 ? rv_sub(rd, left, right)
             : kind == 2 ? rv_and(rd, left, right)
             : kind == 3 ? rv_or(rd, left, right)
                         : rv_xor(rd, left, right);
  rv_emit(g, w);
}

void rv_emit_neg(RvFn* g, RvReg rd, RvReg rs) { rv_emit(g, rv_neg(rd, rs)); }

RvMem rv_load_kind(uint32_t value_class) {
  // Unsigned classes load zero-extended and signed ones sign-extended, which is the form
  // rv_emit_narrow also produces. A pair maps to the width of one word, so callers move its second
  // word at offset 8 themselves.
  switch (static_cast<ValueClass>(value_class)) {
    case check::kClassU8:
      return RvMem::Lbu;
    case check::kClassI8:
      return RvMem::Lb;
    case check::kClassU16:
      return RvMem::Lhu;
    case check::kClassI16:
      return RvMem::Lh;
    case check::kClassU32:
      return RvMem::Lwu;
    case check::kClassI32:
      return RvMem::Lw;
    case check::kClassWord:
    case check::kClassPair:
      return RvMem::Ld;
    case check::kClassMemory:
    case check::kClassI8To32:
    case check::kClassI16To32:
      break;
  }
  // Passed on to rv_emit_mem, None becomes failure 1.
  return RvMem::None;
}

RvMem rv_store_kind(uint32_t value_class) {
  // Signedness does not matter here: a store writes only the low bytes of the register.
  switch (static_cast<ValueClass>(value_class)) {
    case check::kClassU8:
    case check::kClassI8:
      return RvMem::Sb;
    case check::kClassU16:
    case check::kClassI16:
      return RvMem::Sh;
    case check::kClassU32:
    case check::kClassI32:
      return RvMem::Sw;
    case check::kClassWord:
    case check::kClassPair:
      return RvMem::Sd;
    case check::kClassMemory:
    case check::kClassI8To32:
    case check::kClassI16To32:
      break;
  }
  return RvMem::None;
}

RvMem rv_load_kind_for_size(uint64_t size) {
  // Any size other than 1, 2 or 4 becomes an 8-byte access, so a size such as 3 must be split
  // first, as rv_emit_copy_small does.
  return size == 1 ? RvMem::Lbu : size == 2 ? RvMem::Lhu : size == 4 ? RvMem::Lwu : RvMem::Ld;
}

RvMem rv_store_kind_for_size(uint64_t size) {
  return size == 1 ? RvMem::Sb : size == 2 ? RvMem::Sh : size == 4 ? RvMem::Sw : RvMem::Sd;
}

void rv_emit_load_class(RvFn* g, uint32_t value_class, RvReg rd, RvReg base, int64_t off) {
  rv_emit_mem(g, rv_load_kind(value_class), rd, base, off);
}

void rv_emit_store_class(RvFn* g, uint32_t value_class, RvReg rs, RvReg base, int64_t off) {
  rv_emit_mem(g, rv_store_kind(value_class), rs, base, off);
}

void rv_emit_extend(RvFn* g, RvReg r, uint32_t n, bool is_signed) {
  // n is 64 minus the width to keep. With n = 56, 0x1FF becomes 0xFF unsigned or -1 signed.
  slli(g, r, r, n);
  if (is_signed) srai(g, r, r, n);
  else srli(g, r, r, n);
}

void rv_emit_narrow(RvFn* g, uint32_t value_class) {
  switch (static_cast<ValueClass>(value_class)) {
    case check::kClassU8:
      rv_emit_extend(g, kA0, 56, false);
      return;
    case check::kClassI8:
      rv_emit_extend(g, kA0, 56, true);
      return;
    case check::kClassU16:
      rv_emit_extend(g, kA0, 48, false);
      return;
    case check::kClassI16:
      rv_emit_extend(g, kA0, 48, true);
      return;
    case check::kClassU32:
      rv_emit_extend(g, kA0, 32, false);
      return;
    case check::kClassI32:
      // One instruction does the work of the shift pair here.
      rv_emit(g, rv_sext_w(kA0, kA0));
      return;
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
    case check::kClassI8To32:
    case check::kClassI16To32:
      return;
  }
}

// The checker emits bin with the ten operators of TokenKind below only;
// any other code is an IR fault the function fails on.
void rv_emit_binop_regs(RvFn* g, uint32_t op, uint32_t kind, RvReg rd, RvReg l, RvReg r, RvReg count) {
  using front::TokenKind;
  // Relies on the order of ScalarKind: every kind numbered up to kScalarIsz is treated as signed.
  bool is_signed = kind <= sema::kScalarIsz;
  auto t = static_cast<TokenKind>(op);
  // Add, subtract and multiply work on all 64 bits, and the low bits are right for any width.
  // Wrapping comes from narrowing later: u8 200 + 100 gives 300, then 44.
  if (t == TokenKind::Plus) rv_emit(g, rv_add(rd, l, r));
  else if (t == TokenKind::Minus) rv_emit(g, rv_sub(rd, l, r));
  else if (t == TokenKind::Star) rv_emit(g, rv_mul(rd, l, r));
  else if (t == TokenKind::Slash || t == TokenKind::Percent) division(g, t == TokenKind::Percent, is_signed, rd, l, r);
  else if (t == TokenKind::Amp) rv_emit(g, rv_and(rd, l, r));
  else if (t == TokenKind::Pipe) rv_emit(g, rv_or(rd, l, r));
  else if (t == TokenKind::Caret) rv_emit(g, rv_xor(rd, l, r));
  else if (t == TokenKind::Shl || t == TokenKind::Shr) shift(g, t == TokenKind::Shl, kind, is_signed, rd, l, r, count);
  else rv_fail(g, 1);
}

void rv_emit_binop(RvFn* g, uint32_t op, uint32_t kind, uint32_t value_class) {
  // a2 doubles as the count register, so an 8- or 16-bit shift leaves the masked count in a2
  // instead of the original operand.
  rv_emit_binop_regs(g, op, kind, kA0, kA0, kA2, kA2);
  rv_emit_narrow(g, value_class);
}

void rv_emit_compare(RvFn* g, RvBranch kind, bool swap) {
  rv_emit_compare_regs(g, kind, kA0, swap ? kA2 : kA0, swap ? kA0 : kA2);
}

void rv_emit_compare_regs(RvFn* g, RvBranch kind, RvReg rd, RvReg l, RvReg r) {
  switch (kind) {
    case RvBranch::Eq:
      // The xor is zero exactly when both operands are equal. Going through t0 keeps l and r
      // intact unless rd is one of them.
      rv_emit(g, rv_xor(kT0, l, r));
      rv_emit(g, rv_seqz(rd, kT0));
      return;
    case RvBranch::Ne:
      rv_emit(g, rv_xor(kT0, l, r));
      rv_emit(g, rv_snez(rd, kT0));
      return;
    case RvBranch::Lt:
    case RvBranch::Ge:
      rv_emit(g, rv_slt(rd, l, r));
      break;
    case RvBranch::Ltu:
    case RvBranch::Geu:
      rv_emit(g, rv_sltu(rd, l, r));
      break;
    case RvBranch::None:
      rv_fail(g, 1);
      return;
  }
  // Greater-or-equal is less-than inverted: for 5 and 5, slt gives 0 and the xori turns it into 1.
  if (kind == RvBranch::Ge || kind == RvBranch::Geu) {
    RvWord w = 0;
    bool ok = rv_xori(&w, rd, rd, 1);
    rv_emit_if(g, ok, w);
  }
}

void rv_emit_scaled_add(RvFn* g, uint64_t size) {
  // Sizes 2, 4 and 8 become shifts by 1, 2 and 3, and size 1 needs only the add. Other sizes
  // multiply through t0, so 24 costs a constant, a mul and an add.
  if (size == 1 || size == 2 || size == 4 || size == 8) {
    auto s = static_cast<uint32_t>(std::countr_zero(size));
    if (s > 0) slli(g, kA0, kA0, s);
    rv_emit(g, rv_add(kA0, kA2, kA0));
    return;
  }
  rv_emit_li(g, kT0, size);
  rv_emit(g, rv_mul(kA0, kA0, kT0));
  rv_emit(g, rv_add(kA0, kA0, kA2));
}

void rv_emit_index_add(RvFn* g, bool neg, uint64_t size) {
  // Negating the index before scaling yields a2 - a0 x size with the same add sequence.
  if (neg) rv_emit_neg(g, kA0, kA0);
  rv_emit_scaled_add(g, size);
}

// A power of two shifts arithmetically (exact on whole elements); any other
// size divides.
void rv_emit_sdiv_imm(RvFn* g, uint64_t size) {
  // Size 1 needs no division, and size 0 must not reach the div below with a zero divisor; both
  // leave a0 unchanged.
  if (size <= 1) return;
  if (std::has_single_bit(size)) {
    srai(g, kA0, kA0, static_cast<uint32_t>(std::countr_zero(size)));
    return;
  }
  rv_emit_li(g, kT0, size);
  rv_emit(g, rv_div(kA0, kA0, kT0));
}

void rv_emit_copy_small(RvFn* g, RvReg src, RvReg dst, uint64_t from, uint64_t to) {
  uint64_t at = from;
  for (uint64_t piece : {uint64_t{8}, uint64_t{4}, uint64_t{2}, uint64_t{1}}) {
    // Takes the largest piece that still fits: 15 bytes go as 8 at 0, 4 at 8, 2 at 12 and 1 at 14.
    // `from` must not exceed `to`, as the unsigned difference would wrap. Neither base may be t1,
    // which each load overwrites.
    while (to - at >= piece) {
      rv_emit_mem(g, rv_load_kind_for_size(piece), kT1, src, static_cast<int64_t>(at));
      rv_emit_mem(g, rv_store_kind_for_size(piece), kT1, dst, static_cast<int64_t>(at));
      at += piece;
    }
  }
}

// Long copies: a word loop with t2/t3 walking the source and destination
// and t4 counting, then the tail of fewer than 8 bytes.
void rv_emit_copy(RvFn* g, uint64_t n) { rv_emit_copy_with(g, kA0, kA2, n, RvLoopRegs{kT2, kT3, kT4, kT5}); }

void rv_emit_copy_with(RvFn* g, RvReg src, RvReg dst, uint64_t n, RvLoopRegs loop) {
  if (n <= kCopyUnrolled) {
    rv_emit_copy_small(g, src, dst, 0, n);
    return;
  }
  // The loop walks copies, so src and dst survive if they are not among the loop registers. dst
  // must not be loop.src, which is written first.
  rv_emit_mv(g, loop.src, src);
  rv_emit_mv(g, loop.dst, dst);
  // n is above 128 here, so the count is at least 16 and a loop tested at its end is correct.
  rv_emit_li(g, loop.count, n / 8);
  rv_emit_ld(g, loop.word, loop.src, 0);
  rv_emit_mem(g, RvMem::Sd, loop.word, loop.dst, 0);
  addi(g, loop.src, loop.src, 8);
  addi(g, loop.dst, loop.dst, 8);
  addi(g, loop.count, loop.count, -1);
  // The body is six words, ld, sd, three addi and this bne, so the branch goes back 20 bytes to
  // the ld. Adding an instruction to the body means changing the 6.
  branch_back(g, rv_bne(loop.count, kZero), 6);
  // The tail's offsets count from where the pointers stopped.
  uint64_t tail = n % 8;
  // For n = 133 the loop moves 16 words and the tail of 5 goes as 4 bytes at 0 and 1 at 4.
  rv_emit_copy_small(g, loop.src, loop.dst, 0, tail);
}

void rv_emit_zero_words(RvFn* g, int64_t home, uint64_t n) { rv_emit_zero_words_with(g, home, n, kT3, kT4); }

void rv_emit_zero_words_with(RvFn* g, int64_t home, uint64_t n, RvReg ptr, RvReg count) {
  if (n <= kZeroUnrolled) {
    for (uint64_t i = 0; i < n; i++) rv_emit_sd_sp(g, kZero, home + 8 * static_cast<int64_t>(i));
    return;
  }
  // With n above 4 the loop body runs at least once, so no test for zero is needed ahead of it.
  rv_emit_add_imm(g, ptr, kSp, home);
  rv_emit_li(g, count, n);
  rv_emit_mem(g, RvMem::Sd, kZero, ptr, 0);
  addi(g, ptr, ptr, 8);
  addi(g, count, count, -1);
  // Four words, sd, two addi and this bne, so the branch goes back 12 bytes.
  branch_back(g, rv_bne(count, kZero), 4);
}

void rv_emit_call(RvFn* g, CodeRelocKind kind, uint32_t target) {
  RvWord pair[2];
  rv_call_pair(pair);
  if (!rv_put_words(&g->c->code, pair, 2)) {
    g->c->st->out_of_memory = 1;
    return;
  }
  // The pair just appended is 8 bytes long, so going back 8 names its auipc. After a failed append
  // that position would lie in earlier code, hence the return above.
  rv_add_reloc(g, kind, target, 8);
}

void rv_add_reloc(RvFn* g, CodeRelocKind kind, uint32_t target, uint32_t back) {
  CodeReloc r{static_cast<uint32_t>(kind), static_cast<uint32_t>(g->c->code.length - back), target};
  if (!mem::push<CodeReloc>(&g->c->relocs, r)) g->c->st->out_of_memory = 1;
}

void rv_add_fixup(RvFn* g, check::IrLabel label) {
  // The jal must be the last word in the buffer. Fix-ups are a flat list of offset and label
  // entries, two per jump, so both must be pushed in this order.
  auto at = static_cast<uint32_t>(g->c->code.length - 4);
  if (!mem::push<uint32_t>(&g->f->fixups, at) || !mem::push<uint32_t>(&g->f->fixups, label)) {
    g->c->st->out_of_memory = 1;
  }
}

void rv_emit_jump(RvFn* g, check::IrLabel label) {
  // Without the word there must be no fix-up, as it would name whatever instruction came before.
  if (rv_emit(g, rv_j())) rv_add_fixup(g, label);
}

void rv_emit_branch_over(RvFn* g, RvWord word, int64_t off) {
  bool ok = rv_set_b_offset(&word, off);
  rv_emit_if(g, ok, word);
}

RvWord rv_branch_word(RvBranch kind, RvReg r1, RvReg r2) {
  switch (kind) {
    case RvBranch::Eq:
      return rv_beq(r1, r2);
    case RvBranch::Ne:
      return rv_bne(r1, r2);
    case RvBranch::Lt:
      return rv_blt(r1, r2);
    case RvBranch::Ge:
      return rv_bge(r1, r2);
    case RvBranch::Ltu:
      return rv_bltu(r1, r2);
    case RvBranch::Geu:
    // None also ends up as bgeu, so callers have to reject it first, as rv_emit_cond_jump does.
    case RvBranch::None:
      break;
  }
  return rv_bgeu(r1, r2);
}

RvBranch rv_cond_branch_kind(uint32_t cond) {
  // Greater-than shares a kind with less-than, and less-or-equal with greater-or-equal, because a
  // > b is b < a. The result is only right together with rv_cond_swaps for the same condition.
  switch (static_cast<check::Cond>(cond)) {
    case check::Cond::Ult:
    case check::Cond::Ugt:
      return RvBranch::Ltu;
    case check::Cond::Uge:
    case check::Cond::Ule:
      return RvBranch::Geu;
    case check::Cond::Eq:
      return RvBranch::Eq;
    case check::Cond::Ne:
      return RvBranch::Ne;
    case check::Cond::Lt:
    case check::Cond::Gt:
      return RvBranch::Lt;
    case check::Cond::Ge:
    case check::Cond::Le:
      return RvBranch::Ge;
  }
  return RvBranch::None;
}

bool rv_cond_swaps(uint32_t cond) {
  auto c = static_cast<check::Cond>(cond);
  return c == check::Cond::Ule || c == check::Cond::Ugt || c == check::Cond::Le || c == check::Cond::Gt;
}

void rv_emit_cond_jump(RvFn* g, RvBranch kind, bool swap, RvReg r1, RvReg r2, check::IrLabel label) {
  if (kind == RvBranch::None) {
    rv_fail(g, 1);
    return;
  }
  // Flipping bit 0 turns Lt (2) into Ge (3) and back. None (255) would become 254, which is no
  // kind, so it is rejected above.
  auto opposite = static_cast<RvBranch>(static_cast<uint8_t>(kind) ^ 1);
  // The inverted branch skips itself and the jal, 8 bytes. A conditional branch reaches about 4
  // KiB and a jal about 1 MiB, so the label may lie much farther away than a direct branch allows.
  rv_emit_branch_over(g, swap ? rv_branch_word(opposite, r2, r1) : rv_branch_word(opposite, r1, r2), 8);
  rv_emit_jump(g, label);
}

void rv_emit_bool_t0(RvFn* g) { andi(g, kT0, kA0, 255); }

void rv_load_through_a0(RvFn* g, uint32_t value_class) {
  // A memory-class value is represented by its address, so a0 stays as it is.
  if (value_class == check::kClassMemory) return;
  if (value_class == check::kClassPair) {
    // The second word comes first, because loading the first one overwrites the address in a0.
    rv_emit_ld(g, kA1, kA0, 8);
    rv_emit_ld(g, kA0, kA0, 0);
    return;
  }
  rv_emit_load_class(g, value_class, kA0, kA0, 0);
}

void rv_store_through_a2(RvFn* g, uint32_t value_class) {
  if (value_class == check::kClassMemory) return;
  if (value_class == check::kClassPair) {
    rv_emit_mem(g, RvMem::Sd, kA0, kA2, 0);
    rv_emit_mem(g, RvMem::Sd, kA1, kA2, 8);
    return;
  }
  rv_emit_store_class(g, value_class, kA0, kA2, 0);
}

void rv_load_var_direct(RvFn* g, uint32_t value_class, int64_t home) {
  // Reading by width at the home's start works because RISC-V data is little-endian: the low bytes
  // of the stored word come first. The memory class is not filtered out here and records failure
  // 1.
  rv_emit_load_class(g, value_class, kA0, kSp, home);
  if (value_class == check::kClassPair) rv_emit_ld_sp(g, kA1, home + 8);
}

// A frame home always holds a whole word.
void rv_store_var_direct(RvFn* g, uint32_t value_class, int64_t home) {
  rv_emit_sd_sp(g, kA0, home);
  if (value_class == check::kClassPair) rv_emit_sd_sp(g, kA1, home + 8);
}

}  // namespace rv64
