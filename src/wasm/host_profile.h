// Host profiles: the text that `--lib --host <profile>` names, describing the
// host that loads a wasm library: the import module's name, the functions it
// offers with their wasm types, and how its memory may be configured.
//
// Format: lines split at LF (a CR right before the LF, or at the very end of
// the text, is not part of the line); words are separated by runs of blanks
// and tabs; a line without words is skipped. One directive per line:
//   module <name>                      first directive, names the import module
//   func <name> <type>... > [<type>]   up to 100 parameters, at most one result
//   memory shared | memory unshared    memory sharing, once
//   memory max <pages>                 page maximum (1 to 2^48), once
// Types are i32, i64, f32 and f64.
//
// The driver parses a profile once while checking the options and keeps only
// the text; the import check parses the kept text again.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace wasm {

// The wasm value-type bytes of the four profile types.
inline constexpr uint8_t kValI32 = 0x7f;
inline constexpr uint8_t kValI64 = 0x7e;
inline constexpr uint8_t kValF32 = 0x7d;
inline constexpr uint8_t kValF64 = 0x7c;

// Lead byte of a wasm function type.
inline constexpr uint8_t kFuncTypeLead = 0x60;

// Most parameters a host function may take.
inline constexpr uint32_t kMaxHostParams = 100;

// Largest page count a profile may state (2^48, the wasm64 limit).
inline constexpr uint64_t kMaxProfilePages = 281474976710656ull;

// Values of HostProfile::memory_mode.
inline constexpr uint32_t kMemoryNotStated = 0;
inline constexpr uint32_t kMemoryShared = 1;
inline constexpr uint32_t kMemoryUnshared = 2;

// Field offsets of one entry of HostProfile::functions (five u32 each).
inline constexpr uint32_t kFnNameOffset = 0;  // offset of the name in `text`
inline constexpr uint32_t kFnNameLength = 1;
inline constexpr uint32_t kFnTypeOffset = 2;  // offset of the type in `types`
inline constexpr uint32_t kFnTypeLength = 3;
inline constexpr uint32_t kFnLine = 4;        // line of the `func` directive
inline constexpr uint32_t kFnEntryWords = 5;

struct HostProfile {
  // The whole profile text; not copied, so it must outlive the record.
  mem::Bytes text;
  // The module name, a slice of `text`; empty before the `module` line.
  mem::Bytes module;
  // Five u32 per listed function in profile order (see kFn* above).
  mem::Buffer functions;
  // The wasm function type of each listed function, one after the other:
  // 0x60, parameter count, parameter types, result count (0 or 1), result.
  mem::Buffer types;
  uint32_t memory_mode;  // kMemoryNotStated, kMemoryShared or kMemoryUnshared
  uint64_t max_pages;    // all ones when there is no `memory max` line
  uint64_t module_line;  // line of the `module` directive, 0 before it
  uint64_t sharing_line;  // line of the sharing directive, 0 when none
  uint64_t max_line;     // line of the `memory max` directive, 0 when none
};

struct HostProfileError {
  uint64_t line;    // 0 when the error has no position
  uint64_t column;  // 1-based byte column of the offending word
  mem::Buffer message;
  uint8_t out_of_memory;  // the message could not grow
};

// Parses `text` into hp, stopping at the first error. Returns 0 for a valid
// profile, 1 when err holds the first error, 2 when memory ran out. Both
// records are the caller's; call host_profile_free afterwards, whatever the
// result.
uint32_t parse_host_profile(mem::Bytes text, HostProfile* hp, HostProfileError* err);

// Releases the buffers of both records.
void host_profile_free(HostProfile* hp, HostProfileError* err);

// Writes "<path>:<line>:<col>: error: <message>\n" to standard error, or
// "<path>: error: <message>\n" for an error without a position.
void print_host_profile_error(mem::Bytes path, const HostProfileError* err);

// Index in `functions` (a multiple of 5) of the first entry named `name`, or
// the length of `functions` when none is.
uint64_t profile_find_function(const HostProfile* hp, mem::Bytes name);

// Sets *out to the wasm type of the named function and returns true; an empty
// slice and false when the name is not listed.
bool profile_function_type(const HostProfile* hp, mem::Bytes name, mem::Bytes* out);

// "i32", "i64", "f32" for their type bytes, "f64" for any other byte.
mem::Bytes profile_valtype_name(uint8_t t);

}  // namespace wasm
