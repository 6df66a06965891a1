#include "driver/pipeline.h"

#include <cstring>

#include "driver/c_header_step.h"
#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/compile_native.h"
#include "driver/dispatch.h"
#include "driver/source.h"
#include "driver/validate.h"
#include "examples/coverage.h"
#include "examples/driver.h"
#include "examples/instrument.h"
#include "front/diagnostics.h"
#include "front/loader.h"
#include "image/ar.h"
#include "image/library.h"
#include "image/linux_arm64_link.h"
#include "image/linux_riscv64_link.h"
#include "image/linux_x64_link.h"
#include "image/macos_link.h"
#include "image/pe.h"
#include "image/resources.h"
#include "ir/image.h"
#include "runtime/io.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/contracts.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "wasm/build.h"

namespace driver {

// The path the output is named after: the stream of a tree-stream build,
// else the root source.
mem::Bytes output_basis(const BuildRequest* request) {
  return request->stream.len != 0 ? request->stream : request->source;
}

int phase_not_built(bufio::Writer* w) {
  bufio::flush(w);
  print_usage();
  return 2;
}

bool examples_compile(sema::CompileState* st, ir::Image* image) {
  CompileLoop loop{};
  return compile_native_program(st, image, &loop);
}

image::CompileOutcome library_compile(sema::CompileState* st, ir::Image* image) {
  front::diagnostics_clear(&st->diagnostics);
  CompileLoop loop{};
  if (!compile_native_program(st, image, &loop)) return image::CompileOutcome::OutOfMemory;
  return loop.not_built != 0 ? image::CompileOutcome::NotBuilt : image::CompileOutcome::Done;
}

namespace {

bool is_separator(uint8_t c) { return c == '/' || c == '\\'; }

// Checks the external functions of the program against what the target
// can provide, recording a diagnostic for each it cannot. Windows serves
// every import through the loader; the wasm targets have no native compile.
void check_target_imports(sema::CompileState* st) {
  switch (st->target) {
    case config::TargetKind::WindowsX64:
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      return;
    case config::TargetKind::LinuxX64:
      image::check_target_imports_linux(st);
      return;
    case config::TargetKind::LinuxArm64:
      image::check_target_imports_linux_arm64(st);
      return;
    case config::TargetKind::LinuxRiscv64:
      image::check_target_imports_linux_riscv64(st);
      return;
    case config::TargetKind::MacosArm64:
      image::check_target_imports_macos_arm64(st);
      return;
  }
}

// The loaded file of the program that `output` names (the same file under
// any path), or kNoFile. A path that names no existing file names none.
inline constexpr front::FileIndex kNoFile = 0xFFFF'FFFF;

front::FileIndex input_named_by(const sema::CompileState* st, mem::Bytes output) {
  uint64_t volume = 0, index = 0;
  if (!os::file_identity(output, &volume, &index)) return kNoFile;
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    const front::SourceFile* f = front::file_at(st, i);
    if (f->is_std) continue;
    uint64_t v = 0, x = 0;
    if (os::file_identity(f->path, &v, &x) && v == volume && x == index) return i;
  }
  return kNoFile;
}

// "zarn: <path>: refusing to overwrite <what> (<other>); <advice>".
void report_refused_overwrite(mem::Bytes path, mem::Bytes what, mem::Bytes other, mem::Bytes advice) {
  io::eprint(mem::lit("zarn: "));
  io::eprint(path);
  io::eprint(mem::lit(": refusing to overwrite "));
  io::eprint(what);
  io::eprint(mem::lit(" ("));
  io::eprint(other);
  io::eprint(mem::lit("); "));
  io::eprint(advice);
  io::eprint(mem::lit("\n"));
}

// True when both paths name one existing file.
bool same_existing_file(mem::Bytes a, mem::Bytes b) {
  uint64_t va = 0, xa = 0, vb = 0, xb = 0;
  return os::file_identity(a, &va, &xa) && os::file_identity(b, &vb, &xb) && va == vb && xa == xb;
}

void report_header_over_output(mem::Bytes header, mem::Bytes output) {
  report_refused_overwrite(header, mem::lit("the output of the build"), output,
                           mem::lit("choose another path for --header"));
}

// The header path of a library build, before anything is written: neither
// an input of the build nor the library file itself (the same path, or one
// existing file under two paths). 0, or 2 after the refusal.
int check_header_path(const sema::CompileState* st, const BuildRequest* request) {
  mem::Bytes header = st->options.header_path;
  front::FileIndex input = input_named_by(st, header);
  if (input != kNoFile) {
    report_refused_overwrite(header, mem::lit("an input of the build"), front::file_at(st, input)->path,
                             mem::lit("choose another path for --header"));
    return 2;
  }
  if (mem::eq(header, request->output) || same_existing_file(header, request->output)) {
    report_header_over_output(header, request->output);
    return 2;
  }
  return 0;
}

// The Windows executable: the resource description (when one was given) is
// read first, so that none of its errors leaves a file behind; then the
// image is laid out in place in the code buffer and written. 0, 1 or 2.
int write_windows_x64(const sema::CompileState* st, ir::Image* image, const BuildRequest* request,
                      sema::FnIndex main) {
  image::ResourceDescription resources;
  image::resource_description_init(&resources);
  if (request->has_resources) {
    int status = image::parse_resources(request->resources, &resources);
    if (status != 0) {
      image::resource_description_free(&resources);
      return status;
    }
    image->has_resources = 1;
  }
  image::PeStatus pe = image::pe_write_image(st, image, main, &resources);
  image::resource_description_free(&resources);
  switch (pe) {
    case image::PeStatus::Ok:
      return write_named_output(st, request, mem::buffer_bytes(&image->code));
    case image::PeStatus::OutOfMemory:
      return out_of_memory();
    case image::PeStatus::TooLarge:
      io::eprint(mem::lit("zarn: "));
      io::eprint(image::pe_status_text(pe));
      io::eprint(mem::lit("\n"));
      return 1;
  }
  return 1;
}

// The executable of a clean program whose every function was compiled:
// linked for its target, named, and written. 0, 1 (a link error was
// printed) or 2.
int write_phase(sema::CompileState* st, ir::Image* image, const BuildRequest* request, sema::FnIndex main,
                bufio::Writer* w) {
  image::LinkedFile out{};
  int status = 0;
  switch (st->target) {
    case config::TargetKind::LinuxX64:
      status = image::link_linux_x64(st, image, main, &out);
      break;
    case config::TargetKind::LinuxArm64:
      status = image::link_linux_arm64(st, image, main, &out);
      break;
    case config::TargetKind::LinuxRiscv64:
      status = image::link_linux_riscv64(st, image, main, &out);
      break;
    case config::TargetKind::MacosArm64:
      // The code signature names the program by the output's base name.
      status = image::link_macos_arm64(st, image, main,
                                       output_base_name(request->source, request->has_output, request->output),
                                       &out.region);
      out.file = mem::buffer_bytes(&out.region);
      break;
    case config::TargetKind::WindowsX64:
      return write_windows_x64(st, image, request, main);
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      // Their writers are not built yet.
      return phase_not_built(w);
  }
  if (status != 0) return status;
  status = write_named_output(st, request, out.file);
  // The file's bytes, as large as the program, are left to the process exit
  // when it follows: unmapping them costs a TLB flush and the freeing of
  // every page for nothing.
  if (!st->options.exit_after) mem::buffer_release(&out.region);
  return status;
}

// The map's file "<output less .exe>.zcm" beside the program. 0 or 2.
int write_coverage_map_file(const BuildRequest* request, mem::Bytes map) {
  mem::Buffer output{}, name{};
  mem::Bytes out = request->output;
  bool ok = true;
  if (!request->has_output) {
    ok = mem::buffer_init(&output, 1, examples::kCoverageNameFirstRoom) &&
         default_output_name(output_basis(request), &output, request->kind);
    out = mem::buffer_bytes(&output);
  }
  ok = ok && mem::buffer_init(&name, 1, examples::kCoverageNameFirstRoom) && examples::coverage_map_name(out, &name);
  int status = 0;
  if (!ok) {
    status = out_of_memory();
  } else if (!write_output_file(mem::buffer_bytes(&name), map, false)) {
    status = 2;
  }
  mem::buffer_release(&output);
  mem::buffer_release(&name);
  return status;
}

// The write phase of a coverage build: the map is made before anything is
// written and its SHA-256 becomes the image's build id (the PE writer copies
// it into the coverage section); the map file follows the program.
int write_with_coverage(sema::CompileState* st, ir::Image* image, const BuildRequest* request, sema::FnIndex main,
                        bufio::Writer* w) {
  if (!st->options.coverage && !st->options.coverage_map_only) return write_phase(st, image, request, main, w);
  mem::Buffer map{};
  if (!mem::buffer_init(&map, 1, examples::kCoverageMapFirstRoom) || !examples::write_coverage_map(st, image, &map)) {
    mem::buffer_release(&map);
    return out_of_memory();
  }
  examples::coverage_build_id(mem::buffer_bytes(&map), image->build_id);
  int status = write_phase(st, image, request, main, w);
  if (status == 0) status = write_coverage_map_file(request, mem::buffer_bytes(&map));
  mem::buffer_release(&map);
  return status;
}


// An object asked for under an archive name goes into a one-member archive
// whose member is named after the output with the object suffix.
int wrap_in_archive(const BuildRequest* request, mem::Bytes* file) {
  image::ArchiveKind kind = image::ArchiveKind::Gnu;
  (void)image::archive_kind(request->output, &kind);
  mem::Bytes stem = image::file_stem(request->output);
  mem::Bytes suffix = object_suffix(request->kind);
  uint8_t name[os::PATH_CAPACITY + 8];
  if (stem.len > os::PATH_CAPACITY) stem.len = os::PATH_CAPACITY;
  mem::copy(mem::MutBytes{name, stem.len}, stem);
  mem::copy(mem::MutBytes{name + stem.len, suffix.len}, suffix);
  image::ArchiveMember member{mem::Bytes{name, stem.len + suffix.len}, *file};
  return image::build_archive(kind, &member, 1, file);
}

// `build --lib` on a native target: the library writer compiles and checks
// the program and makes the file's bytes; the examples run before anything
// is written.
int build_library_output(sema::CompileState* st, ir::Image* image, const BuildRequest* request, bufio::Writer* w) {
  mem::Buffer bytes{};
  mem::Bytes dll_name = output_base_name(output_basis(request), request->has_output, request->output);
  int status = image::build_library(st, image, w, request->source, dll_name, true, library_compile, &bytes);
  if (status == image::kLibraryNotBuilt) status = phase_not_built(w);
  // `ends` wants the findings only: no examples run, nothing is written.
  bool done = st->options.stop_after_compile != 0;
  if (status == 0 && !done) {
    mem::Bytes directory = examples::directory_of(request->has_output ? request->output : request->source);
    status = examples::run_examples(request->source, directory, st, w, request->results, examples_compile);
    // `examples` stops after them.
    done = st->options.examples_only != 0;
  }
  if (done) {
    mem::buffer_release(&bytes);
    return status;
  }
  mem::Bytes file = mem::buffer_bytes(&bytes);
  if (status == 0 && ends_with_ignoring_case(request->output, archive_suffix(request->kind))) {
    status = wrap_in_archive(request, &file);
  }
  // The header is made before anything is written, so that a function it
  // cannot declare leaves no library behind either; it is written last.
  mem::Buffer header{};
  if (status == 0) status = prepare_c_header(st, w, &header);
  if (status == 0 && header.length != 0) status = check_header_path(st, request);
  if (status == 0) status = write_named_output(st, request, file);
  // A header path that reaches the output through another spelling (./m.o
  // for m.o) shows itself only once the output exists.
  if (status == 0 && header.length != 0 && same_existing_file(st->options.header_path, request->output)) {
    report_header_over_output(st->options.header_path, request->output);
    status = 2;
  }
  if (status == 0 && header.length != 0) {
    status = write_c_header_file(st->options.header_path, mem::buffer_bytes(&header));
  }
  mem::buffer_release(&header);
  mem::buffer_release(&bytes);
  return status;
}

// A wasm program or library: the module is built in memory, the examples
// run, and the file is written (nothing for `ends` and `examples`).
int build_wasm_program(sema::CompileState* st, const BuildRequest* request, bufio::Writer* writer) {
  wasm::WasmModule module{};
  int status = wasm::build_wasm_module(st, &module, writer, request->source);
  if (status == 0 && !st->options.stop_after_compile) {
    mem::Bytes directory = examples::directory_of(request->has_output ? request->output : request->source);
    status = examples::run_examples(request->source, directory, st, writer, request->results, examples_compile);
  }
  if (status == 0 && !st->options.stop_after_compile && !st->options.examples_only) {
    status = write_named_output(st, request, module.file);
  }
  wasm::wasm_module_free(&module);
  return status;
}

// The phases of build_program_into, printing through `writer`.
int run_phases(sema::CompileState* st, const BuildRequest* given, ir::Image* image, bufio::Writer* writer) {
  BuildRequest loaded = *given;
  const BuildRequest* request = &loaded;
  int status = 0;
  if (given->from_tree) {
    status = load_tree_stream_file(st, given->source, writer, given->node_numbers);
    if (status != 0) return status;
    loaded.stream = given->source;
    loaded.source = front::file_at(st, 0)->path;
  } else {
    status = load_phase(st, request->source, writer);
    if (status != 0) return status;
  }

  if (st->options.coverage) {
    // The coverage runtime: the start code and the exit path call into it.
    if (!front::load_named_module(st, mem::lit("__zarn_cov"))) return out_of_memory();
  }
  if (request->results) {
    for (front::FileIndex i = 0; i < st->file_count; i++) {
      const front::SourceFile* f = front::file_at(st, i);
      if (!f->is_std && has_space(f->path)) {
        report_path_with_space(f->path);
        return 2;
      }
    }
  }
  if (st->options.checked) {
    // The program itself checks its `assume` lines; the collect phase
    // empties what resolving the new `use` lines recorded.
    examples::InstrumentSwitches checks = examples::checked_build_switches();
    if (!examples::instrument_contracts(st, &checks)) return out_of_memory();
  }
  status = collect_phase(st, writer);
  if (status != 0) return status;
  bool native = st->target != config::TargetKind::Wasm32 && st->target != config::TargetKind::Wasm64;
  if (st->options.lib && native) {
    return build_library_output(st, image, request, writer);
  }
  // A wasm program or, with --lib, a wasm library.
  if (!native) return build_wasm_program(st, request, writer);
  sema::FnIndex main = 0;
  bool complete = false;
  status = compile_native(st, image, writer, request->source, &main, &complete);
  // `ends` wants the findings only: no examples run, nothing is written.
  if (status == 0 && !st->options.stop_after_compile) {
    // The examples run after compiling and before anything is written, so
    // a failing example leaves no output; `examples` stops after them.
    mem::Bytes directory = examples::directory_of(request->has_output ? request->output : request->source);
    status = examples::run_examples(request->source, directory, st, writer, request->results, examples_compile);
  }
  if (status == 0 && !st->options.stop_after_compile && !st->options.examples_only) {
    // A function whose generator is not built yet left the image without
    // code: nothing is written.
    status = complete ? write_with_coverage(st, image, request, main, writer) : phase_not_built(writer);
  }
  return status;
}

}  // namespace

