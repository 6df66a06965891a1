// The x86-64 emitters against the LLVM assembler's bytes (golden_emit.inc,
// written by scripts/gen_x64_golden.py), plus the relocations, fix-ups,
// stack probe, out-of-memory behaviour and machine tables.
#include "x64/emit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native/intervals.h"

namespace x64_emit_test {
namespace {

using check::FnCtx;
using check::ValueClass;
using config::X86Level;
using namespace x64;

struct GoldenRow {
  const char* name;
  const char* text;
  uint32_t len;
  const char* bytes;
  uint64_t literal_len;  // what the string literal holds, to cross-check len
};

// The rows as written, bytes in string literals (fast to compile).
constexpr GoldenRow kGoldenRows[] = {
#define GOLDEN(name, text, len, bytes) {name, text, len, bytes, sizeof(bytes) - 1},
#include "x64/golden_emit.inc"
#undef GOLDEN
};

struct Golden {
  const char* name;
  const char* text;
  std::vector<uint8_t> bytes;
};

const std::vector<Golden>& golden_rows() {
  static const std::vector<Golden> rows = [] {
    std::vector<Golden> v;
    for (const GoldenRow& r : kGoldenRows) {
      EXPECT_EQ(r.len, r.literal_len) << r.name;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(r.bytes);
      v.push_back(Golden{r.name, r.text, std::vector<uint8_t>(p, p + r.len)});
    }
    return v;
  }();
  return rows;
}

// A function context with only what the emitters touch: the code and
// relocation buffers, and a compile state with the options and the
// exported flag of function 0.
struct Emitter {
  std::unique_ptr<sema::CompileState> st = std::make_unique<sema::CompileState>();
  std::unique_ptr<FnCtx> c = std::make_unique<FnCtx>();
  uint8_t exported[1] = {0};

  explicit Emitter(X86Level level = X86Level::V1, uint32_t break_alloc = 0, bool exp = false) {
    st->options.x86_level = level;
    st->options.break_alloc = break_alloc;
    exported[0] = exp ? 1 : 0;
    st->decls.fns.exported.at = exported;
    st->decls.fns.exported.capacity = 1;
    c->st = st.get();
    c->fn = 0;
    EXPECT_TRUE(mem::buffer_init(&c->code, 1, check::kCtxFirstCode));
    EXPECT_TRUE(mem::buffer_init<CodeReloc>(&c->relocs, check::kCtxFirstRelocs));
  }
  ~Emitter() {
    mem::buffer_release(&c->code);
    mem::buffer_release(&c->relocs);
  }
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(c->code.region.base, c->code.region.base + c->code.length);
  }
  std::vector<CodeReloc> relocs() const {
    auto r = mem::items<CodeReloc>(c->relocs);
    return std::vector<CodeReloc>(r.begin(), r.end());
  }
};

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02x ", x);
    s += buf;
  }
  return s;
}

// How one golden row is emitted: the level, --break-alloc value and exported
// flag of its context, and the emitter calls.
struct Case {
  X86Level level = X86Level::V1;
  uint32_t break_alloc = 0;
  bool exported = false;
  std::function<void(FnCtx*)> emit;
};

std::string num(int64_t v) { return std::to_string(v); }

std::string hexnum(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
  return v == 0 ? "0x0" : buf;
}

