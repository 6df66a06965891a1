// The tree stream phases on one program: building the tree and writing its
// stream, reading and validating the stream, and printing it back in
// faithful mode. Prints, per phase, the best of <runs> runs in
// microseconds ("<phase> <us>"), for bench/tree_speed.sh, in wall-clock
// time and, as "<phase>-cpu", in the process's CPU time (which a loaded
// machine distorts less).
//
// build+write writes the stream as `zarn tree` does: to standard output,
// which for the interval is the file <stream> (so the system's writes are
// timed too). read+validate decodes that file, read into memory before the
// interval as `zarn bench-parse` reads the source text before its cold
// parse.
//
// A cold parse (as `zarn bench-parse` times it) runs before each run's
// phases and reports its CPU time ("parse-cold-cpu"). build+write also
// reports its least user and system time and minor page faults of the runs
// ("build+write-user", "-sys", "-minflt"), and the least CPU time of its two
// parts: the walk that plans the records ("build+write-plan-cpu") and the
// writing of the records ("build+write-records-cpu").
//
// build+write walks the parse tree and writes the records straight from it,
// as `zarn tree` does. With --model it builds the tree model and writes that
// instead (the builder and the model writer, which tests and fuzz-tree use);
// with --whole it keeps the whole stream in memory and writes it at once,
// for comparison with writing it in chunks.
//
// With --write-only it times build+write alone (and prints only its rows),
// for profiling the writing on its own.
//
// Usage: bench_tree_speed <file.zr> <stream> [runs, default 3] [--whole] [--model] [--write-only]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/pipeline.h"
#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/io.h"
#include "runtime/os.h"
#include "sema/compile_state.h"
#include "tree/builder.h"
#include "tree/parse_records.h"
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

// CPU time of the process, page faults included.
uint64_t cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

struct Stamp {
  uint64_t wall;
  uint64_t cpu;
  // User and system time and minor page faults so far (getrusage).
  uint64_t user;
  uint64_t sys;
  uint64_t minflt;
};

Stamp stamp() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto us = [](const timeval& t) { return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_usec); };
  return Stamp{now_us(), cpu_us(), us(r.ru_utime), us(r.ru_stime), static_cast<uint64_t>(r.ru_minflt)};
}

// The best of the runs so far, wall-clock and CPU time apart.
struct Best {
  uint64_t wall = UINT64_MAX;
  uint64_t cpu = UINT64_MAX;
};

void keep_best(Best* b, Stamp from, Stamp to) {
  if (to.wall - from.wall < b->wall) b->wall = to.wall - from.wall;
  if (to.cpu - from.cpu < b->cpu) b->cpu = to.cpu - from.cpu;
}

// The least user time, system time and minor page faults of the runs so far
// (each on its own: the page faults say how many fresh pages a phase takes,
// the system time what the kernel spent on them and on the writes). The
// kernel splits CPU time into user and system time by samples at its clock
// tick, so the two are coarse and need not add up to the "-cpu" row.
struct Usage {
  uint64_t user = UINT64_MAX;
  uint64_t sys = UINT64_MAX;
  uint64_t minflt = UINT64_MAX;
};

void keep_least(Usage* u, Stamp from, Stamp to) {
  if (to.user - from.user < u->user) u->user = to.user - from.user;
  if (to.sys - from.sys < u->sys) u->sys = to.sys - from.sys;
  if (to.minflt - from.minflt < u->minflt) u->minflt = to.minflt - from.minflt;
}

void print_usage(const char* phase, const Usage& u) {
  std::printf("%s-user %llu\n", phase, static_cast<unsigned long long>(u.user));
  std::printf("%s-sys %llu\n", phase, static_cast<unsigned long long>(u.sys));
  std::printf("%s-minflt %llu\n", phase, static_cast<unsigned long long>(u.minflt));
}

void print_best(const char* phase, const Best& b) {
  std::printf("%s %llu\n", phase, static_cast<unsigned long long>(b.wall));
  std::printf("%s-cpu %llu\n", phase, static_cast<unsigned long long>(b.cpu));
}

