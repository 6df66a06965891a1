// The listing commands: `build --asm` compiles a whole program with listing
// marks on and prints every function's machine code as assembly text;
// `dis-x64` lists a raw file of x86-64 code as one function. Each builds its
// whole listing in memory and writes it at the end, so that a failing
// command writes nothing to standard output.
#include "config/target.h"
#include "driver/command_io.h"
#include "driver/compile_native.h"
#include "driver/listing_options.h"
#include "driver/pipeline.h"
#include "driver/source.h"
#include "driver/validate.h"
#include "front/diagnostics.h"
#include "front/loader.h"
#include "image/linux_arm64_link.h"
#include "ir/image.h"
#include "listing/a64_listing.h"
#include "listing/program.h"
#include "listing/wasm_dis.h"
#include "listing/x86_listing.h"
#include "runtime/io.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "wasm/build.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

// The listing text's first capacity.
constexpr uint64_t kListingCapacity = 65536;

// A listing form whose lister is not built yet ends, after its option
// checks, like an unmatched command.
int listing_not_built() {
  listing_usage();
  return 2;
}

Bytes listing_text(const mem::Buffer* listing) { return mem::buffer_bytes(listing); }

bool is_aarch64(Bytes isa) { return mem::eq(isa, lit("aarch64")); }

// The target of a listing ISA: "aarch64" lists Linux AArch64 code, the
// x86-64 ISAs Windows code.
config::TargetKind listing_target(Bytes isa) {
  if (mem::eq(isa, lit("wasm32"))) return config::TargetKind::Wasm32;
  if (mem::eq(isa, lit("wasm64"))) return config::TargetKind::Wasm64;
  if (is_aarch64(isa)) return config::TargetKind::LinuxArm64;
  return config::TargetKind::WindowsX64;
}

// The compile state of a listing, as a build of the same options would set
// it up, with listing marks always on.
void set_listing_state(sema::CompileState* st, const ListingOptions* o) {
  st->target = listing_target(o->isa);
  st->wasm32 = st->target == config::TargetKind::Wasm32 ? 1 : 0;
  st->std_override = config::TargetKind::WindowsX64;
  config::BuildOptions* b = &st->options;
  b->opt_level = mem::eq(o->level, lit("O1")) ? 1 : 0;
  b->inlining = o->inline_calls;
  b->ctfe = o->ctfe;
  b->x86_level = mem::eq(o->isa, lit("x86-64-v3")) ? config::X86Level::V3 : config::X86Level::V1;
  b->listing_marks = 1;
  b->coverage = o->coverage;
  b->lib = o->lib;
  b->import_memory = o->import_memory;
  b->shared_memory = o->shared_memory;
  b->max_pages = o->max_pages;
}

// The lister states and lists of a native listing.
struct NativeListing {
  listing::X86Lister lister;
  listing::A64Lister a64;
  listing::SymbolLists symbols;
  listing::CommentLists comments;
  mem::Buffer label;
  mem::Buffer cursors;
};

bool native_listing_init(const sema::CompileState* st, NativeListing* n) {
  return listing::x86_listing_init(&n->lister) && listing::a64_lister_init(&n->a64) &&
         listing::listing_symbols_init(&n->symbols) &&
         mem::buffer_init(&n->label, 1, 128) && listing::line_cursors_init(st, &n->cursors) &&
         listing::listing_comments_init(&n->comments);
}

