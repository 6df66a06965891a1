/*
 * Decides, before any compiling, whether the parsed command-line options fit the command and the
 * target, and prints one "zarn: ..." message for the first conflict found. check_options drives
 * it: the prelude rule, the library and header rules, coverage, result paths, the host profile,
 * then what remains for wasm and assembly output. The check_ helpers and validate_options return
 * true for a violation whose message is already out, so callers must not print again. Options is
 * both input and output: the driver switches on flags for `examples` and stores the host profile
 * in the build options for later phases.
 */
#include "driver/validate.h"

#include "driver/command_io.h"
#include "driver/source.h"
#include "image/ar.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "wasm/library.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

// Page limit of a wasm32 memory.
constexpr uint64_t kWasm32MaxPages = 65536;
// Page limit of a wasm64 memory (2^48).
constexpr uint64_t kWasm64MaxPages = 281474976710656ull;

bool is(Bytes command, Bytes word) { return mem::eq(command, word); }

void eprint_u64(uint64_t n) {
  uint8_t digits[fmt::DEC_DIGITS];
  io::eprint(fmt::dec(n, digits));
}

// "zarn: <text>\n"; a violation.
bool option_error(Bytes text) {
  io::eprint(lit("zarn: "));
  io::eprint(text);
  io::eprint(lit("\n"));
  return true;
}

// "zarn: `<name>` <text>\n"; a violation.
bool option_name_error(Bytes name, Bytes text) {
  io::eprint(lit("zarn: `"));
  io::eprint(name);
  io::eprint(lit("` "));
  io::eprint(text);
  io::eprint(lit("\n"));
  return true;
}

// "zarn: `--prelude` <text>\n"; a violation.
bool prelude_error(Bytes text) { return option_name_error(lit("--prelude"), text); }

// "zarn: <before><target name> yet\n"; a violation.
bool target_not_supported(Bytes before, const Options* o) {
  io::eprint(lit("zarn: "));
  io::eprint(before);
  io::eprint(o->target_name);
  io::eprint(lit(" yet\n"));
  return true;
}

// Shared by the two cases where the wasm memory options have no meaning: a build without `--lib`,
// and a library for a native target.
bool memory_options_error() {
  return option_error(
      lit("`--import-memory`, `--shared-memory` and `--max-pages` apply to `--lib` on wasm32 "
          "and wasm64 only"));
}

bool lib_with_resources_error() {
  return option_error(lit("`--lib` cannot be combined with `--resources`"));
}

bool lib_with_checked_error() {
  return option_error(
      lit("`--lib` cannot be combined with `--checked`: a library cannot end the process of "
          "its caller"));
}

// Leaves the message unfinished inside an open backquote: each caller must go on with a text that
// starts with the closing backquote and ends with a newline.
void host_profile_message_start(const Options* o) {
  io::eprint(lit("zarn: the host profile `"));
  io::eprint(o->host_path);
}

}  // namespace

void report_path_with_space(Bytes path) {
  io::eprint(lit("zarn: `--results` does not support a path with a space: "));
  io::eprint(path);
  io::eprint(lit("\n"));
}

// Looks for the space byte alone; a tab or another blank does not count.
bool has_space(Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    if (s.ptr[i] == ' ') return true;
  }
  return false;
}

bool ends_with_ignoring_case(Bytes name, Bytes suffix) {
  // An equal length is refused too, so a bare ".obj" is no valid output name: something must stand
  // before the suffix. The test also keeps the subtraction below from wrapping. For "a.OBJ" and
  // ".obj" the compare starts at offset 5 - 4 = 1.
  if (suffix.len >= name.len) return false;
  return equal_ignoring_case(Bytes{name.ptr + name.len - suffix.len, suffix.len}, suffix);
}

Bytes object_suffix(config::TargetKind kind) {
  return kind == config::TargetKind::WindowsX64 ? lit(".obj") : lit(".o");
}

// The archive writer owns the suffix texts; the output-name check and the
// pipeline's archive wrapping must agree with it.
Bytes archive_suffix(config::TargetKind kind) {
  return kind == config::TargetKind::WindowsX64 ? image::ar_lib_extension() : image::ar_a_extension();
}

// max_pages holds the marker kMaxPagesNotGiven when the option is absent, so presence is a
// comparison with the marker and not with zero.
bool wasm_memory_options_given(const config::BuildOptions* b) {
  return b->import_memory || b->shared_memory || b->max_pages != config::kMaxPagesNotGiven;
}