// One cold parse as `zarn bench-parse` times it: fresh token and parse
// regions reserved, filled and (outside the interval) released. False when
// memory ran out.
bool cold_parse(const front::LexTables* tables, mem::Bytes text, Best* best) {
  Stamp t0 = stamp();
  mem::Arena token_region{};
  mem::Arena tree_region{};
  front::TokenList fresh{};
  front::Parser parser{};
  bool ok = mem::arena_init(&token_region, front::token_arena_size(text.len)) &&
            front::token_arrays_init(&fresh, &token_region, front::token_capacity(text.len));
  if (ok) {
    front::lex(tables, text.ptr, text.len, &fresh);
    ok = mem::arena_init(&tree_region, front::parse_arena_size(fresh.count)) &&
         front::parser_init(&parser, &tree_region, fresh.count);
  }
  if (ok) {
    parser.text = text.ptr;
    parser.text_len = text.len;
    front::parse_file(&parser, &fresh);
  }
  Stamp t1 = stamp();
  mem::release(&token_region);
  mem::release(&tree_region);
  keep_best(best, t0, t1);
  return ok;
}

// How build+write makes and writes the stream.
struct WriteMode {
  // Keep the whole stream in memory and write it at once.
  bool whole;
  // Build the tree model and write it with the model writer, instead of
  // writing straight from the parse tree as `tree` does.
  bool model;
  // Time build+write alone.
  bool write_only;
};

// Appends the root file's record: walked and written straight from its
// parse tree (as `tree` does), or built and written through the tree model.
// *planned is stamped when the walk (or the build) is done and the records
// are about to be written.
bool write_root_file(sema::CompileState* state, const tree::Schema* schema, mem::Arena* map_arena, bool model,
                     tree::StreamOut* out, Stamp* planned) {
  mem::U32s map{};
  mem::Bytes name = mem::lit("main.zr");
  if (model) {
    tree::TreeFile t{};
    bool ok = tree::tree_build_file(state, 0, &t, map_arena, &map);
    *planned = stamp();
    ok = ok && tree::write_tree_stream_header(schema, out, 1) && tree::write_tree_stream_file(schema, &t, name, out);
    tree::tree_file_free(&t);
    return ok;
  }
  tree::WalkedFile walked{};
  bool ok = tree::walk_file_for_stream(state, 0, name, &walked, map_arena, &map) == tree::WalkResult::Walked;
  *planned = stamp();
  ok = ok && tree::write_tree_stream_header(schema, out, 1) && tree::write_walked_file(schema, &walked, name, out);
  tree::walked_file_release(&walked);
  return ok;
}

