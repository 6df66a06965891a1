#include "x64/prep.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/ir.h"
#include "front/lexer.h"
#include "ir/operands.h"
#include "sema/types.h"

namespace x64 {

using check::FnCtx;
using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

// Folding looks this far back from the access, and at most this many ops
// deep: address arithmetic is emitted right before its load or store, so a
// longer reach finds nothing but costs time on long functions.
constexpr uint32_t kFoldReach = 8;
constexpr uint32_t kFoldSteps = 4;
constexpr int64_t kDispMax = 0x7FFFFFFF;

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }
inline uint64_t const_value(const IrOp& o) { return (uint64_t{o.aux} << 32) | o.imm; }

// The reference bits the preparation walks: the operand table, plus y of a
// load, which becomes an index op once an address is folded.
// One byte per opcode byte: the operand bits, with kNoOperandRow for the
// opcodes without a row (48 and up).
constexpr uint8_t kOperandBits =
    check::kPropX | check::kPropY | check::kPropZ | check::kPropAuxOp | check::kPropImmOp;
constexpr uint8_t kNoOperandRow = 0x80;
// none, norm, load, store and vop: the rewrite has a case of its own for
// them, and every other op passes with one test of this bit.
constexpr uint8_t kRewriteCase = 0x40;
// store: the counting walk clears its z unless it stores a pair.
constexpr uint8_t kStoreOp = 0x20;
static_assert((kOperandBits & (kNoOperandRow | kRewriteCase | kStoreOp)) == 0);
// The operand bits of the aux and imm words.
constexpr uint8_t kOperandWords = check::kPropAuxOp | check::kPropImmOp;
using ReferenceTable = check::IrOpTable<uint8_t>;
constexpr ReferenceTable make_reference_table() {
  ReferenceTable t{};
  for (uint32_t k = 0; k < 256; k++) {
    t[k] = k < check::kIrOpPropsCount ? static_cast<uint8_t>(check::kIrOpProps[k] & kOperandBits) : kNoOperandRow;
  }
  t[IrOpcode::Load] |= check::kPropY;
  for (IrOpcode code : {IrOpcode::None, IrOpcode::Norm, IrOpcode::Load, IrOpcode::Store, IrOpcode::Vop})
    t[code] |= kRewriteCase;
  t[IrOpcode::Store] |= kStoreOp;
  return t;
}
constexpr ReferenceTable kReferenceBits = make_reference_table();

uint8_t reference_bits(const IrOp& o) { return kReferenceBits[o.opcode]; }
// The bits past x and y: an op with none of them (most ops) only counts
// its x and y uses.
constexpr uint8_t kRareBits = check::kPropZ | check::kPropAuxOp | check::kPropImmOp | kNoOperandRow;
static_assert((check::kIrOpProps[static_cast<uint32_t>(IrOpcode::Store)] & kRareBits) != 0, "a store is rare");

struct Prep {
  FnCtx* c;
  IrFunc* f;
  uint32_t* uses;
  uint32_t* map;
  // Some entry of map is no longer the identity; until then the map is
  // not written.
  bool mapped;
};

void remove_op(Prep* p, IrIndex i) {
  IrOp& o = p->f->ops[i];
  o.spare = o.opcode;
  o.opcode = static_cast<uint8_t>(IrOpcode::None);
  p->c->prep_changed = 1;
}

// One use of op i goes away; an op nobody reads any more is removed.
void drop_use(Prep* p, IrIndex i) {
  if (p->uses[i] > 0) p->uses[i]--;
  if (p->uses[i] == 0) remove_op(p, i);
}

bool displacement_fits(int64_t d, int64_t extra) { return d >= -kDispMax && d + extra <= kDispMax; }

uint32_t scale_code(uint64_t size) {
  switch (size) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 4;
  }
}

struct Address {
  IrIndex base;
  IrIndex index;
  uint32_t scale;
  int64_t disp;
};

// Whether op b may be folded into the access at pos: close by and read by
// the access alone.
bool foldable(const Prep* p, IrIndex pos, IrIndex b) { return b != 0 && pos - b <= kFoldReach && p->uses[b] == 1; }