// Lists function f. 0, or 2 after "zarn: out of memory" or the internal
// error of a relocation name the lister did not take.
int list_native_function(sema::CompileState* st, const ir::Image* image, sema::FnIndex f, NativeListing* n,
                         Bytes isa, mem::Buffer* out) {
  n->label.length = 0;
  bool ok = listing::function_label(st, f, &n->label);
  ok = listing::listing_reloc_names(st, image, f, &n->symbols) && ok;
  x64::ListingSymbols symbols = listing::symbols_view(&n->symbols);
  Bytes code{image->code.region.base + ir::kImageHeaderBytes + image->code_offsets[f], image->code_sizes[f]};
  listing::listing_comments_clear(&n->comments);
  mem::U32s marks{mem::at<uint32_t>(image->line_marks, image->first_marks[f]), image->mark_counts[f]};
  ok = listing::collect_line_comments(st, &n->cursors, st->decls.fns.module[f], marks,
                                      mem::buffer_bytes(&image->listing_text), &n->comments) &&
       ok;
  listing::ListingComments comments = listing::comments_view(&n->comments);
  Bytes label = mem::buffer_bytes(&n->label);
  if (is_aarch64(isa)) ok = ok && listing::a64_list_function(&n->a64, label, code, &symbols, &comments, out);
  else ok = ok && listing::x64_list_function(&n->lister, label, code, &symbols, &comments, out);
  if (!ok) return out_of_memory();
  if (symbols.taken != symbols.offsets.len) {
    io::eprint(lit("zarn: internal error: the listing of `"));
    io::eprint(mem::buffer_bytes(&n->label));
    io::eprint(lit("` lost the name of a call, an import or a string\n"));
    return 2;
  }
  return 0;
}

// Compiles the collected program and lists every function that is not an
// import. 0, 1 after the program's errors, 2 after a failure.
int list_native_program(sema::CompileState* st, bufio::Writer* w, mem::Buffer* out, Bytes isa) {
  // The collect phase printed its diagnostics already.
  front::diagnostics_clear(&st->diagnostics);
  ir::Image image{};
  CompileLoop loop{};
  if (!compile_native_program(st, &image, &loop)) {
    bufio::flush(w);
    return out_of_memory();
  }
  // A program without `main` is listed without complaint.
  sema::FnIndex main = sema::kNoFn;
  if (sema::find_main(st, &main)) check_main_signature(st, main);
  // An import without a Linux counterpart is an error of the program.
  if (st->target == config::TargetKind::LinuxArm64) image::check_target_imports_linux_arm64(st);
  uint8_t sort_failed = 0;
  uint64_t errors = front::print_diagnostics(w, st, &sort_failed);
  bufio::flush(w);
  if (sort_failed || st->out_of_memory) return out_of_memory();
  if (errors != 0) return 1;
  // A generator that is not built yet (AArch64 at -O1) left functions
  // without code: there is nothing true to list.
  if (loop.not_built != 0) return listing_not_built();

  NativeListing n{};
  if (!native_listing_init(st, &n)) return out_of_memory();
  bool ok = mem::buffer_append(out, lit("; target ").ptr, lit("; target ").len);
  ok = mem::buffer_append(out, isa.ptr, isa.len) && ok;
  ok = mem::buffer_append(out, lit("\n; os ").ptr, lit("\n; os ").len) && ok;
  Bytes os_name = listing_os_name(isa);
  ok = mem::buffer_append(out, os_name.ptr, os_name.len) && ok;
  ok = mem::buffer_push_byte(out, '\n') && ok;
  if (!ok) return out_of_memory();
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (fns->imported[f]) continue;
    int status = list_native_function(st, &image, f, &n, isa, out);
    if (status != 0) return status;
  }
  return 0;
}

// The comment entries of every listed function of a wasm module, and for
// the n-th body the first entry and the entry count.
struct WasmComments {
  mem::Buffer cursors;
  listing::CommentLists comments;
  mem::Buffer range_starts;
  mem::Buffer range_counts;
};

bool wasm_comments_init(const sema::CompileState* st, WasmComments* c) {
  return listing::line_cursors_init(st, &c->cursors) && listing::listing_comments_init(&c->comments) &&
         mem::buffer_init(&c->range_starts, 4, 64) && mem::buffer_init(&c->range_counts, 4, 64);
}