int cmd_build(const BuildRequest* request) {
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  // The process ends after this command: like the state, the image and the
  // compile loop's context are left to its exit.
  config::BuildOptions options = *request->options;
  options.exit_after = 1;
  BuildRequest r = *request;
  r.options = &options;
  ir::Image image{};
  return build_program_into(&state, &r, &image);
}

int build_program(sema::CompileState* st, const BuildRequest* request) {
  ir::Image image{};
  int status = build_program_into(st, request, &image);
  ir::image_free(&image);
  return status;
}

int build_program_into(sema::CompileState* st, const BuildRequest* request, ir::Image* image) {
  st->wasm32 = config::target_info(request->kind).pointer_size == 4 ? 1 : 0;
  st->target = request->kind;
  st->std_override = config::TargetKind::WindowsX64;
  st->options = *request->options;
  // The phases print to standard error only; the standard-output Writer
  // stays unused.
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  int status = run_phases(st, request, image, &writers.err);
  bufio::flush(&writers.err);
  // A command that builds many programs reserves new Writers for each.
  if (!st->options.exit_after) mem::release(&writers.arena);
  return status;
}


int load_program(sema::CompileState* st, mem::Bytes path) {
  os::File file{};
  if (!open_source(path, &file)) return 2;
  if (!sema::build_init(st)) {
    os::close_file(&file);
    return out_of_memory();
  }
  bool read_failed = false;
  if (!front::load_root_file(st, path, &file, &read_failed)) {
    if (read_failed) {
      report_os_error(path);
      return 2;
    }
    return out_of_memory();
  }
  if (!front::load_build(st)) return out_of_memory();
  return 0;
}