std::map<std::string, Case> cases() {
  std::map<std::string, Case> m;
  auto add = [&m](std::string name, std::function<void(FnCtx*)> f) { m[name].emit = std::move(f); };

  // Every register through each [rbp+d32] form; the three mov/lea forms go
  // through their named emitters. Two registers (one needing REX.R) also at
  // the edges of the 8-bit displacement: -128 and 127 take it, 128 and -129
  // do not.
  const std::vector<int32_t> edges = {-128, 127, 128, -129};
  for (uint8_t opc : {0x8B, 0x89, 0x8D, 0x03, 0x3B}) {
    for (Reg r = 0; r < 16; r++) {
      std::vector<int32_t> disps = {-8, 0x12345678};
      if (r == 0 || r == 9) disps.insert(disps.end(), edges.begin(), edges.end());
      for (int32_t d : disps) {
        char name[48];
        std::snprintf(name, sizeof name, "rbp %02x %u %d", opc, r, d);
        add(name, [opc, r, d](FnCtx* c) {
          if (opc == 0x8B) x64_load_rbp(c, r, d);
          else if (opc == 0x89) x64_store_rbp(c, r, d);
          else if (opc == 0x8D) x64_lea_rbp(c, r, d);
          else x64_rbp_op(c, opc, r, d);
        });
      }
    }
  }
  for (int32_t d : {0, INT32_MAX, INT32_MIN})
    add("rbp 8b 12 " + num(d), [d](FnCtx* c) { x64_load_rbp(c, kR12, d); });

  for (uint64_t v : {0ull, 1ull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull, ~0ull, 1ull << 63})
    add("mov_rax_imm " + hexnum(v), [v](FnCtx* c) { x64_mov_rax_imm(c, v); });

  for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 8u, 200u, 100000u})
    add("index " + num(size), [size](FnCtx* c) { x64_index_rax(c, size); });
  add("elem neg 8", [](FnCtx* c) { x64_elem_address(c, true, 8); });
  add("elem pos 4", [](FnCtx* c) { x64_elem_address(c, false, 4); });
  add("elem neg 200", [](FnCtx* c) { x64_elem_address(c, true, 200); });

  for (uint32_t size : {0u, 1u, 2u, 16u, 4096u, 0x80000000u, 3u, 24u, 0xFFFFFFFFu})
    add("div " + num(size), [size](FnCtx* c) { x64_div_by_size(c, size); });

  for (int64_t v : {int64_t{1000}, int64_t{INT32_MAX}, int64_t{INT32_MIN}, int64_t{0x80000000},
                    int64_t{-0x80000001LL}, int64_t{0x123456789}, INT64_MIN, int64_t{-1}, int64_t{0},
                    int64_t{5}}) {
    add("cmp " + num(v), [v](FnCtx* c) { x64_cmp_rax_imm(c, v); });
    add("sub " + num(v), [v](FnCtx* c) { x64_sub_rax_imm(c, v); });
  }

  add("rodata 64 13", [](FnCtx* c) { x64_rodata_slice(c, 64, 13); });
  add("faddr", [](FnCtx* c) { x64_fn_address_rax(c, 7); });
  add("call_fn", [](FnCtx* c) { x64_call_fn(c, 7); });
  add("call_import", [](FnCtx* c) { x64_call_import(c, 7); });

  for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 31u, 127u, 128u, 129u, 4096u})
    add("copy " + num(n), [n](FnCtx* c) { x64_copy_bytes(c, n); });
  for (Reg r : {kRax, kR9}) {
    for (int32_t d : {32, 120, 127, 128, 0x12345678}) {
      add("rsp 89 " + num(r) + " " + num(d), [r, d](FnCtx* c) { x64_store_rsp(c, r, d); });
    }
  }
  for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u})
    add("zero -64 " + num(n), [n](FnCtx* c) { x64_zero_words(c, -64, n); });
  add("zero -4096 1000", [](FnCtx* c) { x64_zero_words(c, -4096, 1000); });
  for (int32_t d : {120, -136}) add("zero " + num(d) + " 2", [d](FnCtx* c) { x64_zero_words(c, d, 2); });
  for (int32_t d : {-128, -129}) add("zero " + num(d) + " 5", [d](FnCtx* c) { x64_zero_words(c, d, 5); });

  for (Reg x : {0u, 1u, 7u, 9u, 15u}) {
    for (X86Level level : {X86Level::V1, X86Level::V3}) {
      std::string lv = level == X86Level::V1 ? "v1 " : "v3 ";
      add("movq_load " + lv + num(x), [x](FnCtx* c) { x64_movq_xmm_from_rbp(c, x, -40); });
      add("movq_store " + lv + num(x), [x](FnCtx* c) { x64_movq_rbp_from_xmm(c, x, 4096); });
      m["movq_load " + lv + num(x)].level = level;
      m["movq_store " + lv + num(x)].level = level;
      for (int32_t d : edges) {
        std::string at = num(x) + " " + num(d);
        add("movq_load " + lv + at, [x, d](FnCtx* c) { x64_movq_xmm_from_rbp(c, x, d); });
        add("movq_store " + lv + at, [x, d](FnCtx* c) { x64_movq_rbp_from_xmm(c, x, d); });
        m["movq_load " + lv + at].level = level;
        m["movq_store " + lv + at].level = level;
      }
    }
  }

  add("trap 0", [](FnCtx* c) { x64_trap_bytes(c, TrapKind::Ud2); });
  add("trap 1", [](FnCtx* c) { x64_trap_bytes(c, TrapKind::BreakUd2); });
  add("vzeroupper", [](FnCtx* c) { x64_emit_vzeroupper(c); });

  for (uint8_t k = 0; k <= 8; k++) {
    ValueClass cls = static_cast<ValueClass>(k);
    // 120 and -136: a pair whose two words lie on either side of the edge.
    for (int32_t d : {-24, 0x100, -128, 127, 128, -129, 120, -136}) {
      add("load_class_rbp " + num(k) + " " + num(d), [cls, d](FnCtx* c) { x64_load_class_rbp(c, cls, d); });
      add("store_rbp_class " + num(k) + " " + num(d), [cls, d](FnCtx* c) { x64_store_rbp_class(c, cls, d); });
    }
    add("load_class_rax " + num(k), [cls](FnCtx* c) { x64_load_class_rax(c, cls); });
    add("store_class_rcx " + num(k), [cls](FnCtx* c) { x64_store_class_rcx(c, cls); });
    add("extend " + num(k), [cls](FnCtx* c) { x64_extend_rax_class(c, cls); });
  }

  // A whole function: prologue, body, epilogue, then the frame size.
  for (uint32_t size : {0u, 8u, 128u, 4080u, 4095u, 4096u, 0x123456u}) {
    add("frame " + num(size), [size](FnCtx* c) {
      x64_prologue(c);
      x64_mov_rax_imm(c, 1);
      x64_epilogue(c);
      x64_set_frame_size(c, size);
    });
  }

  add("epilogue v1", [](FnCtx* c) { x64_epilogue(c); });
  m["epilogue v1"].exported = true;
  for (const char* v : {"exported", "local", "break47", "break46"}) {
    std::string name = std::string("epilogue v3 ") + v;
    add(name, [](FnCtx* c) { x64_epilogue(c); });
    m[name].level = X86Level::V3;
    m[name].exported = std::strcmp(v, "local") != 0;
  }
  m["epilogue v3 break47"].break_alloc = 47;
  m["epilogue v3 break46"].break_alloc = 46;

  auto two_calls = [](FnCtx* c) {
    for (sema::FnIndex fn : {3u, 4u}) {
      x64_vzeroupper_before_call(c);
      x64_call_import(c, fn);
    }
  };
  add("import calls v1", two_calls);
  for (uint32_t brk : {0u, 45u, 48u}) {
    std::string name = brk == 0 ? "import calls v3" : "import calls v3 break" + num(brk);
    add(name, two_calls);
    m[name].level = X86Level::V3;
    m[name].break_alloc = brk;
  }
  return m;
}