// A constant index scaled into the displacement, or a variable index
// scaled by 1, 2, 4 or 8. False when the step stops folding.
bool fold_elem(Prep* p, Address* a, IrIndex b, int64_t extra) {
  IrOp& e = p->f->ops[b];
  int64_t sign = (e.flags & check::kFlagMinus) ? -1 : 1;
  uint64_t size = e.imm;
  const IrOp& y = p->f->ops[e.y];
  if (opcode_of(y) == IrOpcode::Const && const_value(y) <= 0x7FFFFFFF && size <= 0x7FFFFFFF) {
    int64_t d = a->disp + sign * static_cast<int64_t>(const_value(y)) * static_cast<int64_t>(size);
    if (!displacement_fits(d, extra)) return false;
    a->disp = d;
    a->base = e.x;
    drop_use(p, e.y);
    remove_op(p, b);
    return true;
  }
  if (a->index != 0 || sign < 0 || scale_code(size) == 4) return false;
  a->index = e.y;
  a->scale = scale_code(size);
  a->base = e.x;
  remove_op(p, b);
  return true;
}

// A 64-bit index + or - a small constant moves its constant into the
// displacement.
void fold_index_offset(Prep* p, Address* a, IrIndex pos, int64_t extra) {
  IrIndex i = a->index;
  if (!foldable(p, pos, i)) return;
  const IrOp& b = p->f->ops[i];
  if (opcode_of(b) != IrOpcode::Bin || b.aux != check::kClassWord) return;
  bool plus = b.flags == static_cast<uint8_t>(front::TokenKind::Plus);
  bool minus = b.flags == static_cast<uint8_t>(front::TokenKind::Minus);
  if (!plus && !minus) return;
  const IrOp& y = p->f->ops[b.y];
  if (opcode_of(y) != IrOpcode::Const || const_value(y) > 0x7FFFFFFF) return;
  int64_t v = static_cast<int64_t>(const_value(y)) << a->scale;
  if (minus) v = -v;
  int64_t d = a->disp + v;
  if (!displacement_fits(d, extra)) return;
  a->disp = d;
  a->index = b.x;
  drop_use(p, b.y);
  remove_op(p, i);
}

Address fold_address(Prep* p, IrIndex pos, IrIndex base, int64_t extra) {
  Address a{base, 0, 0, 0};
  for (uint32_t step = 0; step < kFoldSteps; step++) {
    IrIndex b = a.base;
    if (!foldable(p, pos, b)) break;
    IrOp& o = p->f->ops[b];
    IrOpcode code = opcode_of(o);
    if (code == IrOpcode::Addi) {
      int64_t d = a.disp + static_cast<int32_t>(o.imm);
      if (!displacement_fits(d, extra)) break;
      a.disp = d;
      a.base = o.x;
      remove_op(p, b);
    } else if (code == IrOpcode::Elem || code == IrOpcode::Pstep) {
      if (!fold_elem(p, &a, b, extra)) break;
    } else {
      break;
    }
  }
  if (a.index != 0) fold_index_offset(p, &a, pos, extra);
  return a;
}

void fold_load_store_address(Prep* p, IrIndex pos, bool is_store) {
  IrOp& o = p->f->ops[pos];
  uint32_t cls = o.flags >> 4;
  if (is_store && cls == check::kClassPair) return;
  // The second word of a pair load lies 8 bytes further.
  int64_t extra = !is_store && cls == check::kClassPair ? 8 : 0;
  Address a = fold_address(p, pos, o.x, extra);
  if (a.base == o.x) return;
  o.x = a.base;
  if (is_store) {
    o.z = a.index;
  } else {
    o.y = a.index;
  }
  o.imm = static_cast<uint32_t>(static_cast<int32_t>(a.disp));
  o.flags = static_cast<uint8_t>((o.flags & ~0x06u) | (a.scale << 1));
  p->c->prep_changed = 1;
}

// Vector loads and stores keep the displacement in the spare word and the
// scale in flags bits 6-7 (the low six bits are the operation).
void fold_vector_address(Prep* p, IrIndex pos) {
  IrOp& o = p->f->ops[pos];
  uint32_t kind = o.flags & 0x3F;
  bool is_load = kind == static_cast<uint32_t>(check::VecOp::Load);
  bool is_store = kind == static_cast<uint32_t>(check::VecOp::Store);
  if (!is_load && !is_store) return;
  // Every byte of the vector, in whole 16-byte parts, must stay addressable.
  uint64_t bytes = (check::type_size(p->c, o.aux) + 15) / 16 * 16;
  Address a = fold_address(p, pos, o.x, static_cast<int64_t>(bytes));
  if (a.base == o.x) return;
  o.x = a.base;
  if (is_store) {
    o.z = a.index;
  } else {
    o.y = a.index;
  }
  o.spare = static_cast<uint32_t>(static_cast<int32_t>(a.disp));
  o.flags = static_cast<uint8_t>((o.flags & 0x3F) | (a.scale << 6));
  p->c->prep_changed = 1;
}