int load_phase(sema::CompileState* st, mem::Bytes path, bufio::Writer* w) {
  int status = load_program(st, path);
  if (status != 0) return status;
  uint64_t printed = front::print_diagnostics_by_file(w, st);
  bufio::flush(w);
  // A failed append while recording, or no room to sort, loses diagnostics:
  // the build cannot go on as if the program were clean.
  if (st->out_of_memory) return out_of_memory();
  return printed != 0 ? 1 : 0;
}

int collect_phase(sema::CompileState* st, bufio::Writer* w) {
  front::diagnostics_clear(&st->diagnostics);
  if (!sema::collect_declarations(st)) {
    bufio::flush(w);
    return out_of_memory();
  }
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) return out_of_memory();
  return errors != 0 ? 1 : 0;
}

int compile_native(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                   sema::FnIndex* main, bool* complete) {
  *main = 0;
  *complete = false;
  // The wasm targets check their bodies with their own checker instance,
  // which is not built yet; the native checker never sees them.
  if (st->target == config::TargetKind::Wasm32 || st->target == config::TargetKind::Wasm64) return phase_not_built(w);
  // The collect phase printed its diagnostics already.
  front::diagnostics_clear(&st->diagnostics);
  CompileLoop loop{};
  if (!compile_native_program(st, image, &loop)) {
    bufio::flush(w);
    return out_of_memory();
  }
  // A library has no `main`; its writers add checks of their own (a library
  // must export a function) and are not built yet, so a clean library stops
  // below whatever the command.
  bool lib = st->options.lib != 0;
  if (!lib) {
    if (!sema::find_main(st, main)) {
      *main = 0;
      // Nothing the bodies reported is printed: the program cannot run.
      bufio::write(w, source);
      bufio::write(w, mem::lit(": error: the program has no `main` function\n"));
      bufio::flush(w);
      return 1;
    }
    check_target_imports(st);
    check_main_signature(st, *main);
  }
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) return out_of_memory();
  if (errors != 0) return 1;
  // The evaluation report follows a compile without errors (lib: no main).
  if (!lib && st->options.ctfe_report && image->ctfe_report.length != 0) {
    bufio::write(w, mem::buffer_bytes(&image->ctfe_report));
    bufio::flush(w);
  }
  if (lib) return phase_not_built(w);
  *complete = loop.not_built == 0 && image->failed_count == 0;
  return 0;
}