TEST(X64Golden, EveryEmitterRowMatchesTheAssembler) {
  std::map<std::string, Case> all = cases();
  size_t matched = 0;
  for (const Golden& g : golden_rows()) {
    auto it = all.find(g.name);
    if (it == all.end()) {
      ADD_FAILURE() << "no emitter case for golden row \"" << g.name << "\"";
      continue;
    }
    const Case& k = it->second;
    Emitter e(k.level, k.break_alloc, k.exported);
    k.emit(e.c.get());
    EXPECT_EQ(e.st->out_of_memory, 0) << g.name;
    EXPECT_EQ(hex(e.bytes()), hex(g.bytes)) << g.name << ": " << g.text;
    matched++;
  }
  // Every case has its row: a case the table lost would go unchecked.
  EXPECT_EQ(matched, all.size());
  for (const auto& [name, k] : all) {
    bool found = false;
    for (const Golden& g : golden_rows()) found = found || name == g.name;
    EXPECT_TRUE(found) << "case \"" << name << "\" has no golden row";
  }
}

// An instruction is appended as one 8-byte store, so every form must find
// room for 8 bytes, not only its own length, before it writes: with less
// room left it grows the buffer first. Each golden case runs with 0 to 9
// bytes left before the capacity, in a buffer whose page goes on past its
// capacity; guard bytes there show a store that passed the capacity without
// growing (in AddressSanitizer builds those bytes are poisoned instead, and
// any store into them is reported). The code before stays, and the form
// appends its golden bytes.
TEST(X64Golden, EveryFormAtEveryRoomLeftStaysWithinTheCapacity) {
  constexpr uint64_t kCapacity = 96;
  constexpr uint8_t kGuard = 0xA5;
  std::map<std::string, Case> all = cases();
  for (const Golden& g : golden_rows()) {
    const Case& k = all.at(g.name);
    // A whole function sets its frame size in a prologue at offset 0 only.
    if (std::string(g.name).rfind("frame ", 0) == 0) continue;
    for (uint64_t left = 0; left <= 9; left++) {
      Emitter e(k.level, k.break_alloc, k.exported);
      FnCtx* c = e.c.get();
      mem::buffer_release(&c->code);
      ASSERT_TRUE(mem::buffer_init(&c->code, 1, kCapacity));
      ASSERT_EQ(c->code.capacity, kCapacity);
      uint8_t* first = c->code.region.base;
      std::memset(first, 0x90, kCapacity);
      if (!mem::kPoisonsFreeRoom) std::memset(first + kCapacity, kGuard, 64);
      c->code.length = kCapacity - left;
      k.emit(c);
      EXPECT_EQ(e.st->out_of_memory, 0) << g.name;
      // (A form that grew twice may get the first region's address back,
      // so the capacity, not the address, tells whether it grew.)
      if (!mem::kPoisonsFreeRoom && c->code.capacity == kCapacity) {
        for (uint64_t i = kCapacity; i < kCapacity + 64; i++) {
          ASSERT_EQ(first[i], kGuard) << g.name << " with " << left << " bytes left wrote past the capacity";
        }
      }
      std::vector<uint8_t> all_bytes = e.bytes();
      ASSERT_EQ(all_bytes.size(), kCapacity - left + g.bytes.size()) << g.name << " with " << left << " left";
      std::vector<uint8_t> head(all_bytes.begin(), all_bytes.begin() + static_cast<ptrdiff_t>(kCapacity - left));
      EXPECT_EQ(head, std::vector<uint8_t>(kCapacity - left, 0x90)) << g.name << " with " << left << " left";
      std::vector<uint8_t> tail(all_bytes.begin() + static_cast<ptrdiff_t>(kCapacity - left), all_bytes.end());
      EXPECT_EQ(hex(tail), hex(g.bytes)) << g.name << " with " << left << " left";
    }
  }
}

