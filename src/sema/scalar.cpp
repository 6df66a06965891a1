#include "sema/scalar.h"

#include "sema/compile_state.h"
#include "sema/vector.h"

namespace sema {

namespace {

struct ScalarRow {
  const char* text;
  uint8_t text_len;
  uint8_t bits;
};

constexpr ScalarRow kScalarRows[] = {
#define SCALAR_KIND(name, text, bits, cls) {text, sizeof(text) - 1, bits},
#include "sema/scalar_kinds.def"
};
static_assert(sizeof(kScalarRows) / sizeof(kScalarRows[0]) == kScalarKindCount);

constexpr uint8_t kFloatBits[3] = {16, 32, 64};

// Implicit conversions between the numeric type ids 2..14: row = source id -
// 2, column = target id - 2. The f16 row and column are all '.' here; pairs
// with f16 use the two side tables below.
constexpr char kConversions[] =
    ".iiii......ff"  // i8
    "..iii......ff"  // i16
    "...ii.......f"  // i32
    "............."  // i64
    "...i........."  // isz
    ".iiii.iiii.ff"  // u8
    "..iii..iii.ff"  // u16
    "...i....ii..f"  // u32
    "............."  // u64
    "........i...."  // usz
    "............."  // f16
    "............c"  // f32
    ".............";  // f64
static_assert(sizeof(kConversions) == 169 + 1);

// Into f16, indexed by source id - 2; out of f16, indexed by target id - 2.
constexpr char kIntoF16[] = "f....f.......";
constexpr char kOutOfF16[] = "...........cc";

constexpr uint64_t key_of(const char* s) {
  uint64_t k = 0;
  for (uint32_t i = 0; s[i] != 0; i++) k |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
  return k;
}

// Packed keys of the primitive names in PrimName order.
constexpr uint64_t kPrimKeys[15] = {
    key_of("i8"),  key_of("i16"),  key_of("i32"), key_of("i64"), key_of("isz"),
    key_of("u8"),  key_of("u16"),  key_of("u32"), key_of("u64"), key_of("usz"),
    key_of("bool"), key_of("nul"), key_of("f16"), key_of("f32"), key_of("f64"),
};

constexpr uint64_t kFunctionKeys[5] = {
    key_of("cast"), key_of("embed"), key_of("slice"), key_of("size_of"), key_of("align_of"),
};

// The twenty predeclared names in 32 slots, one name at most in each, so a
// key is looked up with a multiply and one compare rather than a scan: the
// resolver and the type checker ask at nearly every type name and call. An
// empty slot holds key 0 and answers "not predeclared", also for key 0.
struct PredeclaredSlot {
  uint64_t key;
  uint8_t code;   // PrimName; kPrimNone for a function and an empty slot
  uint8_t cls;    // predeclared_class
};

constexpr uint32_t kPredeclaredSlotBits = 5;
constexpr uint32_t kPredeclaredSlotCount = 1u << kPredeclaredSlotBits;

constexpr uint32_t slot_of(uint64_t key, uint64_t multiplier) {
  return static_cast<uint32_t>((key * multiplier) >> (64 - kPredeclaredSlotBits));
}

constexpr bool slots_apart(uint64_t multiplier) {
  bool taken[kPredeclaredSlotCount] = {};
  for (uint64_t k : kPrimKeys) {
    if (taken[slot_of(k, multiplier)]) return false;
    taken[slot_of(k, multiplier)] = true;
  }
  for (uint64_t k : kFunctionKeys) {
    if (taken[slot_of(k, multiplier)]) return false;
    taken[slot_of(k, multiplier)] = true;
  }
  return true;
}

// The first odd multiple of the golden-ratio constant that gives every name
// a slot of its own (the 1,232nd for these names); 0 when none of the first
// 100,000 does, which the assertion below refuses.
constexpr uint64_t find_slot_multiplier() {
  for (uint64_t i = 0; i < 100000; i++) {
    uint64_t m = 0x9e3779b97f4a7c15ull * (2 * i + 1);
    if (slots_apart(m)) return m;
  }
  return 0;
}

constexpr uint64_t kPredeclaredMultiplier = find_slot_multiplier();
static_assert(kPredeclaredMultiplier != 0);

struct PredeclaredSlots {
  PredeclaredSlot at[kPredeclaredSlotCount];
};

constexpr PredeclaredSlots make_predeclared_slots() {
  PredeclaredSlots t = {};
  for (PredeclaredSlot& s : t.at) s = PredeclaredSlot{0, kPrimNone, 0};
  for (uint32_t i = 0; i < 15; i++) {
    t.at[slot_of(kPrimKeys[i], kPredeclaredMultiplier)] = {kPrimKeys[i], static_cast<uint8_t>(i), 2};
  }
  for (uint64_t k : kFunctionKeys) t.at[slot_of(k, kPredeclaredMultiplier)] = {k, kPrimNone, 1};
  return t;
}

constexpr PredeclaredSlots kPredeclaredSlots = make_predeclared_slots();

const PredeclaredSlot& predeclared_slot(uint64_t key) {
  return kPredeclaredSlots.at[slot_of(key, kPredeclaredMultiplier)];
}

}  // namespace

uint32_t scalar_bits(uint32_t kind) {
  if (kind < kScalarKindCount) return kScalarRows[kind].bits;
  return 64;
}

uint32_t scalar_bits_on_target(const sema::CompileState* st, uint32_t kind) {
  if ((kind == kScalarIsz || kind == kScalarUsz) && st->wasm32) return 32;
  return scalar_bits(kind);
}

mem::Bytes scalar_name(uint32_t kind) {
  if (kind >= kScalarKindCount) kind = kScalarUsz;
  return mem::Bytes{reinterpret_cast<const uint8_t*>(kScalarRows[kind].text), kScalarRows[kind].text_len};
}

uint32_t float_bits(uint32_t format) { return kFloatBits[format]; }

mem::Bytes float_name(uint32_t format) {
  if (format == kFloatF16) return mem::lit("f16");
  if (format == kFloatF32) return mem::lit("f32");
  return mem::lit("f64");
}

uint32_t primitive_code(uint64_t key) {
  const PredeclaredSlot& s = predeclared_slot(key);
  return s.key == key ? s.code : uint32_t{kPrimNone};
}

uint32_t predeclared_class(uint64_t key) {
  const PredeclaredSlot& s = predeclared_slot(key);
  return s.key == key ? s.cls : 0;
}

uint8_t predeclared_kind(mem::Bytes name) {
  if (name.len < 1 || name.len > 8) return kNameFree;
  // Every predeclared function, primitive and vector type name starts with
  // one of these letters; anything else is free without a lookup.
  switch (name.ptr[0]) {
    case 'a': case 'b': case 'c': case 'e': case 'f':
    case 'i': case 'm': case 'n': case 's': case 'u':
      break;
    default:
      return kNameFree;
  }
  uint32_t cls = predeclared_class(mem::short_key(name));
  if (cls != 0) return static_cast<uint8_t>(cls);
  uint8_t kind = 0;
  uint32_t elem = 0;
  uint32_t count = 0;
  switch (parse_vector_type_name(name, &kind, &elem, &count)) {
    case kVectorNameNone:
      return kNameFree;
    case kVectorNameBadShape:
      return kNameVectorShape;
    case kVectorNameValid:
    case kVectorNameF16:
      return kNamePredeclaredType;
  }
  return kNameFree;
}

mem::Bytes predeclared_message(uint8_t kind) {
  if (kind == kNamePredeclaredFunction) return mem::lit("` is a predeclared function and cannot be declared");
  if (kind == kNameVectorShape) return mem::lit("` has the shape of a vector type name and cannot be declared");
  return mem::lit("` is a predeclared type and cannot be declared");
}

uint8_t numeric_conversion(uint32_t target, uint32_t source) {
  uint32_t t = target - 2;
  uint32_t s = source - 2;
  if (t >= 13 || s >= 13) return static_cast<uint8_t>(kConversions[0]);
  if (t == 10) return static_cast<uint8_t>(kIntoF16[s]);
  if (s == 10) return static_cast<uint8_t>(kOutOfF16[t]);
  return static_cast<uint8_t>(kConversions[s * 13 + t]);
}

TypeId common_numeric_type(TypeId a, TypeId b, uint8_t one_way) {
  if (numeric_conversion(a, b) != '.') return a;
  if (one_way == 1) return kNoType;
  if (numeric_conversion(b, a) != '.') return b;
  return kNoType;
}

}  // namespace sema
