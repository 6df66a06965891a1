// The tree stream phases on one program: building the tree and writing its
// stream, reading and validating the stream, and printing it back in
// faithful mode. Prints, per phase, the best of <runs> runs in
// microseconds ("<phase> <us>"), for bench/tree_speed.sh.
//
// Usage: bench_tree_speed <file.zr> [runs, default 3]
#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/pipeline.h"
#include "sema/compile_state.h"
#include "tree/builder.h"
#include "tree/printer.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"
#include "tree/stream_writer.h"

namespace {

// Wall-clock time, as bench-parse measures: page faults on fresh arena
// pages are part of the cost.
uint64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_tree_speed <file.zr> [runs]\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  static sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  mem::Bytes path = mem::cstr(argv[1]);
  if (driver::load_program(&state, path) != 0) return 2;
  tree::Schema schema;
  tree::schema_load(&schema);
  uint64_t best_write = UINT64_MAX, best_read = UINT64_MAX, best_print = UINT64_MAX;
  for (int r = 0; r < runs; r++) {
    uint64_t t0 = now_us();
    mem::Arena map_arena{};
    tree::TreeFile t{};
    mem::U32s map{};
    tree::StreamOut out{};
    bool ok = mem::arena_init(&map_arena, (front::file_at(&state, 0)->tokens.count + 1) * 4 + 4096) &&
              tree::tree_build_file(&state, 0, &t, &map_arena, &map) && tree::stream_out_init(&out, 65536) &&
              tree::write_tree_stream_header(&schema, &out, 1) &&
              tree::write_tree_stream_file(&schema, &t, mem::lit("main.zr"), &out);
    tree::tree_file_free(&t);
    uint64_t t1 = now_us();
    if (!ok) {
      std::fprintf(stderr, "bench_tree_speed: building or writing failed\n");
      return 2;
    }
    mem::Bytes bytes = mem::buffer_bytes(&out.bytes);
    tree::TreeStream stream{};
    tree::TreeStreamError error{};
    ok = tree::read_tree_stream(bytes.ptr, bytes.len, &stream, &error);
    uint64_t t2 = now_us();
    if (!ok) {
      std::fprintf(stderr, "bench_tree_speed: the stream was refused with code %u\n", error.code);
      return 2;
    }
    tree::SourceOut printed{};
    ok = tree::print_source(&stream.files[0].tree, tree::kPrintFaithful, bytes.len, &printed);
    uint64_t t3 = now_us();
    if (!ok) return 2;
    tree::source_out_release(&printed);
    tree::free_tree_stream(&stream);
    tree::stream_out_release(&out);
    mem::release(&map_arena);
    if (t1 - t0 < best_write) best_write = t1 - t0;
    if (t2 - t1 < best_read) best_read = t2 - t1;
    if (t3 - t2 < best_print) best_print = t3 - t2;
  }
  std::printf("bytes %llu\n", static_cast<unsigned long long>(front::file_at(&state, 0)->text.len));
  std::printf("build+write %llu\n", static_cast<unsigned long long>(best_write));
  std::printf("read+validate %llu\n", static_cast<unsigned long long>(best_read));
  std::printf("print-faithful %llu\n", static_cast<unsigned long long>(best_print));
  return 0;
}