// The source lines of each function body, in the order of the code
// section: the functions that are not imports, in row order.
bool collect_wasm_comments(sema::CompileState* st, const wasm::WasmModule* m, WasmComments* c) {
  const sema::FnTable* fns = &st->decls.fns;
  bool ok = true;
  for (sema::FnIndex f = 0; ok && f < fns->count; f++) {
    if (fns->imported[f]) continue;
    uint32_t start = static_cast<uint32_t>(c->comments.offsets.length);
    mem::U32s marks{mem::at<uint32_t>(m->marks, m->mark_start[f]), m->mark_count[f]};
    ok = listing::collect_line_comments(st, &c->cursors, fns->module[f], marks, Bytes{nullptr, 0}, &c->comments);
    ok = ok && mem::buffer_push_u32(&c->range_starts, start) &&
         mem::buffer_push_u32(&c->range_counts, static_cast<uint32_t>(c->comments.offsets.length - start));
  }
  return ok;
}

// Builds the module as `build` writes it (with listing marks; `main` may be
// missing) and prints it through the wasm disassembler, each body with the
// source lines of its function. 0, 1 after the program's errors, 2 after a
// failure.
int list_wasm_program(sema::CompileState* st, Bytes path, bufio::Writer* w, mem::Buffer* out, Bytes os_word) {
  wasm::WasmModule module{};
  int status = wasm::build_wasm_module_for_listing(st, &module, w, path);
  if (status != 0) return status;
  listing::WasmDisasm d{};
  WasmComments c{};
  if (!listing::wasm_opcodes_init(&d) || !wasm_comments_init(st, &c) || !collect_wasm_comments(st, &module, &c)) {
    return out_of_memory();
  }
  d.comments = listing::comments_view(&c.comments);
  d.range_starts = mem::buffer_u32s(&c.range_starts);
  d.range_counts = mem::buffer_u32s(&c.range_counts);
  d.os_word = os_word;
  // The writer's module is well formed; a refusal can only be memory.
  Bytes bytes = module.file;
  if (!listing::dis_wasm_module(bytes.ptr, bytes.len, &d, out)) return out_of_memory();
  return 0;
}

// Reads a whole input file into a fresh arena of its size + 64 bytes.
// False after the message.
bool read_listing_input(Bytes path, mem::Arena* arena, Bytes* data) {
  uint64_t size = 0;
  if (!os::file_size(path, &size)) {
    report_os_error(path);
    return false;
  }
  if (!mem::arena_init(arena, size + 64)) {
    out_of_memory();
    return false;
  }
  if (!os::read_file(path, arena, data)) {
    report_os_error(path);
    return false;
  }
  return true;
}

