// Rejection of generic syntax. The parser accepts generic declarations and
// types and marks them; no later phase supports them, so the loader turns
// each construct of a file into an error that names it ("generics are not
// supported yet: ..."), in source order. No later phase then sees the node
// kinds T_INSTANCE and T_GENLEN or a T_GENERIC type.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "front/parse_tree.h"

namespace front {

// Marks in the one-byte-per-token array of reject_generics.
enum GenericMark : uint8_t {
  kGenericNone = 0,
  kGenericParam = 1,     // a compile-time parameter ($T, Num $T, rec $T)
  kGenericInstance = 2,  // a generic instance type (Vec(i32))
  kGenericLength = 3,    // a generic array length ([$n]u8)
  kGenericTypeArg = 4,   // a type passed as a call or example argument
};

// Appends one diagnostic per generic construct of the file, in token order.
// Sets the state's out_of_memory flag when its work space cannot be had.
void reject_generics(LoadState* st, FileIndex file);

// Fills marks (token count + 1 bytes, zeroed) from the node arrays; a later
// mark at the same token overwrites an earlier one.
void mark_generics(const ParseTree* tree, uint8_t* marks);

// Marks the arguments of one argument list that are types.
void mark_type_arguments(const ParseTree* tree, uint8_t* marks, WordIndex list);

}  // namespace front