// A repeated `--prelude` is reported ahead of a wrong command. Without has_prelude, prelude_twice
// is not looked at.
bool check_prelude_option(Bytes command, const Options* o) {
  if (!o->build_options.has_prelude) return false;
  if (o->prelude_twice) return prelude_error(lit("is given twice"));
  if (!is(command, lit("build")) && !is(command, lit("tree"))) {
    return prelude_error(lit("applies to `build` and `tree` only"));
  }
  return false;
}

// False means the name is fine: an object or an archive suffix of this target, in either letter
// case. A missing `-o` is a violation, since no default name is chosen for a library here.
bool check_lib_output_name(const Options* o, config::TargetKind kind) {
  Bytes out = o->output_path;
  if (o->has_output &&
      (ends_with_ignoring_case(out, object_suffix(kind)) ||
       ends_with_ignoring_case(out, archive_suffix(kind)))) {
    return false;
  }
  if (kind == config::TargetKind::WindowsX64) {
    return option_error(lit("`--lib` writes an object file; name it with `-o <file>.obj`"));
  }
  return option_error(lit("`--lib` writes an object file; name it with `-o <file>.o`"));
}

// Runs ahead of the general `--lib` checks and returns false to let them continue. Since it
// refuses every target but Windows x86-64, a DLL that passes can reach only that target's case in
// the caller's switch.
bool check_dll_options(Bytes command, const Options* o, config::TargetKind kind, bool is_build,
                       bool is_other_lib_command) {
  const config::BuildOptions* b = &o->build_options;
  if (!is_build && !is_other_lib_command && !is(command, lit("tree"))) {
    return option_error(lit("`--dll` applies to `build` and `tree` only"));
  }
  if (kind != config::TargetKind::WindowsX64) {
    return target_not_supported(lit("`--dll` is not supported on target "), o);
  }
  if (o->has_resources) return option_error(lit("`--dll` cannot be combined with `--resources`"));
  if (b->checked) {
    return option_error(
        lit("`--dll` cannot be combined with `--checked`: a library cannot end the process of "
            "its caller"));
  }
  // Only `build` needs the output name; the other commands admitted above pass without one.
  if (is_build && (!o->has_output || !ends_with_ignoring_case(o->output_path, lit(".dll")))) {
    return option_error(
        lit("`--dll` writes a dynamic-link library; name it with `-o <file>.dll`"));
  }
  return false;
}

bool check_wasm_lib_options(const Options* o, config::TargetKind kind, bool is_build) {
  const config::BuildOptions* b = &o->build_options;
  if (o->has_resources) return lib_with_resources_error();
  if (b->checked) return lib_with_checked_error();
  if (is_build && (!o->has_output || !ends_with_ignoring_case(o->output_path, lit(".wasm")))) {
    return option_error(lit("`--lib` on wasm writes a module; name it with `-o <file>.wasm`"));
  }
  if (!b->import_memory) {
    return option_error(lit("`--lib` on wasm needs `--import-memory`; the engine owns the memory"));
  }
  // The marker for an absent option must be ruled out before the range tests, or its value would
  // be compared as if it were a page count. With 65537 pages given, wasm32 refuses and wasm64
  // accepts.
  bool given = b->max_pages != config::kMaxPagesNotGiven;
  if (kind == config::TargetKind::Wasm32 && given && b->max_pages > kWasm32MaxPages) {
    return option_error(lit("`--max-pages` takes a number from 1 to 65536 on wasm32"));
  }
  if (kind == config::TargetKind::Wasm64 && given && b->max_pages > kWasm64MaxPages) {
    return option_error(lit("`--max-pages` takes a number from 1 to 281474976710656 on wasm64"));
  }
  return false;
}