// Decimal digits only, within 32 bits.
bool parse_mark_number(Bytes text, uint32_t* value) {
  *value = 0;
  if (text.len == 0) return false;
  uint64_t v = 0;
  for (uint64_t i = 0; i < text.len; i++) {
    uint8_t c = text.ptr[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 0xFFFF'FFFFu) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// "<offset>:<line>", both parts decimal and not empty.
bool parse_mark(Bytes text, uint32_t* offset, uint32_t* line) {
  uint64_t colon = 0;
  while (colon < text.len && text.ptr[colon] != ':') colon++;
  if (colon == text.len) return false;
  return parse_mark_number(Bytes{text.ptr, colon}, offset) &&
         parse_mark_number(Bytes{text.ptr + colon + 1, text.len - colon - 1}, line);
}

}  // namespace

int cmd_build_asm() {
  ListingOptions o{};
  if (!parse_listing_options(&o)) return 2;
  sema::CompileState st{};
  set_listing_state(&st, &o);
  // The profile is read, parsed and checked as a build reads it; its text
  // stays in the arena for the build.
  mem::Arena host_arena{};
  if (o.host_given) {
    Options host{};
    host.host_path = o.host_path;
    host.build_options = st.options;
    int status = load_host_profile(&host_arena, &host, st.target);
    if (status != 0) return status;
    st.options.host_path = host.build_options.host_path;
    st.options.host_text = host.build_options.host_text;
    st.options.host_module = host.build_options.host_module;
  }
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  bufio::Writer* w = &writers.err;
  // With --tree the sources come from the stream alone: the positional file
  // is the stream when given, else --stream; its diagnostics name the
  // stream's node at their token unless --plain.
  int status = o.tree ? load_tree_stream_file(&st, o.source_given ? o.source : o.stream, w, o.plain == 0)
                      : load_phase(&st, o.source, w);
  if (status != 0) return status;
  // As in a build: the start code and the exit path call into the coverage
  // runtime.
  if (st.options.coverage && !front::load_named_module(&st, lit("__zarn_cov"))) return out_of_memory();
  status = collect_phase(&st, w);
  if (status != 0) return status;
  mem::Buffer out{};
  if (!mem::buffer_init(&out, 1, kListingCapacity)) return out_of_memory();
  if (is_wasm_isa(o.isa)) status = list_wasm_program(&st, o.source, w, &out, listing_os_name(o.isa));
  else status = list_native_program(&st, w, &out, o.isa);
  if (status != 0) return status;
  io::print(listing_text(&out));
  return 0;
}

int cmd_dis_x64() {
  mem::Buffer offsets{};
  mem::Buffer lines{};
  mem::Buffer zeros{};
  if (!mem::buffer_init(&offsets, sizeof(uint32_t), 16) || !mem::buffer_init(&lines, sizeof(uint32_t), 16) ||
      !mem::buffer_init(&zeros, sizeof(uint32_t), 16)) {
    return out_of_memory();
  }
  Bytes file{nullptr, 0};
  bool file_given = false;
  uint64_t n = os::arg_count();
  for (uint64_t i = 2; i < n; i++) {
    Bytes arg = os::arg(i);
    if (mem::eq(arg, lit("--mark"))) {
      uint32_t offset = 0, line = 0;
      if (i + 1 >= n || !parse_mark(os::arg(i + 1), &offset, &line)) {
        listing_usage();
        return 2;
      }
      i++;
      if (!mem::buffer_push_u32(&offsets, offset) || !mem::buffer_push_u32(&lines, line) ||
          !mem::buffer_push_u32(&zeros, 0)) {
        return out_of_memory();
      }
      continue;
    }
    if (file_given) {
      listing_usage();
      return 2;
    }
    file = arg;
    file_given = true;
  }
  if (!file_given) {
    listing_usage();
    return 2;
  }
  mem::Arena arena{};
  Bytes code{};
  if (!read_listing_input(file, &arena, &code)) return 2;
  listing::X86Lister lister{};
  mem::Buffer out{};
  if (!listing::x86_listing_init(&lister) || !mem::buffer_init(&out, 1, kListingCapacity)) return out_of_memory();
  // Every mark is a source line without a file name.
  listing::ListingComments comments{};
  comments.offsets = mem::buffer_u32s(&offsets);
  comments.lines = mem::buffer_u32s(&lines);
  comments.text_starts = mem::buffer_u32s(&zeros);
  comments.text_lengths = mem::buffer_u32s(&zeros);
  x64::ListingSymbols symbols{};
  if (!listing::x64_list_function(&lister, lit("raw"), code, &symbols, &comments, &out)) return out_of_memory();
  io::print(listing_text(&out));
  return 0;
}

int cmd_dis_wasm() {
  if (os::arg_count() != 3) {
    listing_usage();
    return 2;
  }
  mem::Arena arena{};
  Bytes module{};
  if (!read_listing_input(os::arg(2), &arena, &module)) return 2;
  // No comments, no comment ranges and no OS word.
  listing::WasmDisasm d{};
  mem::Buffer out{};
  if (!listing::wasm_opcodes_init(&d) || !mem::buffer_init(&out, 1, kListingCapacity)) return out_of_memory();
  if (!listing::dis_wasm_module(module.ptr, module.len, &d, &out)) {
    io::eprint(lit("zarn: dis-wasm: not a well-formed module\n"));
    return 1;
  }
  io::print(listing_text(&out));
  return 0;
}

}  // namespace driver
