// Definite assignment of `out` parameters.
//
// Every `out` parameter that is not a memory aggregate gets an out slot
// 0, 1, 2, ... in parameter order; its bit in the current set says that it
// is assigned on every path that reaches the current point. The checker
// follows the branching of a body with a stack of saved sets in the
// context's out_bits Buffer: entry 0 is the current set, entries 1 .. top
// saved ones, each out_words u64 words long.
//
// Joins (the only merging there is): `if` without else restores the state
// from before it; `if`/`else` intersects the reachable ends; loops, the
// right operand of `&&`/`||` and `match` arms start from the state before
// them, and a loop's assignments never count after it. With no tracked
// parameter every operation does nothing and both checks pass.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace check {

// Sizes the sets for out_count tracked parameters and clears the current
// one (no saved entry). False with the out-of-memory flag set.
bool out_bits_start(FnCtx* c);

// The words of entry i.
uint64_t* out_bits_at(FnCtx* c, uint64_t i);

// Bit `slot` of the current set.
bool out_bit_test(FnCtx* c, uint32_t slot);
void out_bit_set(FnCtx* c, uint32_t slot);

// Copies the current set into a new top entry and returns its index; 0
// when nothing is tracked, and 0 with the out-of-memory flag set when the
// stack cannot grow.
uint64_t out_bits_push(FnCtx* c);
// Drops the top entry.
void out_bits_pop(FnCtx* c);
// current := entry s.
void out_bits_restore(FnCtx* c, uint64_t s);
// Exchanges the current set and entry s.
void out_bits_swap(FnCtx* c, uint64_t s);
// current := current AND entry s.
void out_bits_and_from(FnCtx* c, uint64_t s);
// entry s := entry s AND current.
void out_bits_and_into(FnCtx* c, uint64_t s);

// 1 when local `index` is no tracked parameter or is assigned on this
// path; otherwise 0 after "`out` parameter `p` is read before it is
// assigned" at the position.
int check_out_param_read(FnCtx* c, uint32_t index, uint32_t position);

// 1 when every tracked parameter is assigned; otherwise 0 after one
// message naming the first unassigned one: "... to the end of `f`" with
// at_function_end, else "... to this `ret`".
int check_out_params_assigned(FnCtx* c, uint32_t position, bool at_function_end);

// Appends "loop variable `x` is read-only" (kind 1) or "parameter `x` is
// read-only" (otherwise) to the message being built.
void report_read_only(FnCtx* c, uint8_t kind, uint32_t index);

// "fields" for a place reached through a record field, else "elements".
mem::Bytes fields_or_elements_word(bool in_record);

}  // namespace check
