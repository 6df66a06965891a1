// The parsed command line: the Options record that main keeps on its stack,
// the BuildOptions block inside it that every build copies into its
// CompileState, and the parser that fills them from the process arguments.
//
// Options may stand anywhere after the command word. A word that is no
// option (an unknown "--" word or a refused key=value option included) is a
// positional argument; only a valued option without its value, or a refused
// count after -j or --max-pages, makes the whole command line invalid.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace driver {

// What a build writes. Kinds 3 to 6 are the Unix targets, 1 and 2 the wasm
// targets; without --target the kind is WindowsX64.
enum class TargetKind : uint32_t {
  WindowsX64 = 0,    // Windows PE executable for x86-64
  Wasm32 = 1,        // WebAssembly module, 32-bit memory
  Wasm64 = 2,        // WebAssembly module, 64-bit memory
  LinuxX64 = 3,      // Linux ELF executable for x86-64
  LinuxArm64 = 4,    // Linux ELF executable for AArch64
  LinuxRiscv64 = 5,  // Linux ELF executable for RISC-V 64
  MacosArm64 = 6,    // macOS Mach-O executable for AArch64
};

inline bool is_wasm_target(TargetKind k) {
  return k == TargetKind::Wasm32 || k == TargetKind::Wasm64;
}

// The x86-64 instruction level (x86-64 targets only; 0 elsewhere).
enum class X86Level : uint32_t {
  V1 = 0,  // baseline, the default
  V3 = 1,
};

// Which examples a build runs.
enum class TestsMode : uint32_t {
  Changed = 0,  // the default
  All = 1,
  Off = 2,
};

// Where the examples run.
enum class ExamplesVia : uint32_t {
  Interpreter = 0,       // the default; the rest go into a test image
  Image = 1,             // all of them in a test image
  InterpreterAlone = 2,  // only the interpreter; the rest are not run
};

// The page maximum of BuildOptions::max_pages when --max-pages is not given.
inline constexpr uint64_t kMaxPagesNotGiven = ~0ull;

// The build settings; copied whole into every CompileState a build sets up.
struct BuildOptions {
  uint8_t opt_level;         // -O0 / -O1
  uint8_t inlining;          // inlining at -O1 (--no-inline clears); 1
  uint8_t ctfe;              // compile-time evaluation at -O1 (--no-ctfe clears); 1
  uint8_t ctfe_report;       // --ctfe-report
  uint8_t verify_alloc;      // --verify-alloc: self-check of register allocation
  uint8_t alloc;             // --alloc: the ir dump shows register assignment
  uint32_t break_alloc;      // --break-alloc=N (1 to 50); 0 = not given
  uint32_t regs;             // --regs=N (1 to 10); 0 = the back end's own budget
  uint32_t xregs;            // --xregs=N (1 to 14); 0 = not given
  TestsMode tests_mode;      // --tests=changed|all|off
  ExamplesVia examples_via;  // --examples-via=interpreter|image|interpreter-alone
  uint8_t checked;           // --checked: assume checks compiled into the program
  uint32_t test_timeout_ms;  // --test-timeout=N (1 to 3,600,000); 30000
  uint8_t listing_marks;     // --listing-marks
  uint8_t simd_scalar;       // --simd=scalar sets, --simd=native clears
  uint8_t lib;               // --lib or --dll: write a library
  uint8_t dll;               // --dll: a Windows DLL
  uint8_t lib_for_examples;  // set by the examples runner only
  uint8_t coverage;          // --coverage
  uint8_t coverage_map_only;  // --coverage-map-only
  uint8_t import_memory;     // --import-memory (wasm libraries)
  uint8_t shared_memory;     // --shared-memory (wasm libraries)
  uint64_t max_pages;        // --max-pages <n>; kMaxPagesNotGiven when absent
  mem::Bytes host_path;      // the --host profile, stored once it has loaded
  mem::Bytes host_text;      // the whole profile text
  mem::Bytes host_module;    // the module the profile names (inside host_text)
  mem::Bytes header_path;    // --header <file>
  uint8_t has_header;
  X86Level x86_level;        // set by resolve_target
  uint8_t report_ends;       // --report-ends, or the ends command
  uint8_t stop_after_compile;  // the ends command
  mem::Bytes prelude_path;   // --prelude <file>
  uint8_t has_prelude;
  uint8_t examples_only;     // the examples command: run examples, write nothing
};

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
  BuildOptions build_options;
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
  TargetKind kind;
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