// Signed 64-bit range of a ValueClass.
struct Range {
  int64_t lo;
  int64_t hi;
};

Range value_class_range(uint32_t cls) {
  static constexpr uint32_t kWidth[] = {64, 8, 8, 16, 16, 32, 32, 64, 64, 32, 32};
  uint32_t w = cls <= 10 ? kWidth[cls] : kWidth[0];
  if (w == 64) return Range{INT64_MIN, INT64_MAX};
  bool is_signed = cls == check::kClassI8 || cls == check::kClassI16 || cls == check::kClassI32;
  if (is_signed) return Range{-(int64_t{1} << (w - 1)), (int64_t{1} << (w - 1)) - 1};
  return Range{0, (int64_t{1} << w) - 1};
}

Range op_value_range(const IrOp& o) {
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Const) {
    int64_t v = static_cast<int64_t>(const_value(o));
    return Range{v, v};
  }
  if (code == IrOpcode::Cmp || code == IrOpcode::Not1) return value_class_range(check::kClassU8);
  if (code == IrOpcode::Bin) return value_class_range(o.aux);
  if (code == IrOpcode::Load || code == IrOpcode::Norm || code == IrOpcode::Ldv) {
    uint32_t cls = o.flags >> 4;
    // The sign-extended-to-32 classes hold any 32-bit pattern.
    if (cls == check::kClassI8To32 || cls == check::kClassI16To32) cls = check::kClassU32;
    return value_class_range(cls);
  }
  return value_class_range(check::kClassWord);
}

uint32_t class_width(uint32_t cls) {
  static constexpr uint32_t kWidth[] = {64, 8, 8, 16, 16, 32, 32, 64, 64, 32, 32};
  return cls <= 10 ? kWidth[cls] : kWidth[0];
}

void fold_norm(Prep* p, IrIndex pos, IrIndex last, bool* keeps) {
  IrFunc* f = p->f;
  IrOp& o = f->ops[pos];
  IrIndex x = o.x;
  uint32_t m = o.flags >> 4;
  if (norm_is_redundant(f, x, m) || p->c->st->options.break_alloc == 36) {
    // The map is the identity until the first norm is replaced: it is
    // written only then.
    // The first replaced norm fills the whole map (about 135 k entries at
    // 3 MiB of source).
    if (!p->mapped) ir::fill_identity_map(p->map, f->count + 1);
    p->map[pos] = x;
    p->mapped = true;
    p->uses[x] += p->uses[pos];
    if (p->uses[x] > 0) p->uses[x]--;
    remove_op(p, pos);
    *keeps = false;
    return;
  }
  *keeps = true;
  if (x != last || p->uses[x] != 1) return;
  const IrOp& ld = f->ops[x];
  if (opcode_of(ld) != IrOpcode::Load) return;
  uint32_t l = ld.flags >> 4;
  if (l < 1 || l > 7 || (ld.aux >= sema::kTypeF16 && ld.aux <= sema::kTypeF64)) return;
  uint32_t merged = merge_load_class(l, m);
  if (merged == 255) return;
  o.opcode = static_cast<uint8_t>(IrOpcode::Load);
  o.x = ld.x;
  o.y = ld.y;
  o.z = 0;
  o.imm = ld.imm;
  o.flags = static_cast<uint8_t>((merged << 4) | (ld.flags & 0x0F));
  remove_op(p, x);
}

// x, y and z where the op's reference bits do not name them become 0.
#if defined(__SSE2__)
// The first four words of an op (aux, x, y, z) are masked at once, by the
// x, y and z bits: one load, and and store instead of three tests.
static_assert(offsetof(IrOp, aux) == 0 && offsetof(IrOp, x) == 4 && offsetof(IrOp, y) == 8 && offsetof(IrOp, z) == 12);
static_assert(check::kPropX == 1 && check::kPropY == 2 && check::kPropZ == 4);
struct alignas(16) KeepMask {
  uint32_t words[4];
};
constexpr KeepMask make_keep_mask(uint32_t bits) {
  return KeepMask{{0xFFFFFFFFu, (bits & 1) != 0 ? 0xFFFFFFFFu : 0u, (bits & 2) != 0 ? 0xFFFFFFFFu : 0u,
                   (bits & 4) != 0 ? 0xFFFFFFFFu : 0u}};
}
constexpr KeepMask kKeepMasks[8] = {make_keep_mask(0), make_keep_mask(1), make_keep_mask(2), make_keep_mask(3),
                                    make_keep_mask(4), make_keep_mask(5), make_keep_mask(6), make_keep_mask(7)};

