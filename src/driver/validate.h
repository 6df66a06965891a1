// Cross-checks of the parsed options, run by main before it dispatches any
// command but `costs` and `archive`. They refuse option combinations that the
// later phases cannot honour and load the --host profile. The checks run in
// one fixed order and stop at the first violation, which decides the message
// a user sees when several rules are broken.
#pragma once

#include <cstdint>

#include "driver/options.h"
#include "runtime/mem.h"
#include "wasm/host_profile.h"

namespace driver {

// Every check in order. Returns 0 when all pass; otherwise the exit status
// after the message: 2, or 1 for a host profile with an error of its own.
// For the examples command it sets examples_only and results; after the host
// profile has loaded it stores its path, text and module in the build options.
int check_options(mem::Bytes command, Options* o, config::TargetKind kind, bool wasm);

// The rules of --prelude. True after printing a violation (as for every
// check below).
bool check_prelude_option(mem::Bytes command, const Options* o);

// The rules of --host, --header, the wasm memory options, --lib and --dll.
bool validate_options(mem::Bytes command, const Options* o, config::TargetKind kind);

// The rules of --dll (lib is set whenever dll is).
bool check_dll_options(mem::Bytes command, const Options* o, config::TargetKind kind, bool is_build,
                       bool is_other_lib_command);

// The rules of --lib on wasm32 and wasm64.
bool check_wasm_lib_options(const Options* o, config::TargetKind kind, bool is_build);

// A native `build --lib` must name an object (or archive) file with -o.
bool check_lib_output_name(const Options* o, config::TargetKind kind);

// The rules of --coverage and --coverage-map-only.
bool check_coverage_options(mem::Bytes command, const Options* o, config::TargetKind kind);

// Reads, parses and checks the --host profile. Returns 0 when it passed, 1
// when the profile has an error of its own (printed as a diagnostic of the
// profile file), 2 for a file, memory or option failure.
int load_host_profile(mem::Arena* arena, Options* o, config::TargetKind kind);

// Compares the parsed profile's memory with --shared-memory and
// --max-pages. True after printing a violation.
bool check_host_profile(const Options* o, const wasm::HostProfile* profile, config::TargetKind kind);

// Reads the whole file into the empty arena, sized for it. False after
// printing the failure.
bool read_host_profile_file(mem::Bytes path, mem::Arena* arena, mem::Bytes* text);

// True when import_memory or shared_memory is set or max_pages was given.
bool wasm_memory_options_given(const config::BuildOptions* b);

// True when the suffix is strictly shorter than the name and the name's last
// bytes equal it with ASCII case ignored.
bool ends_with_ignoring_case(mem::Bytes name, mem::Bytes suffix);

// ".obj" for Windows x86-64, ".o" for every other target.
mem::Bytes object_suffix(config::TargetKind kind);

// ".lib" for Windows x86-64, ".a" for every other target.
mem::Bytes archive_suffix(config::TargetKind kind);

// True when the text holds a blank.
bool has_space(mem::Bytes s);

// "zarn: `--results` does not support a path with a space: <path>\n" on
// standard error.
void report_path_with_space(mem::Bytes path);

}  // namespace driver