int compile_phase(sema::CompileState* st, bufio::Writer* w, mem::Bytes source) {
  ir::Image image{};
  sema::FnIndex main = 0;
  bool complete = false;
  int status = compile_native(st, &image, w, source, &main, &complete);
  ir::image_free(&image);
  return status;
}

// Names the output (the -o path, or the source path without its
// extension and with the target's suffix), refuses a name that is not
// ASCII or that names an input of the build, and writes the bytes. 0 or 2
// (message printed); nothing is written on a refusal.
int write_named_output(const sema::CompileState* st, const BuildRequest* request, mem::Bytes bytes) {
  mem::Buffer name_buf{};
  mem::Bytes name = request->output;
  if (!request->has_output) {
    if (!mem::buffer_init(&name_buf, 1, 256) || !default_output_name(output_basis(request), &name_buf, request->kind)) {
      mem::buffer_release(&name_buf);
      return out_of_memory();
    }
    name = mem::buffer_bytes(&name_buf);
  }
  int status = 0;
  for (uint64_t i = 0; i < name.len; i++) {
    if (name.ptr[i] >= 0x80) {
      report_non_ascii_path(name);
      status = 2;
      break;
    }
  }
  front::FileIndex input = status == 0 ? input_named_by(st, name) : kNoFile;
  if (input != kNoFile) {
    report_refused_overwrite(name, mem::lit("an input of the build"), front::file_at(st, input)->path,
                             mem::lit("choose another output path with -o"));
    status = 2;
  }
  os::WriteFailure failure;
  if (status == 0 && !write_build_output(name, bytes, st->options.lib != 0, request->kind, &failure)) {
    report_write_error(name, &failure);
    status = 2;
  }
  mem::buffer_release(&name_buf);
  return status;
}