inline void clear_unreferenced(IrOp* o, uint8_t r) {
  __m128i* head = reinterpret_cast<__m128i*>(o);
  __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepMasks[r & 7].words));
  _mm_storeu_si128(head, _mm_and_si128(_mm_loadu_si128(head), keep));
}
#else
inline void clear_unreferenced(IrOp* o, uint8_t r) {
  if ((r & check::kPropX) == 0) o->x = 0;
  if ((r & check::kPropY) == 0) o->y = 0;
  if ((r & check::kPropZ) == 0) o->z = 0;
}
#endif

// What the walk before the map does at an op, by opcode byte: the x, y
// and z bits of its reference bits moved up four places, so that the byte
// masked with kPlainKeep is the offset of its keep mask; kPlainRewrite for
// the ops with a rewrite case.
constexpr uint8_t kPlainRewrite = 0x80;
constexpr uint8_t kPlainKeep = 0x70;
using PlainTable = check::IrOpTable<uint8_t>;
constexpr PlainTable make_plain_table() {
  PlainTable t{};
  for (uint32_t k = 0; k < 256; k++) {
    uint8_t r = kReferenceBits[k];
    t[k] = static_cast<uint8_t>(((r & 7) << 4) | ((r & kRewriteCase) != 0 ? kPlainRewrite : 0));
  }
  return t;
}
constexpr PlainTable kPlain = make_plain_table();

// clear_unreferenced for an op without a rewrite case, by its kPlain byte.
inline void clear_plain(IrOp* o, uint8_t plain) {
#if defined(__SSE2__)
  static_assert(sizeof(KeepMask) == 16 && (kPlainKeep >> 4) == 7);
  const uint8_t* masks = reinterpret_cast<const uint8_t*>(kKeepMasks);
  __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + (plain & kPlainKeep)));
  __m128i* head = reinterpret_cast<__m128i*>(o);
  _mm_storeu_si128(head, _mm_and_si128(_mm_loadu_si128(head), keep));
#else
  clear_unreferenced(o, static_cast<uint8_t>((plain & kPlainKeep) >> 4));
#endif
}

// Room for n + 2 entries in both scratch arrays.
bool prep_tables(FnCtx* c, uint64_t n) {
  for (mem::Buffer* b : {&c->prep_uses, &c->prep_map}) {
    b->length = 0;
    if (b->capacity < n && !mem::buffer_reserve<uint32_t>(b, n)) return false;
    b->length = n;
  }
  return true;
}

// The rewrite at op pos: its operands renumbered through the map (or,
// while the map is the identity, the fields that name no operand cleared),
// then the op's own folding. last is the position of the last op kept.
[[gnu::always_inline]] inline void rewrite_op(Prep* p, IrOp* ops, IrIndex pos, bool mapped, IrIndex* last) {
  IrOp& o = ops[pos];
  uint8_t r = reference_bits(o);
  if ((r & kRewriteCase) != 0 && opcode_of(o) == IrOpcode::None) return;
  if (mapped) {
    // The fields that name no operand are 0 once cleared, and map[0] is 0:
    // x, y and z go through the map without a test each.
    clear_unreferenced(&o, r);
    o.x = p->map[o.x];
    o.y = p->map[o.y];
    o.z = p->map[o.z];
    if ((r & kOperandWords) != 0) {
      if (r & check::kPropAuxOp) o.aux = p->map[o.aux];
      if (r & check::kPropImmOp) o.imm = p->map[o.imm];
    }
  } else {
    clear_unreferenced(&o, r);
  }
  bool keeps = true;
  if ((r & kRewriteCase) != 0) {
    IrOpcode code = opcode_of(o);
    if (code == IrOpcode::Norm) {
      fold_norm(p, pos, *last, &keeps);
    } else if (code == IrOpcode::Load || code == IrOpcode::Store) {
      fold_load_store_address(p, pos, code == IrOpcode::Store);
    } else if (code == IrOpcode::Vop) {
      fold_vector_address(p, pos);
    }
  }
  if (keeps) *last = pos;
}

