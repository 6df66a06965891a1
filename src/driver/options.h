// The parsed command line: the Options record that main keeps on its stack,
// the config::BuildOptions block inside it that every build copies into
// its compile state, and the parser that fills them from the process arguments.
//
// Options may stand anywhere after the command word. A word that is no
// option (an unknown "--" word or a refused key=value option included) is a
// positional argument; only a valued option without its value, or a refused
// count after -j or --max-pages, makes the whole command line invalid.
#pragma once

#include <cstdint>

#include "config/build_options.h"
#include "config/target.h"
#include "runtime/mem.h"

namespace driver {

// The parsed command line.
struct Options {
  // The positional arguments in order, in an array taken from main's arena.
  mem::Bytes* positionals;
  uint64_t positional_capacity;  // argument count + 1
  uint64_t positional_count;
  uint8_t show_positions;        // --positions
  uint8_t show_generic_marks;    // --generic-marks
  mem::Bytes output_path;        // -o <path>
  uint8_t has_output;
  mem::Bytes target_name;        // --target <name> or --isa <name>, as typed
  uint8_t has_target;
  uint8_t asm_requested;         // --asm outside the listing forms (refused)
  config::BuildOptions build_options;
  mem::Bytes resources_path;     // --resources <file>
  uint8_t has_resources;
  uint8_t from_tree;             // --tree: build from a tree stream
  uint8_t faithful;              // --faithful (print)
  mem::Bytes stream_path;        // --stream <path>
  uint8_t has_stream;
  uint8_t plain;                 // --plain: diagnostics without node numbers
  uint8_t results;               // --results, or the examples command
  mem::Bytes host_path;          // --host <profile>
  uint8_t has_host;
  uint8_t host_twice;            // --host given again
  uint8_t header_twice;          // --header given again
  uint8_t prelude_twice;         // --prelude given again
};

// A mapped target name.
struct ResolvedTarget {
  config::TargetKind kind;
  bool wasm;
};

// Fills the zeroed record from arguments 2 onward, taking the positional
// array from `arena`. False when the command line is invalid or the array
// cannot be allocated.
bool parse_options(mem::Arena* arena, Options* o);

// Applies one flag or key=value word to the build options. False when the
// word is none of them, or its number is refused.
bool parse_flag(Options* o, mem::Bytes word);

// Maps target_name to a kind (setting x86_level for the -v3 names). False
// after printing the several-levels or unknown-target message.
bool resolve_target(Options* o, ResolvedTarget* out);

// True when the name is a comma-separated list whose first item names an
// x86-64 level (x86-64, linux and their -v1/-v3 forms).
bool names_several_levels(mem::Bytes name);

// True when both have the same length and agree with A-Z read as a-z.
bool equal_ignoring_case(mem::Bytes a, mem::Bytes b);

// Reads a command-line count: an optional "+" and decimal digits whose value
// fits in 64 bits. Stores the value (0 when refused) and returns true when it
// is 1 or more.
bool parse_count(mem::Bytes text, uint64_t* out);

}  // namespace driver