// ---------------------------------------------------------------------------
// Relocations.

bool same(const CodeReloc& a, CodeRelocKind kind, CodeOffset offset, uint32_t target) {
  return a.kind == static_cast<uint32_t>(kind) && a.offset == offset && a.target == target;
}

TEST(X64Reloc, EachFormRecordsItsFieldAndTarget) {
  Emitter e;
  FnCtx* c = e.c.get();
  x64_emit_bytes(c, {0x90, 0x90, 0x90});
  x64_emit_bytes(c, mem::Bytes{nullptr, 0});
  x64_rodata_slice(c, 64, 13);  // field at 3 + 3
  x64_fn_address_rax(c, 9);     // 3 + 7 + 5 = 15, field at 18
  x64_call_fn(c, 11);           // 22, field at 23
  x64_call_import(c, 12);       // 27, field at 29
  std::vector<CodeReloc> r = e.relocs();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(same(r[0], CodeRelocKind::Rodata, 6, 64));
  EXPECT_TRUE(same(r[1], CodeRelocKind::Faddr, 18, 9));
  EXPECT_TRUE(same(r[2], CodeRelocKind::Call, 23, 11));
  EXPECT_TRUE(same(r[3], CodeRelocKind::Import, 29, 12));
  EXPECT_EQ(c->code.length, 33u);
  // Each field is left zero for the writer.
  for (const CodeReloc& x : r) {
    uint32_t v;
    std::memcpy(&v, c->code.region.base + x.offset, 4);
    EXPECT_EQ(v, 0u);
  }
}

