#include "driver/test_image_step.h"

#include <cstring>

#include "driver/command_io.h"
#include "driver/pipeline.h"
#include "examples/audit_lists.h"
#include "examples/test_image.h"
#include "front/diagnostics.h"
#include "front/loader.h"
#include "image/pe.h"
#include "image/resources.h"
#include "ir/image.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

// The function `name` declared at the top level of the runtime (the root
// module); false when it is missing or is not a function.
bool runtime_function(const sema::CompileState* st, Bytes name, sema::FnIndex* fn) {
  sema::DeclEntry e = sema::find_decl_in_module(st, 0, sema::kNamespaceDecls, name);
  if (e == sema::kNoEntry || static_cast<sema::DeclKind>(st->decl_index.kind[e]) != sema::DeclKind::Fn) return false;
  *fn = st->decl_index.id[e];
  return true;
}

// The runtime loaded from its embedded text under the path of its copy,
// collected and compiled into `image`; *main is its entry. 0, 1 (the
// diagnostics were printed) or 2 (message printed).
int compile_runtime(sema::CompileState* st, ir::Image* image, Bytes source, bufio::Writer* w, sema::FnIndex* main) {
  if (!sema::build_init(st)) return out_of_memory();
  if (!front::load_embedded_root(st, source, examples::test_image_runtime_text()) || !front::load_build(st)) {
    return out_of_memory();
  }
  uint64_t printed = front::print_diagnostics_by_file(w, st);
  bufio::flush(w);
  if (st->out_of_memory) return out_of_memory();
  if (printed != 0) return 1;
  int status = collect_phase(st, w);
  if (status != 0) return status;
  bool complete = false;
  status = compile_native(st, image, w, source, main, &complete);
  if (status == 0 && !complete) status = phase_not_built(w);
  return status;
}

// The runtime compiled, its handler address patched and the image written
// to <out>, marked read-only. 0, 1 or 2.
int build_image(Bytes out, Bytes source, const config::BuildOptions* options, bufio::Writer* w) {
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  state.target = config::TargetKind::WindowsX64;
  state.std_override = config::TargetKind::WindowsX64;
  state.options = *options;
  ir::Image image{};
  sema::FnIndex main = 0;
  int status = compile_runtime(&state, &image, source, w, &main);
  sema::FnIndex placeholder = 0, handler = 0, entry = 0;
  if (status == 0 && (!runtime_function(&state, lit("fault_handler_address"), &placeholder) ||
                      !runtime_function(&state, lit("on_exception"), &handler) ||
                      !runtime_function(&state, lit("main"), &entry))) {
    status = examples::test_image_failure(lit("the runtime is incomplete"));
  }
  if (status == 0 && !examples::patch_handler_address(&image, placeholder, handler)) {
    status = examples::test_image_failure(lit("out of memory"));
  }
  if (status == 0) {
    image::ResourceDescription resources;
    image::resource_description_init(&resources);
    image::PeStatus pe = image::pe_write_image(&state, &image, entry, &resources);
    image::resource_description_free(&resources);
    if (pe != image::PeStatus::Ok) {
      status = examples::test_image_failure(pe == image::PeStatus::OutOfMemory ? lit("out of memory")
                                                                              : image::pe_status_text(pe));
    }
  }
  // Through a temporary file and a rename: a read-only image of an
  // earlier run is replaced.
  if (status == 0 && !os::write_file(out, mem::buffer_bytes(&image.code))) {
    status = examples::test_image_failure(lit("cannot write the image"));
  }
  if (status == 0) os::mark_read_only(out);
  ir::image_free(&image);
  sema::free_build(&state);
  return status;
}

}  // namespace

int write_test_image(const examples::CaseAudit* audit, Bytes out, const config::BuildOptions* options) {
  int status = examples::write_alone_list(audit, out);
  if (status != 0 || audit->audited_count == 0) return status;
  mem::Buffer source{};
  if (!mem::buffer_init(&source, 1, out.len + 4) || !examples::join_image_path(&source, out, lit(".zr"))) {
    return examples::test_image_failure(lit("out of memory"));
  }
  // An empty list until the image stands.
  examples::write_case_list(audit, out, true);
  if (!os::write_file(mem::buffer_bytes(&source), examples::test_image_runtime_text())) {
    status = examples::test_image_failure(lit("cannot write the runtime source"));
  }
  CommandWriters writers{};
  if (status == 0 && !command_writers_init(&writers)) status = 2;
  if (status == 0) {
    status = build_image(out, mem::buffer_bytes(&source), options, &writers.err);
    bufio::flush(&writers.err);
    mem::release(&writers.arena);
  }
  if (status == 0) status = examples::write_case_list(audit, out, false);
  mem::buffer_release(&source);
  return status;
}

}  // namespace driver
