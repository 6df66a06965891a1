// The build settings every phase may read: BuildOptions and its enums. The
// driver fills them from the command line (driver/options.h) and every build
// copies them into its state.
#pragma once

#include <cstdint>

#include "config/target.h"
#include "runtime/mem.h"

namespace config {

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

// The build settings; copied whole into every compile state a build sets up.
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
  // Set by the build command, whose process ends after the build: the compile
  // loop's context, the image, the linked file's bytes and the command's
  // Writers are left to the process exit instead of being unmapped a region
  // at a time (about seventy regions; each unmapping flushes the TLB, which
  // the exit does once for all).
  uint8_t exit_after;
};

}  // namespace config
