// The commands of the syntax tree tools: `tree` (the clean build as a tree
// stream on standard output, then on like `examples` with node ids in its
// diagnostics), `print` (one file of a stream as source text) and `nodes`
// (the node schema).
#include <cstring>

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/pipeline.h"
#include "driver/source.h"
#include "examples/driver.h"
#include "front/diagnostics.h"
#include "image/library.h"
#include "ir/image.h"
#include "runtime/io.h"
#include "tree/commands.h"
#include "tree/printer.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"

namespace driver {

namespace {

// The file `print` shows: the one named, else "main.zr", else the first.
// kNoFile-like count when the name is not in the stream.
uint64_t choose_stream_file(const tree::TreeStream* s, mem::Bytes name) {
  mem::Bytes want = name.len != 0 ? name : mem::lit("main.zr");
  for (uint64_t i = 0; i < s->file_count; i++) {
    if (tree::same_bytes(s->files[i].name, want)) return i;
  }
  return name.len != 0 ? s->file_count : 0;
}

// The compile step of `tree` after the collect phase: a library (exports
// not required) or a program, then the examples; nothing is written.
int compile_and_run_examples(sema::CompileState* st, mem::Bytes path, bufio::Writer* w) {
  switch (st->target) {
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
      // The wasm back end is not built yet.
      return phase_not_built(w);
    case config::TargetKind::WindowsX64:
    case config::TargetKind::LinuxX64:
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::LinuxRiscv64:
    case config::TargetKind::MacosArm64:
      break;
  }
  ir::Image image{};
  int status = 0;
  if (st->options.lib) {
    mem::Buffer bytes{};
    status = image::build_library(st, &image, w, path, path, false, library_compile, &bytes);
    if (status == image::kLibraryNotBuilt) status = phase_not_built(w);
    mem::buffer_release(&bytes);
  } else {
    sema::FnIndex main = 0;
    bool complete = false;
    status = compile_native(st, &image, w, path, &main, &complete);
  }
  if (status == 0) status = examples::run_examples(path, examples::directory_of(path), st, w, false, examples_compile);
  ir::image_free(&image);
  return status;
}

}  // namespace

bool build_is_clean(const sema::CompileState* st) {
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    const front::SourceFile* f = front::file_at(st, i);
    if (f->parse_errors.count != 0 || f->generic_aux != 0) return false;
    if (front::next_err_token_fast(f->tokens.kinds, 0, f->tokens.count) != f->tokens.count) return false;
  }
  return true;
}

int cmd_tree(mem::Bytes path, config::TargetKind kind, const config::BuildOptions* options) {
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  sema::CompileState* st = &state;
  st->target = kind;
  st->wasm32 = kind == config::TargetKind::Wasm32 ? 1 : 0;
  st->options = *options;
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  bufio::Writer* w = &writers.err;
  int status = load_program(st, path);
  if (status != 0) return status;
  if (build_is_clean(st)) {
    status = tree::write_build_stream(st);
    if (status != 0) return status;
  }
  // Later diagnostics name the stream's node at their token.
  st->node_numbers = 1;
  if (front::print_diagnostics_by_file(w, st) != 0) {
    bufio::flush(w);
    return 1;
  }
  if (st->out_of_memory) return out_of_memory();
  status = collect_phase(st, w);
  if (status != 0) return status;
  status = compile_and_run_examples(st, path, w);
  bufio::flush(w);
  return status;
}

int load_tree_stream_file(sema::CompileState* st, mem::Bytes path, bufio::Writer* w, bool node_marks) {
  mem::Arena input{};
  mem::Bytes bytes{};
  if (!read_input_file(path, &input, &bytes)) return 2;
  bool initialised = false;
  return tree::load_tree_stream(st, bytes, &input, path, w, node_marks, &initialised);
}

int cmd_print(mem::Bytes stream_path, mem::Bytes file_name, bool faithful) {
  mem::Arena input{};
  mem::Bytes bytes{};
  if (!read_input_file(stream_path, &input, &bytes)) return 2;
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  tree::TreeStream stream{};
  tree::TreeStreamError error{};
  if (!tree::read_tree_stream(bytes.ptr, bytes.len, &stream, &error)) {
    if (error.code == static_cast<uint32_t>(tree::StreamErrorCode::OutOfMemory)) return out_of_memory();
    tree::print_stream_error(stream_path, &error, &writers.err);
    return 1;
  }
  uint64_t index = choose_stream_file(&stream, file_name);
  if (index == stream.file_count) {
    io::eprint(mem::lit("zarn: "));
    io::eprint(file_name);
    io::eprint(mem::lit(": not in the tree stream\n"));
    free_tree_stream(&stream);
    return 1;
  }
  tree::SourceOut out{};
  uint8_t mode = faithful ? tree::kPrintFaithful : tree::kPrintFormatted;
  bool ok = tree::print_source(&stream.files[index].tree, mode, bytes.len, &out);
  if (ok) io::print(mem::buffer_bytes(&out.text));
  tree::source_out_release(&out);
  tree::free_tree_stream(&stream);
  mem::release(&input);
  return ok ? 0 : out_of_memory();
}

int cmd_nodes() {
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  bufio::Writer* w = &writers.out;
  bufio::write(w, mem::lit("nodes "));
  bufio::print_decimal_to(w, tree::kSchemaVersion);
  bufio::write(w, mem::lit("\n"));
  for (uint64_t n = tree::kFirstSchemaLine; n <= tree::kLastSchemaLine; n++) {
    bufio::write(w, tree::schema_line(n));
    bufio::write(w, mem::lit("\n"));
  }
  bufio::flush(w);
  return 0;
}

}  // namespace driver