// The writer resolves each field against the end of its instruction: right
// after the field, except the coverage store, whose immediate follows it.
TEST(X64Reloc, CoverageFieldEndsFiveBytesOn) {
  for (uint32_t k = 0; k <= 5; k++) {
    CodeRelocKind kind = static_cast<CodeRelocKind>(k);
    EXPECT_EQ(code_reloc_tail(kind), kind == CodeRelocKind::Cov ? 1u : 0u) << k;
  }
  Emitter e;
  FnCtx* c = e.c.get();
  CodeOffset field = x64_emit_rel32_site(c, {0xC6, 0x05});
  x64_add_reloc(c, CodeRelocKind::Cov, 5);
  x64_emit_byte(c, 0x01);
  std::vector<CodeReloc> r = e.relocs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(same(r[0], CodeRelocKind::Cov, field, 5));
  EXPECT_EQ(field + 4 + code_reloc_tail(CodeRelocKind::Cov), c->code.length);
}

TEST(X64Rel32, SitesPatchForwardBackwardAndSkipOutsideTheCode) {
  Emitter e;
  FnCtx* c = e.c.get();
  CodeOffset back_target = static_cast<CodeOffset>(c->code.length);
  x64_emit_bytes(c, {0x90, 0x90});
  CodeOffset fwd = x64_emit_rel32_site(c, {0x0F, 0x84});  // je
  EXPECT_EQ(fwd, 4u);
  x64_emit_bytes(c, {0x90, 0x90, 0x90});
  CodeOffset back = x64_emit_rel32_site(c, {0xE9});  // jmp
  x64_patch_rel32(c, back, back_target);
  x64_patch_rel32_here(c, fwd);
  int32_t v;
  std::memcpy(&v, c->code.region.base + fwd, 4);
  EXPECT_EQ(v, 16 - 8);
  std::memcpy(&v, c->code.region.base + back, 4);
  EXPECT_EQ(v, -16);
  // A site whose 4 bytes do not all lie in the code is skipped.
  std::vector<uint8_t> before = e.bytes();
  x64_patch_rel32(c, static_cast<CodeOffset>(c->code.length - 3), 0);
  x64_patch_rel32(c, 0xFFFFFFFE, 0);
  EXPECT_EQ(e.bytes(), before);
}

