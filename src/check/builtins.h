// Explicit conversions and the builtins the checker knows by name. A call
// whose callee names a type converts: `E(x)` to an enum, `T(x)` to an
// integer or float type. `cast(x)` converts between pointer types and
// between a pointer and `usz`; `slice(p, n)` makes a slice from a pointer
// and a length; `embed("file")` is the bytes of a file, read while the
// program is compiled, as a `[]u8` constant of the function.
//
// check_call has refused access modes on the arguments of the integer and
// float conversions and of `cast`, `slice` and `embed` before these run.
// Results are a type id with the value as the current value (its high word
// for slices), or kNoValue after the one message of the rejection.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "sema/embed_cache.h"

namespace check {

// `E(x)`: the enum's type with x's low 32 bits; the value is not checked
// against the variants.
uint32_t convert_to_enum(FnCtx* c, NodeIndex call, sema::EnumIndex e);

// `T(x)` for the integer ScalarKind k (0 to 9): the type k + 2.
uint32_t convert_to_int(FnCtx* c, NodeIndex call, uint8_t kind);

// `T(x)` for the float type t (f16, f32, f64).
uint32_t convert_to_float(FnCtx* c, NodeIndex call, TypeId t);

// `cast(x)`: the expected type (a pointer or `usz`); the value passes
// unchanged.
uint32_t check_cast(FnCtx* c, NodeIndex call, uint32_t expected);

// `slice(p, n)`: `[]E` for a pointer `*E`.
uint32_t check_slice_builtin(FnCtx* c, NodeIndex call, uint32_t expected);

// `embed("file")`: `[]u8` with the file's bytes in the function's constant
// data.
uint32_t check_embed(FnCtx* c, NodeIndex call);

// Reads the file an `embed` path names, through the compile's cache: a
// sema::EmbedLoad, with *data the file's bytes for kEmbedLoaded. A relative
// path is taken from the directory of the function's source file. Memory
// exhaustion sets the out-of-memory flag and gives kEmbedUnreadable.
uint8_t load_embed_file(FnCtx* c, mem::Bytes path, mem::Bytes* data);

// "cannot embed `" + the path quoted + "`: " + reason at the position;
// kNoValue.
uint32_t report_embed_error(FnCtx* c, front::TokenIndex position, mem::Bytes path, mem::Bytes reason);

// Appends bytes 32 to 126 as they are and every other byte as "\x" and two
// lower-case hexadecimal digits.
void msg_quoted_bytes(FnCtx* c, mem::Bytes bytes);

// A byte of 0x80 or above.
bool has_non_ascii_byte(mem::Bytes bytes);

}  // namespace check
