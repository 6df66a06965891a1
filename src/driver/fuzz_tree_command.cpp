// `fuzz-tree <file.zrtree> <iterations> <seed>`: damaged variants of a tree
// stream (tree/fuzz.h) sent through the stream loader, the checks and a code
// generator, counting how each ends. Iteration i builds for Windows x86-64
// when i is even and for wasm32 when it is odd, at -O1 when bit 1 of i is
// set; the same file, count and seed give the same variants and counts.
#include <cstring>

#include "driver/bench.h"
#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/pipeline.h"
#include "driver/source.h"
#include "image/pe.h"
#include "image/resources.h"
#include "ir/image.h"
#include "runtime/io.h"
#include "runtime/os.h"
#include "tree/commands.h"
#include "tree/fuzz.h"

namespace driver {

namespace {

// How the iterations ended; they sum to the iteration count.
struct FuzzCounts {
  uint64_t refused_stream;
  uint64_t refused_text;
  uint64_t refused_check;
  uint64_t built;
  // Checked clean for wasm32, whose code generator is not built yet.
  uint64_t wasm_not_built;
};

// Room after the variant's longest form: inserted and duplicated runs.
constexpr uint64_t kVariantSlack = 8192;

void set_up_iteration(sema::CompileState* st, uint64_t i) {
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  bool wasm = (i & 1) != 0;
  st->target = wasm ? config::TargetKind::Wasm32 : config::TargetKind::WindowsX64;
  st->wasm32 = wasm ? 1 : 0;
  st->options.opt_level = (i & 2) != 0 ? 1 : 0;
}

// The native build of a checked program, written as a PE image in memory.
// 0 built, 1 refused by the checks, 2 a usage or memory failure.
int build_native(sema::CompileState* st, bufio::Writer* w) {
  ir::Image image{};
  sema::FnIndex main = 0;
  bool complete = false;
  int status = compile_native(st, &image, w, mem::lit("fuzz.zr"), &main, &complete);
  // Every function of a clean Windows x86-64 program has a generator: a
  // missing one is a fault of the build, not an outcome of the variant.
  if (status == 0 && !complete) status = 2;
  if (status == 0) {
    image::ResourceDescription resources;
    image::resource_description_init(&resources);
    switch (image::pe_write_image(st, &image, main, &resources)) {
      case image::PeStatus::Ok:
        break;
      case image::PeStatus::OutOfMemory:
      case image::PeStatus::TooLarge:
        status = 2;
        break;
    }
    image::resource_description_free(&resources);
  }
  ir::image_free(&image);
  return status;
}

// One variant through the loader, the checks and a generator. 0 when it
// was counted, 2 when the command must end (message printed).
int run_iteration(uint64_t i, mem::Bytes variant, FuzzCounts* counts, bufio::Writer* w) {
  sema::CompileState state;
  sema::CompileState* st = &state;
  set_up_iteration(st, i);
  // No arena: the variant's block is reused, the table must not own it.
  mem::Arena no_arena{};
  bool initialised = false;
  int status = tree::load_tree_stream(st, variant, &no_arena, mem::lit("fuzz.zrtree"), w, false, &initialised);
  if (status == 2) {
    io::eprint(mem::lit("zarn: fuzz iteration ran out of memory\n"));
    return 2;
  }
  if (!initialised) {
    counts->refused_stream++;
    return 0;
  }
  if (status == 1) {
    counts->refused_text++;
    sema::free_build(st);
    return 0;
  }
  status = collect_phase(st, w);
  bool wasm = st->target == config::TargetKind::Wasm32;
  if (status == 0 && !wasm) status = build_native(st, w);
  sema::free_build(st);
  switch (status) {
    case 0:
      if (wasm) {
        counts->wasm_not_built++;
      } else {
        counts->built++;
      }
      return 0;
    case 1:
      counts->refused_check++;
      return 0;
    default:
      io::eprint(mem::lit("zarn: fuzz iteration failed with a usage or memory error\n"));
      return 2;
  }
}

}  // namespace

int cmd_fuzz_tree(mem::Bytes path, uint64_t iterations, uint64_t seed) {
  mem::Arena input{};
  mem::Bytes bytes{};
  if (!read_input_file(path, &input, &bytes)) return 2;
  uint64_t capacity = 2 * bytes.len + kVariantSlack;
  mem::Arena block_arena{};
  if (!mem::arena_init(&block_arena, capacity + 64)) return out_of_memory();
  uint8_t* block = mem::alloc(&block_arena, capacity, 8).ptr;
  tree::FuzzIndex index{};
  if (block == nullptr || !tree::fuzz_index_stream(&index, bytes.ptr, bytes.len)) return out_of_memory();
  uint64_t rng = 0;
  tree::fuzz_rng_init(&rng, seed);
  CommandWriters writers{};
  if (!command_writers_init(&writers)) return 2;
  FuzzCounts counts{};
  for (uint64_t i = 0; i < iterations; i++) {
    uint64_t n = tree::fuzz_mutate_stream(&index, bytes.ptr, bytes.len, block, capacity, &rng);
    mem::Bytes variant{block, n};
    // The last variant stays behind to be replayed by hand; its write may
    // fail without changing the run.
    if (i + 1 == iterations) (void)os::write_file(mem::lit("fuzz-last.zrtree"), variant);
    if (run_iteration(i, variant, &counts, &writers.err) != 0) return 2;
  }
  bufio::flush(&writers.err);
  print_bench_line(mem::lit("iterations      "), iterations);
  print_bench_line(mem::lit("refused stream  "), counts.refused_stream);
  print_bench_line(mem::lit("refused text    "), counts.refused_text);
  print_bench_line(mem::lit("refused check   "), counts.refused_check);
  print_bench_line(mem::lit("built           "), counts.built);
  print_bench_line(mem::lit("wasm not built  "), counts.wasm_not_built);
  tree::fuzz_index_free(&index);
  mem::release(&block_arena);
  mem::release(&input);
  return 0;
}

}  // namespace driver