// The order matters: `--host` and `--header` are judged first because they must be refused even
// without `--lib`, while everything below the early return may assume a library build.
bool validate_options(Bytes command, const Options* o, config::TargetKind kind) {
  const config::BuildOptions* b = &o->build_options;
  bool wasm = config::is_wasm_target(kind);
  if (o->host_twice) return option_error(lit("`--host` is given twice"));
  if (o->has_host && (!b->lib || !wasm)) {
    return option_error(lit("`--host` applies to `--lib` on wasm32 and wasm64 only"));
  }
  if (o->header_twice) return option_error(lit("`--header` is given twice"));
  if (b->has_header && !(b->lib && !wasm && is(command, lit("build")))) {
    return option_error(lit("`--header` applies to `build --lib` on a native target only"));
  }
  // Without `--lib` just the memory options are left to refuse; a plain program build ends here.
  if (!b->lib) {
    if (wasm_memory_options_given(b)) return memory_options_error();
    return false;
  }

  bool is_build = is(command, lit("build"));
  // These three commands accept `--lib` as well, but as they are not `build`, no output name is
  // demanded of them.
  bool is_other = is(command, lit("ends")) || is(command, lit("callgraph")) ||
                  is(command, lit("examples"));
  if (b->dll && check_dll_options(command, o, kind, is_build, is_other)) return true;
  if (!is_build && !is(command, lit("tree")) && !is_other) {
    return option_error(lit("`--lib` applies to `build` and `tree` only"));
  }
  // Wasm has to leave before the next line, which refuses the very memory options that a wasm
  // library needs.
  if (wasm) return check_wasm_lib_options(o, kind, is_build);
  if (wasm_memory_options_given(b)) return memory_options_error();
  switch (kind) {
    case config::TargetKind::WindowsX64:
    case config::TargetKind::LinuxX64:
      if (o->has_resources) return lib_with_resources_error();
      if (b->checked) return lib_with_checked_error();
      // A DLL has already had its ".dll" name checked, and the object-file rule would reject that
      // name.
      if (is_build && !b->dll) return check_lib_output_name(o, kind);
      return false;
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::LinuxRiscv64:
    case config::TargetKind::MacosArm64:
      // Both paths are violations; the order only makes a bad output name win over the unsupported
      // target, so a single message appears.
      if (is_build && check_lib_output_name(o, kind)) return true;
      return target_not_supported(lit("`--lib` is not supported on target "), o);
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      // Handled above by check_wasm_lib_options.
      return false;
  }
  return false;
}

bool check_coverage_options(Bytes command, const Options* o, config::TargetKind kind) {
  const config::BuildOptions* b = &o->build_options;
  if (!b->coverage && !b->coverage_map_only) return false;
  // With both flags given, the messages name `--coverage-map-only`.
  Bytes name = b->coverage_map_only ? lit("--coverage-map-only") : lit("--coverage");
  if (!is(command, lit("build"))) return option_name_error(name, lit("applies to `build` only"));
  if (kind != config::TargetKind::WindowsX64) {
    io::eprint(lit("zarn: `"));
    io::eprint(name);
    io::eprint(lit("` is not supported on target "));
    io::eprint(o->target_name);
    io::eprint(lit(" yet\n"));
    return true;
  }
  if (b->opt_level != 0) return option_name_error(name, lit("does not support `-O1` yet"));
  if (b->x86_level == config::X86Level::V3) {
    return option_name_error(name, lit("does not support the x86-64-v3 level yet"));
  }
  if (b->checked) return option_name_error(name, lit("cannot be combined with `--checked` yet"));
  if (b->lib) return option_name_error(name, lit("cannot be combined with `--lib` yet"));
  return false;
}

// Unlike the checks around it, this returns true on success. On false a message has been printed,
// by open_source or here.
bool read_host_profile_file(Bytes path, mem::Arena* arena, Bytes* text) {
  *text = Bytes{nullptr, 0};
  os::File f{};
  if (!open_source(path, &f)) return false;
  // Room for the text plus at least 80 bytes, raised to a multiple of 4096: a room of 4000 gives
  // 4080 and so 4096, while 4017 gives 4097 and so 8192.
  uint64_t need = (os::read_room(&f) + 80 + 4095) & ~uint64_t{4095};
  if (!mem::arena_init(arena, need)) {
    os::close_file(&f);
    io::eprint_out_of_memory_in(path);
    return false;
  }
  if (!os::read_open(&f, arena, text)) {
    report_os_error(path);
    return false;
  }
  return true;
}

// Compares the memory the profile describes with the one the build asks for; true after printing a
// mismatch. A memory mode that is neither shared nor unshared passes both tests.
bool check_host_profile(const Options* o, const wasm::HostProfile* profile, config::TargetKind kind) {
  const config::BuildOptions* b = &o->build_options;
  if (profile->memory_mode == wasm::kMemoryShared && !b->shared_memory) {
    host_profile_message_start(o);
    io::eprint(lit("` has a shared memory; build with `--shared-memory`\n"));
    return true;
  }
  if (profile->memory_mode == wasm::kMemoryUnshared && b->shared_memory) {
    host_profile_message_start(o);
    io::eprint(lit("` has a memory that is not shared; remove `--shared-memory`\n"));
    return true;
  }
  if (profile->max_pages == config::kMaxPagesNotGiven) return false;
  uint64_t m = profile->max_pages;
  // Comes before the comparison with `--max-pages`, because raising that option cannot help here:
  // check_wasm_lib_options refuses more than 65536 on wasm32. The advice is therefore another
  // target.
  if (kind == config::TargetKind::Wasm32 && m > kWasm32MaxPages) {
    host_profile_message_start(o);
    io::eprint(lit("` has a memory of up to "));
    eprint_u64(m);
    io::eprint(lit(" pages, which is beyond wasm32 (at most "));
    eprint_u64(kWasm32MaxPages);
    io::eprint(lit(" pages); build with `--target wasm64`\n"));
    return true;
  }
  // The build's maximum must cover the profile's. If the build allows 100 pages, a profile with
  // 100 passes and one with 101 is refused.
  if (wasm::wasm_max_pages(b) < m) {
    host_profile_message_start(o);
    io::eprint(lit("` has a memory of up to "));
    eprint_u64(m);
    io::eprint(lit(" pages; `--max-pages` must be at least "));
    eprint_u64(m);
    io::eprint(lit("\n"));
    return true;
  }
  return false;
}