// The probe moves everything after the prologue, relocation offsets with it,
// and leaves relative branches and rel32 sites valid.
TEST(X64Frame, StackProbeMovesCodeAndRelocations) {
  Emitter e;
  FnCtx* c = e.c.get();
  x64_prologue(c);
  x64_call_fn(c, 4);
  x64_rodata_slice(c, 8, 2);
  x64_epilogue(c);
  std::vector<uint8_t> body = e.bytes();
  body.erase(body.begin(), body.begin() + kPrologueBytes);
  std::vector<CodeReloc> before = e.relocs();
  EXPECT_EQ(x64_set_frame_size(c, 8192), kStackProbeGrowth);
  std::vector<uint8_t> after = e.bytes();
  ASSERT_EQ(after.size(), kPrologueBytes + kStackProbeGrowth + body.size());
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 39, after.end()), body);
  uint32_t size;
  std::memcpy(&size, after.data() + 5, 4);
  EXPECT_EQ(size, 8192u);
  std::vector<CodeReloc> moved = e.relocs();
  ASSERT_EQ(moved.size(), before.size());
  for (size_t i = 0; i < moved.size(); i++) {
    EXPECT_EQ(moved[i].offset, before[i].offset + kStackProbeGrowth);
    EXPECT_EQ(moved[i].kind, before[i].kind);
    EXPECT_EQ(moved[i].target, before[i].target);
  }
}

