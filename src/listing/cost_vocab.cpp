// The cost table's vocabularies: names by index, lookups by name, the
// property columns of cost_vocab.def, and the row and sequence keys.
#include "listing/cost_table.h"

namespace listing {

namespace {

// The names of one vocabulary in index order.
struct Names {
  const char* const* names;
  // Bounds every access through `names`, which has no end marker of its own.
  uint32_t count;
};

// Only the macro of the wanted list is defined before each include, so the other lists add nothing
// to the array. The enums in cost_table.h expand the same lists, which keeps each enumerator's
// value equal to its name's index here.
constexpr const char* kProfileNames[] = {
#define COST_PROFILE(e, name, measured, vector_bytes, scalable) name,
#include "listing/cost_vocab.def"
};
constexpr const char* kClassNames[] = {
#define COST_CLASS(e, name) name,
#include "listing/cost_vocab.def"
};
constexpr const char* kOpNames[] = {
#define COST_OP(e, name, required) name,
#include "listing/cost_vocab.def"
};
constexpr const char* kElementNames[] = {
#define COST_ELEMENT(e, name, bytes) name,
#include "listing/cost_vocab.def"
};
constexpr const char* kFormNames[] = {
#define COST_FORM(e, name, count) name,
#include "listing/cost_vocab.def"
};
constexpr const char* kSourceNames[] = {
#define COST_SOURCE(e, name) name,
#include "listing/cost_vocab.def"
};
constexpr const char* kSeqNames[] = {
#define COST_SEQ(e, name) name,
#include "listing/cost_vocab.def"
};
// The counts in the header are written by hand, and the lookups trust them as array bounds. A name
// added to a list without raising its count stops the build here.
static_assert(sizeof(kProfileNames) / sizeof(kProfileNames[0]) == kCostProfileCount);
static_assert(sizeof(kClassNames) / sizeof(kClassNames[0]) == kCostClassCount);
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == kCostOpCount);
static_assert(sizeof(kElementNames) / sizeof(kElementNames[0]) == kCostElementCount);
static_assert(sizeof(kFormNames) / sizeof(kFormNames[0]) == kCostFormCount);
static_assert(sizeof(kSourceNames) / sizeof(kSourceNames[0]) == kCostSourceCount);
static_assert(sizeof(kSeqNames) / sizeof(kSeqNames[0]) == kCostSeqCount);

// The numeric flag columns become bool through a comparison with 0. The width must fit 8 bits, as
// brace initialisation rejects a larger constant at compile time.
struct ProfileInfo {
  bool measured;
  uint8_t vector_bytes;
  bool scalable;
};
constexpr ProfileInfo kProfileInfo[] = {
#define COST_PROFILE(e, name, measured, vector_bytes, scalable) {measured != 0, vector_bytes, scalable != 0},
#include "listing/cost_vocab.def"
};

// The required-class column: a CostClass enumerator, or Any.
constexpr CostName kRequiredAny = kAnyCostClass;
// A scoped enum does not convert by itself. The result is 0..6 and so cannot collide with
// kAnyCostClass (0xffff).
constexpr CostName required_class(CostClass c) { return static_cast<CostName>(c); }
// The column holds a bare word that is pasted to "required_" and expanded again: Div becomes
// required_Div, then required_class(CostClass::Div). A word without a define below does not
// compile, so requiring another class takes a new define and its undef.
constexpr CostName kOpClass[] = {
#define COST_OP(e, name, required) required_##required,
#define required_Any kRequiredAny
#define required_Div required_class(CostClass::Div)
#define required_Ld required_class(CostClass::Ld)
#define required_St required_class(CostClass::St)
#define required_Shuf required_class(CostClass::Shuf)
#include "listing/cost_vocab.def"
#undef required_Any
#undef required_Div
#undef required_Ld
#undef required_St
#undef required_Shuf
};

constexpr uint8_t kElementBytes[] = {
#define COST_ELEMENT(e, name, bytes) bytes,
#include "listing/cost_vocab.def"
};
constexpr uint8_t kFormCount[] = {
#define COST_FORM(e, name, count) count,
#include "listing/cost_vocab.def"
};

// The bound check also catches kNoCostName, so the result of a failed lookup can be passed here
// and gives the empty text.
mem::Bytes name_of(Names v, uint32_t index) {
  if (index >= v.count) return mem::Bytes{nullptr, 0};
  return mem::cstr(v.names[index]);
}

// A linear scan from index 0, so the lowest index wins if a name occurs twice. The largest list
// has 32 names, so the index fits CostName.
CostName index_of(Names v, mem::Bytes text) {
  if (text.len == 0) return kNoCostName;
  for (uint32_t i = 0; i < v.count; i++) {
    if (mem::eq(text, mem::cstr(v.names[i]))) return static_cast<CostName>(i);
  }
  return kNoCostName;
}

constexpr Names kProfiles{kProfileNames, kCostProfileCount};
constexpr Names kClasses{kClassNames, kCostClassCount};
constexpr Names kOps{kOpNames, kCostOpCount};
constexpr Names kElements{kElementNames, kCostElementCount};
constexpr Names kForms{kFormNames, kCostFormCount};
constexpr Names kSources{kSourceNames, kCostSourceCount};
constexpr Names kSeqs{kSeqNames, kCostSeqCount};

}  // namespace