// Returns 0 when the profile fits, 1 when its text has an error, and 2 when it cannot be read,
// memory runs out or it conflicts with the options. The caller's arena must outlive the build
// options, since host_text refers to the text read into it.
int load_host_profile(mem::Arena* arena, Options* o, config::TargetKind kind) {
  Bytes text{nullptr, 0};
  if (!read_host_profile_file(o->host_path, arena, &text)) return 2;
  wasm::HostProfile profile{};
  wasm::HostProfileError err{};
  uint32_t parsed = wasm::parse_host_profile(text, &profile, &err);
  if (parsed == 2) {
    wasm::host_profile_free(&profile, &err);
    return out_of_memory();
  }
  if (parsed == 1) {
    wasm::print_host_profile_error(o->host_path, &err);
    wasm::host_profile_free(&profile, &err);
    return 1;
  }
  config::BuildOptions* b = &o->build_options;
  b->host_path = o->host_path;
  b->host_text = text;
  b->host_module = profile.module;
  // Must come before the profile is freed, as it reads the mode and page limit. The host fields
  // set above stay set even when this fails.
  int status = check_host_profile(o, &profile, kind) ? 2 : 0;
  wasm::host_profile_free(&profile, &err);
  return status;
}

// Returns 0 to go on, or the exit status after a message: 2 for a refused option, and 1 only for
// an error in the host profile's text.
int check_options(Bytes command, Options* o, config::TargetKind kind, bool wasm) {
  config::BuildOptions* b = &o->build_options;
  if (check_prelude_option(command, o)) return 2;
  if (is(command, lit("examples"))) {
    b->examples_only = 1;
    // Turning results on here also puts the paths of `examples` under the space check below, and
    // it is why the `--results` test has to let this command through.
    o->results = 1;
    if (o->has_output || o->has_resources) {
      io::eprint(
          lit("zarn: `examples` writes no program, so `-o` and `--resources` do not apply\n"));
      return 2;
    }
  }
  if (validate_options(command, o, kind)) return 2;
  if (check_coverage_options(command, o, kind)) return 2;
  if (o->results && !is(command, lit("build")) && !is(command, lit("examples"))) {
    io::eprint(lit("zarn: `--results` applies to `build` only\n"));
    return 2;
  }
  if (o->results) {
    for (uint64_t i = 0; i < o->positional_count; i++) {
      if (has_space(o->positionals[i])) {
        report_path_with_space(o->positionals[i]);
        return 2;
      }
    }
    if (o->has_stream && has_space(o->stream_path)) {
      report_path_with_space(o->stream_path);
      return 2;
    }
  }
  // validate_options has passed, so a host profile implies `--lib` on a wasm target, with page
  // limits already checked.
  if (o->has_host) {
    // The profile text stays in this arena's region for the later phases
    // (the import check parses it again); it is never released.
    mem::Arena arena{};
    int status = load_host_profile(&arena, o, kind);
    if (status != 0) return status;
  }
  // Catches wasm programs; a wasm library with resources was already refused in
  // check_wasm_lib_options.
  if (wasm && o->has_resources) {
    io::eprint(lit("zarn: --resources applies to the x86-64 target only\n"));
    return 2;
  }
  if (wasm && b->opt_level != 0) {
    io::eprint(lit("zarn: -O1 is for the x86-64, linux-arm64 and linux-riscv64 back ends; the "));
    io::eprint(o->target_name);
    io::eprint(lit(" back end has no register allocation yet\n"));
    return 2;
  }
  if (o->asm_requested) {
    io::eprint(lit("zarn: --asm is not available yet\n"));
    return 2;
  }
  return 0;
}

}  // namespace driver