// The walk while the map is the identity, from op 1: most ops have no
// rewrite case and only lose the fields that name no operand, and only a
// norm's folding can start the map, so the map is tested after the rewrite
// cases alone. Returns the position after the op that started the map, or
// n when none did.
uint64_t rewrite_unmapped(Prep* p, IrOp* ops, uint64_t n, IrIndex* last) {
  IrIndex kept = *last;
  // Every op from here up to the current one has no rewrite case and is
  // kept: the last kept op is known without a store per op. The walk steps
  // a pointer alone; a rewrite case finds its position from it.
  IrOp* plain_from = ops + 1;
  IrOp* const end = ops + n;
  for (IrOp* o = ops + 1; o < end; o++) {
    uint8_t plain = kPlain[o->opcode];
    if ((plain & kPlainRewrite) == 0) [[likely]] {
      clear_plain(o, plain);
      continue;
    }
    IrIndex i = static_cast<IrIndex>(o - ops);
    if (plain_from < o) kept = i - 1;
    rewrite_op(p, ops, i, false, &kept);
    plain_from = o + 1;
    if (p->mapped) {
      *last = kept;
      return uint64_t{i} + 1;
    }
  }
  if (plain_from < end) kept = static_cast<IrIndex>(n - 1);
  *last = kept;
  return n;
}

// The walk from op `from` on, once the map is no longer the identity: most
// ops have no rewrite case and name no operand in aux or imm, and only
// renumber x, y and z.
void rewrite_mapped(Prep* p, IrOp* ops, uint64_t from, uint64_t n, IrIndex* last) {
  IrIndex kept = *last;
  // The map stays where it is; only a norm's rewrite writes entries.
  const uint32_t* map = p->map;
  for (uint64_t i = from; i < n; i++) {
    IrOp* o = &ops[i];
    uint8_t r = reference_bits(*o);
    if ((r & (kRewriteCase | kOperandWords)) == 0) [[likely]] {
      clear_unreferenced(o, r);
      o->x = map[o->x];
      o->y = map[o->y];
      o->z = map[o->z];
      kept = static_cast<IrIndex>(i);
      continue;
    }
    rewrite_op(p, ops, static_cast<IrIndex>(i), true, &kept);
  }
  *last = kept;
}

}  // namespace

bool norm_is_redundant(const IrFunc* f, IrIndex x, uint32_t m) {
  Range v = op_value_range(f->ops[x]);
  Range r = value_class_range(m);
  return v.lo >= r.lo && v.hi <= r.hi;
}

uint32_t merge_load_class(uint32_t l, uint32_t m) {
  if (class_width(l) >= class_width(m)) return m;
  if (m == check::kClassU32 && l == check::kClassI8) return check::kClassI8To32;
  if (m == check::kClassU32 && l == check::kClassI16) return check::kClassI16To32;
  return 255;
}

void x64_prepare_ir(FnCtx* c) {
  c->prep_changed = 0;
  IrFunc* f = c->ir;
  uint64_t n = f->count;
  if (!prep_tables(c, n + 2)) {
    c->st->out_of_memory = 1;
    return;
  }
  Prep p{c, f, mem::at<uint32_t>(c->prep_uses, 0), mem::at<uint32_t>(c->prep_map, 0), false};
  std::memset(p.uses, 0, (n + 1) * sizeof(uint32_t));
  bool preparable = true;
  for (uint64_t i = 1; i < n; i++) {
    IrOp& o = f->ops[i];
    uint8_t r = reference_bits(o);
    // Without its bit a field bumps entry 0 by 0: no branch per field
    // (less a mask of all ones adds 1).
    const uint32_t mx = ir::operand_mask(r, check::kPropX), my = ir::operand_mask(r, check::kPropY);
    p.uses[o.x & mx] -= mx;
    p.uses[o.y & my] -= my;
    // Few ops have more (a store among them): one test passes them all.
    if ((r & kRareBits) == 0) continue;
    // Only a pair store carries a second word in z; elsewhere z is free for
    // a folded index.
    if ((r & kStoreOp) != 0 && (o.flags >> 4) != check::kClassPair) o.z = 0;
    if (r & kNoOperandRow) preparable = false;
    if (r & check::kPropZ) p.uses[o.z]++;
    if (r & check::kPropAuxOp) p.uses[o.aux]++;
    if (r & check::kPropImmOp) p.uses[o.imm]++;
  }
  if (!preparable) return;
  // Until a norm is replaced the map is the identity, and most functions
  // replace none: the walk renumbers through the map only from there on.
  IrIndex last = 0;
  // The rewrite removes and changes ops in place; the array stays where it is.
  IrOp* ops = f->ops;
  uint64_t i = rewrite_unmapped(&p, ops, n, &last);
  if (i < n) rewrite_mapped(&p, ops, i, n, &last);
}

}  // namespace x64