mem::Bytes cost_profile_name(uint32_t index) { return name_of(kProfiles, index); }
mem::Bytes cost_op_name(uint32_t index) { return name_of(kOps, index); }
mem::Bytes cost_element_name(uint32_t index) { return name_of(kElements, index); }
mem::Bytes cost_form_name(uint32_t index) { return name_of(kForms, index); }
mem::Bytes cost_class_name(uint32_t index) { return name_of(kClasses, index); }
mem::Bytes cost_source_name(uint32_t index) { return name_of(kSources, index); }
mem::Bytes cost_seq_name(uint32_t index) { return name_of(kSeqs, index); }

CostName cost_profile_index(mem::Bytes text) { return index_of(kProfiles, text); }
CostName cost_op_index(mem::Bytes text) { return index_of(kOps, text); }
CostName cost_element_index(mem::Bytes text) { return index_of(kElements, text); }
CostName cost_form_index(mem::Bytes text) { return index_of(kForms, text); }
CostName cost_class_index(mem::Bytes text) { return index_of(kClasses, text); }
CostName cost_source_index(mem::Bytes text) { return index_of(kSources, text); }
CostName cost_seq_index(mem::Bytes text) { return index_of(kSeqs, text); }

uint32_t cost_element_bytes(uint32_t element) {
  return element < kCostElementCount ? kElementBytes[element] : 0;
}

uint32_t cost_form_count(uint32_t form) { return form < kCostFormCount ? kFormCount[form] : 0; }

// An index outside the list gives kAnyCostClass, which means no constraint, where the numeric
// lookups beside it give 0.
CostName cost_op_class(uint32_t op) { return op < kCostOpCount ? kOpClass[op] : kAnyCostClass; }

bool cost_profile_measured(uint32_t profile) {
  return profile < kCostProfileCount && kProfileInfo[profile].measured;
}

// Gives 0 for an index outside the list.
uint32_t cost_profile_vector_bytes(uint32_t profile) {
  return profile < kCostProfileCount ? kProfileInfo[profile].vector_bytes : 0;
}

bool cost_profile_scalable(uint32_t profile) {
  return profile < kCostProfileCount && kProfileInfo[profile].scalable;
}

// A mixed-radix number with form changing fastest, so rising keys follow the order of the loops in
// print_cost_table. Profile 1, op 2, element 3, form 4 gives ((32 + 2) x 6 + 3) x 7 + 4 = 1453.
// Nothing is range-checked: form 7 in that example gives 1456, the key of element 4, form 0.
CostRowKey cost_row_key(uint32_t profile, uint32_t op, uint32_t element, uint32_t form) {
  return ((profile * kCostOpCount + op) * kCostElementCount + element) * kCostFormCount + form;
}

// The same scheme with 6 names in place of 32 ops, and the same need for indexes in range. The
// highest, profile 5, name 5, element 5, form 6, gives ((30 + 5) x 6 + 5) x 7 + 6 = 1511.
CostSeqKey cost_seq_key(uint32_t profile, uint32_t name, uint32_t element, uint32_t form) {
  return ((profile * kCostSeqCount + name) * kCostElementCount + element) * kCostFormCount + form;
}

}  // namespace listing
