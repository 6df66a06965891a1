#include "driver/pipeline.h"

#include <cstring>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/dispatch.h"
#include "driver/source.h"
#include "driver/validate.h"
#include "front/diagnostics.h"
#include "front/loader.h"
#include "front/std_select.h"
#include "runtime/io.h"
#include "runtime/os.h"
#include "sema/collect.h"

namespace driver {

namespace {

// A phase whose subsystem is not built yet ends the command like an
// unmatched command does.
int phase_not_built(bufio::Writer* w) {
  bufio::flush(w);
  print_usage();
  return 2;
}

bool is_separator(uint8_t c) { return c == '/' || c == '\\'; }

}  // namespace

int cmd_build(const BuildRequest* request) {
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  return build_program(&state, request);
}

int build_program(sema::CompileState* st, const BuildRequest* request) {
  st->wasm32 = config::target_info(request->kind).pointer_size == 4 ? 1 : 0;
  st->target = request->kind;
  st->std_override = config::TargetKind::WindowsX64;
  st->options = *request->options;
  // The phases print to standard error only; the standard-output Writer
  // stays unused.
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  bufio::Writer* writer = &writers.err;

  if (request->from_tree) {
    // Reading a tree stream belongs to the syntax tree tools, not built yet.
    return phase_not_built(writer);
  }
  int status = load_phase(st, request->source, writer);
  if (status != 0) return status;

  if (st->options.coverage) {
    // The coverage runtime's text is not part of the embedded library yet;
    // without it there is nothing to load.
    mem::Bytes name = mem::lit("__zarn_cov");
    if (front::std_source(front::std_kind(st), name).len == 0) return phase_not_built(writer);
    if (!front::load_named_module(st, name)) return out_of_memory();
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
    // The contract instrumentation is not built yet.
    return phase_not_built(writer);
  }
  status = collect_phase(st, writer);
  if (status != 0) return status;
  return compile_phase(st, writer);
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

int compile_phase(sema::CompileState* st, bufio::Writer* w) {
  // The wasm targets check their bodies with their own checker instance,
  // which is not built yet; the native checker never sees them.
  if (st->target == config::TargetKind::Wasm32 || st->target == config::TargetKind::Wasm64) return phase_not_built(w);
  int status = check_body_phase(st, w);
  if (status != 0) return status;
  return phase_not_built(w);
}

int check_body_phase(sema::CompileState* st, bufio::Writer* w) {
  // The collect phase printed its diagnostics already.
  front::diagnostics_clear(&st->diagnostics);
  sema::CompileState copy;
  check::private_state_copy(&copy, st);
  check::FnCtx ctx;
  if (!check::fn_ctx_init(&ctx, &copy)) return out_of_memory();
  const sema::FnTable* fns = &st->decls.fns;
  bool ok = true;
  for (uint32_t fn = 0; ok && fn < fns->count; fn++) {
    if (!check::fn_has_checkable_body(st, fn)) continue;
    check::check_function(&ctx, fn);
    ok = !copy.out_of_memory && check::merge_function_diagnostics(st, &copy);
  }
  check::fn_ctx_free(&ctx);
  if (!ok) return out_of_memory();
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) return out_of_memory();
  return errors != 0 ? 1 : 0;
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

bool write_build_output(mem::Bytes path, mem::Bytes bytes, bool lib, config::TargetKind kind) {
  return os::write_file_with_mode(path, bytes, is_unix_target(kind) && !lib);
}

}  // namespace driver