// Makes the stream of the program's root file and writes it to standard
// output, pointed at `stream_path` for the while. False when building,
// writing or the redirection failed.
bool build_and_write(sema::CompileState* state, const tree::Schema* schema, const char* stream_path, WriteMode mode,
                     Stamp* planned) {
  // As under `zarn tree > file`, the shell has emptied the file before the
  // command starts: the truncation is the caller's (outside the interval).
  int file = open(stream_path, O_WRONLY | O_CREAT, 0644);
  if (file < 0) return false;
  int saved = dup(1);
  bool ok = saved >= 0 && dup2(file, 1) == 1;
  close(file);
  mem::Arena map_arena{};
  tree::StreamOut out{};
  uint64_t map_bytes = tree::work_region_bytes((front::file_at(state, 0)->tokens.count + 1) * 4 + 4096);
  ok = ok && mem::arena_init(&map_arena, map_bytes) &&
       (mode.whole ? tree::stream_out_init(&out, 65536)
                   : tree::stream_out_init_to(&out, io::STD_OUTPUT, tree::kStreamChunkBytes)) &&
       write_root_file(state, schema, &map_arena, mode.model, &out, planned) && tree::stream_out_finish(&out) &&
       (!mode.whole || io::print(mem::buffer_bytes(&out.bytes)) == 0);
  tree::stream_out_release(&out);
  mem::release(&map_arena);
  if (saved >= 0) {
    ok = dup2(saved, 1) == 1 && ok;
    close(saved);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_tree_speed <file.zr> <stream> [runs] [--whole] [--model] [--write-only]\n");
    return 2;
  }
  // The stream is removed before each run and read back after it, so it
  // must be a regular file of its own (or not there yet): a device such as
  // /dev/null would be unlinked and replaced by a file.
  struct stat given;
  if (lstat(argv[2], &given) == 0 && !S_ISREG(given.st_mode)) {
    std::fprintf(stderr, "bench_tree_speed: %s is no regular file\n", argv[2]);
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  WriteMode mode{false, false, false};
  for (int i = 4; i < argc; i++) {
    mode.whole = mode.whole || std::strcmp(argv[i], "--whole") == 0;
    mode.model = mode.model || std::strcmp(argv[i], "--model") == 0;
    mode.write_only = mode.write_only || std::strcmp(argv[i], "--write-only") == 0;
  }
  static sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  mem::Bytes path = mem::cstr(argv[1]);
  if (driver::load_program(&state, path) != 0) return 2;
  tree::Schema schema;
  tree::schema_load(&schema);
  Best best_parse, best_write, best_read, best_print;
  // build+write in two parts: up to the first record (the walk, or the
  // build of the tree model, with the regions they take) and the rest (the
  // records, and the writes of the stream to the file).
  Best best_plan, best_records;
  Usage usage_write;
  static front::LexTables tables;
  front::lex_tables_init(&tables);
  for (int r = 0; r < runs; r++) {
    if (!cold_parse(&tables, front::file_at(&state, 0)->text, &best_parse)) {
      std::fprintf(stderr, "bench_tree_speed: out of memory\n");
      return 2;
    }
    // An old stream of the same name is removed outside the interval.
    unlink(argv[2]);
    Stamp t0 = stamp();
    Stamp planned = t0;
    bool ok = build_and_write(&state, &schema, argv[2], mode, &planned);
    Stamp t1 = stamp();
    if (!ok) {
      std::fprintf(stderr, "bench_tree_speed: building or writing failed\n");
      return 2;
    }
    keep_best(&best_write, t0, t1);
    keep_least(&usage_write, t0, t1);
    keep_best(&best_plan, t0, planned);
    keep_best(&best_records, planned, t1);
    if (mode.write_only) continue;
    mem::Arena input{};
    mem::Bytes bytes{};
    uint64_t size = 0;
    if (!os::file_size(mem::cstr(argv[2]), &size) || !mem::arena_init(&input, size + 64) ||
        !os::read_file(mem::cstr(argv[2]), &input, &bytes)) {
      std::fprintf(stderr, "bench_tree_speed: the stream cannot be read\n");
      return 2;
    }
    tree::TreeStream stream{};
    tree::TreeStreamError error{};
    Stamp t2 = stamp();
    ok = tree::read_tree_stream(bytes.ptr, bytes.len, &stream, &error);
    Stamp t3 = stamp();
    if (!ok) {
      std::fprintf(stderr, "bench_tree_speed: the stream was refused with code %u\n", error.code);
      return 2;
    }
    tree::SourceOut printed{};
    ok = tree::print_source(&stream.files[0].tree, tree::kPrintFaithful, bytes.len, &printed);
    Stamp t4 = stamp();
    if (!ok) return 2;
    tree::source_out_release(&printed);
    tree::free_tree_stream(&stream);
    mem::release(&input);
    keep_best(&best_read, t2, t3);
    keep_best(&best_print, t3, t4);
  }
  std::printf("bytes %llu\n", static_cast<unsigned long long>(front::file_at(&state, 0)->text.len));
  // The cold parse in the same process, for the CPU-time ratios.
  std::printf("parse-cold-cpu %llu\n", static_cast<unsigned long long>(best_parse.cpu));
  print_best("build+write", best_write);
  print_usage("build+write", usage_write);
  std::printf("build+write-plan-cpu %llu\n", static_cast<unsigned long long>(best_plan.cpu));
  std::printf("build+write-records-cpu %llu\n", static_cast<unsigned long long>(best_records.cpu));
  if (!mode.write_only) {
    print_best("read+validate", best_read);
    print_best("print-faithful", best_print);
  }
  return 0;
}