bool is_unix_target(config::TargetKind kind) { return config::target_info(kind).unix; }

uint64_t last_separator_end(mem::Bytes p) {
  for (uint64_t k = p.len; k > 0; k--) {
    if (is_separator(p.ptr[k - 1])) return k;
  }
  return 0;
}

uint64_t extension_start(mem::Bytes p, uint64_t end, uint64_t start) {
  for (uint64_t k = end; k > start + 1; k--) {
    if (p.ptr[k - 1] == '.') return k - 1;
  }
  return end;
}

bool default_output_name(mem::Bytes path, mem::Buffer* buf, config::TargetKind kind) {
  uint64_t stem_end = extension_start(path, path.len, last_separator_end(path));
  if (!mem::buffer_append(buf, path.ptr, stem_end)) return false;
  mem::Bytes suffix{nullptr, 0};
  switch (kind) {
    case config::TargetKind::WindowsX64:
      suffix = mem::lit(".exe");
      break;
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      suffix = mem::lit(".wasm");
      break;
    case config::TargetKind::LinuxX64:
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::LinuxRiscv64:
    case config::TargetKind::MacosArm64:
      break;
  }
  return mem::buffer_append(buf, suffix.ptr, suffix.len);
}

mem::Bytes output_base_name(mem::Bytes path, bool has_output, mem::Bytes output) {
  if (has_output) {
    uint64_t start = last_separator_end(output);
    return mem::Bytes{output.ptr + start, output.len - start};
  }
  uint64_t start = last_separator_end(path);
  uint64_t end = extension_start(path, path.len, start);
  return mem::Bytes{path.ptr + start, end - start};
}

bool write_build_output(mem::Bytes path, mem::Bytes bytes, bool lib, config::TargetKind kind,
                        os::WriteFailure* failure) {
  // Through a temporary file and a rename: a failed or interrupted write
  // never leaves a truncated file in place of the previous output, and a
  // program still running from the previous output keeps its file.
  return os::write_file_with_mode(path, bytes, is_unix_target(kind) && !lib, failure);
}

}  // namespace driver