TEST(X64Frame, ProbeRefusesCodeThatDoesNotStartWithThePrologue) {
  Emitter e;
  FnCtx* c = e.c.get();
  x64_mov_rax_imm(c, 5);
  x64_emit_bytes(c, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  std::vector<uint8_t> before = e.bytes();
  EXPECT_FALSE(x64_insert_stack_probe(c, 4096));
  EXPECT_EQ(x64_set_frame_size(c, 0x10), 0u);
  EXPECT_EQ(x64_set_frame_size(c, 0x10000), 0u);
  Emitter empty;
  EXPECT_FALSE(x64_insert_stack_probe(empty.c.get(), 4096));
  EXPECT_EQ(empty.c->code.length, 0u);
  EXPECT_EQ(e.bytes(), before);
}

// ---------------------------------------------------------------------------
// vzeroupper rules: the counters and the VEX switch.

TEST(X64Vzeroupper, CountersRestrictOnlyTheirBreakModes) {
  struct Row {
    uint32_t brk;
    bool exported;
    uint32_t call_vzu;  // vzeroupper emitted for three import calls
    uint32_t ret_vzu;   // and for three returns
  };
  const Row rows[] = {
      {0, true, 3, 3}, {0, false, 3, 0}, {45, true, 0, 3}, {46, true, 3, 0},
      {48, true, 1, 3}, {49, true, 3, 1}, {44, true, 3, 3},
  };
  for (const Row& r : rows) {
    Emitter e(X86Level::V3, r.brk, r.exported);
    FnCtx* c = e.c.get();
    for (int i = 0; i < 3; i++) x64_vzeroupper_before_call(c);
    EXPECT_EQ(c->code.length, 3 * r.call_vzu) << r.brk;
    uint64_t mark = c->code.length;
    for (int i = 0; i < 3; i++) x64_vzeroupper_before_ret(c);
    EXPECT_EQ(c->code.length - mark, 3 * r.ret_vzu) << r.brk;
  }
  // Below x86-64-v3 nothing, whatever the flags.
  Emitter v1(X86Level::V1, 0, true);
  x64_vzeroupper_before_call(v1.c.get());
  x64_vzeroupper_before_ret(v1.c.get());
  EXPECT_EQ(v1.c->code.length, 0u);
}

TEST(X64Vzeroupper, VexOnlyAtV3WithoutBreak44) {
  Emitter v1(X86Level::V1), v3(X86Level::V3), broken(X86Level::V3, 44);
  EXPECT_FALSE(x64_use_vex(v1.st.get()));
  EXPECT_TRUE(x64_use_vex(v3.st.get()));
  EXPECT_FALSE(x64_use_vex(broken.st.get()));
  // With VEX switched off the movq forms fall back to the legacy bytes.
  x64_movq_xmm_from_rbp(broken.c.get(), 2, -8);
  x64_movq_xmm_from_rbp(v1.c.get(), 2, -8);
  EXPECT_EQ(broken.bytes(), v1.bytes());
}

// ---------------------------------------------------------------------------
// Copies of emitted code (a ret's register restores repeated).

TEST(X64EmitCopy, AppendsTheBytesEvenWhenTheBufferMoves) {
  struct Row {
    const char* name;
    // Free bytes left at the end when the copy starts.
    uint64_t room;
    CodeOffset from;
    uint32_t n;
  };
  const Row rows[] = {
      {"room to spare", 64, 3, 20},
      {"exactly full", 0, 0, 9},
      {"one byte short", 8, 5, 9},
      {"nothing", 16, 7, 0},
  };
  for (const Row& r : rows) {
    Emitter e;
    FnCtx* c = e.c.get();
    // Code up to room bytes short of the capacity (a byte at a time would
    // keep the 8 free bytes the packed appends need).
    c->code.length = c->code.capacity - r.room;
    for (uint64_t k = 0; k < c->code.length; k++) c->code.region.base[k] = static_cast<uint8_t>(k * 37 + 11);
    std::vector<uint8_t> before = e.bytes();
    const uint8_t* old_base = c->code.region.base;
    x64_emit_copy(c, r.from, r.n);
    std::vector<uint8_t> want = before;
    want.insert(want.end(), before.begin() + r.from, before.begin() + r.from + r.n);
    EXPECT_EQ(e.bytes(), want) << r.name;
    EXPECT_EQ(e.st->out_of_memory, 0) << r.name;
    // The first buffer fills its pages: growing it moves the code.
    EXPECT_EQ(c->code.region.base != old_base, r.room < r.n) << r.name;
  }
}

// ---------------------------------------------------------------------------
// Out of memory: a failed append sets the flag and writes nothing.

TEST(X64OutOfMemory, FailedAppendsSetTheFlagAndLeaveTheCode) {
  Emitter e;
  FnCtx* c = e.c.get();
  x64_emit_bytes(c, {0x90, 0x90});
  mem::Buffer real_code = c->code;
  mem::Buffer real_relocs = c->relocs;
  // Full buffers that claim so many elements that doubling overflows: the
  // growth is refused before any region is touched.
  c->code.capacity = c->code.length = uint64_t{1} << 63;
  c->relocs.capacity = c->relocs.length = uint64_t{1} << 62;
  mem::Buffer full_code = c->code;
  std::vector<std::function<void(FnCtx*)>> forms = {
      [](FnCtx* x) { x64_emit_byte(x, 1); },
      [](FnCtx* x) { x64_emit_u64(x, 1); },
      [](FnCtx* x) { x64_load_rbp(x, kR15, -8); },
      [](FnCtx* x) { x64_mov_rax_imm(x, ~0ull); },
      [](FnCtx* x) { x64_copy_bytes(x, 15); },
      [](FnCtx* x) { x64_zero_words(x, -8, 9); },
      [](FnCtx* x) { x64_load_class_rbp(x, check::kClassPair, -8); },
      [](FnCtx* x) { x64_store_class_rcx(x, check::kClassU8); },
      [](FnCtx* x) { x64_cmp_rax_imm(x, INT64_MIN); },
      [](FnCtx* x) { x64_prologue(x); },
      [](FnCtx* x) { x64_emit_copy(x, 0, 2); },
  };
  for (size_t i = 0; i < forms.size(); i++) {
    e.st->out_of_memory = 0;
    forms[i](c);
    EXPECT_EQ(e.st->out_of_memory, 1) << i;
    EXPECT_EQ(std::memcmp(&c->code, &full_code, sizeof full_code), 0) << i;
  }
  // A relocation that cannot be recorded sets the flag too.
  c->code = real_code;
  e.st->out_of_memory = 0;
  x64_call_fn(c, 1);
  EXPECT_EQ(e.st->out_of_memory, 1);
  EXPECT_EQ(c->relocs.length, uint64_t{1} << 62);
  c->relocs = real_relocs;
  EXPECT_EQ(c->code.length, 7u);
}

// ---------------------------------------------------------------------------
// Machine tables of the register assignment.

TEST(X64Tables, SlotsOrderAndCallerSaved) {
  const Reg slots[] = {kR9, kRbx, kRsi, kRdi, kR12, kR13, kR14, kR15, kR10, kR11};
  const bool saved[] = {true, false, false, false, false, false, false, false, true, true};
  for (uint32_t s = 0; s < kGprSlots; s++) {
    EXPECT_EQ(x64_gpr_of_slot(s), slots[s]) << s;
    EXPECT_EQ(x64_slot_caller_saved(s), saved[s]) << s;
    EXPECT_EQ((kScratchMask >> slots[s]) & 1, 0u) << s;
  }
  EXPECT_EQ(x64_gpr_of_slot(10), kR11);
  EXPECT_EQ(x64_gpr_of_slot(0xFFFFFFFF), kR11);
  const Reg order[] = {4, 5, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  uint32_t seen = 0;
  for (uint32_t i = 0; i < kXmmOrderCount; i++) {
    EXPECT_EQ(kXmmOrder[i], kXmm0 + order[i]) << i;
    EXPECT_EQ((kScratchMask >> kXmmOrder[i]) & 1, 0u) << i;
    seen |= 1u << order[i];
  }
  // Every XMM register but the two scratch ones, once each.
  EXPECT_EQ(seen, 0xFFFCu);
}

TEST(X64Tables, SavedMaskWords) {
  struct Row {
    uint32_t mask;
    uint32_t words;
  };
  const Row rows[] = {
      {0, 0},
      {1u << kRbx, 1},
      {(1u << kRbx) | (1u << kR15), 2},
      {1u << (kXmm0 + 6), 2},
      {(1u << kRsi) | (1u << (kXmm0 + 6)) | (1u << (kXmm0 + 15)), 5},
      {0xFFFFFFFFu, 48},
  };
  for (const Row& r : rows) EXPECT_EQ(x64_saved_mask_words(r.mask), r.words) << r.mask;
}

TEST(X64Tables, RematerializableOps) {
  using check::IrOpcode;
  check::IrFunc f{};
  check::IrOp ops[9]{};
  auto set = [&ops](uint32_t i, IrOpcode code, uint32_t imm) {
    ops[i].opcode = static_cast<uint8_t>(code);
    ops[i].imm = imm;
  };
  set(1, IrOpcode::Const, 0);
  set(2, IrOpcode::Rodata, 0);
  set(3, IrOpcode::Hi, 0);       // after rodata
  set(4, IrOpcode::Leni, 0);
  set(5, IrOpcode::Addrv, 0);    // var 0: its own home
  set(6, IrOpcode::Addrv, 1);    // var 1: passed by address
  set(7, IrOpcode::Hi, 0);       // after an addrv
  set(8, IrOpcode::Addrv, 2);    // no such variable
  f.ops = ops;
  f.count = 9;
  ASSERT_TRUE(mem::buffer_init<check::IrVar>(&f.vars, 4));
  ASSERT_TRUE(mem::push(&f.vars, check::IrVar{0, -8, 0, 0, 0}));
  ASSERT_TRUE(mem::push(&f.vars, check::IrVar{0, 16, 1, 0, 0}));
  const bool want[] = {true, true, true, true, true, true, false, false, false};
  for (uint32_t i = 1; i < 9; i++) EXPECT_EQ(native::is_rematerializable_op(&f, i), want[i]) << i;
  EXPECT_FALSE(native::is_rematerializable_op(&f, 9));
  mem::buffer_release(&f.vars);
}

}  // namespace
}  // namespace x64_emit_test
