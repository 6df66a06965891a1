// costs [--target <profile>] [--hash] [<file>]: checks a cost table (the
// embedded "costs.txt" or a file) and prints it in normal form, one profile
// of it, or the FNV-1a hash of its text. The first error of an invalid table
// is reported as "<name>:<line>: <message>" with status 1.
#include "driver/command_io.h"
#include "driver/commands.h"
#include "listing/cost_print.h"
#include "listing/cost_table.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

using mem::Bytes;
using mem::lit;

namespace {

int cannot_read(Bytes path) {
  io::eprint(lit("zarn: cannot read "));
  io::eprint(path);
  io::eprint(lit("\n"));
  return 2;
}

// The arena of the command: the text of a table file, the table record and
// the output buffer, with room for the record's alignment. Sized from the
// file, so a table file of any size that fits in memory is read and gets its
// first error reported.
uint64_t costs_arena_bytes(uint64_t text_room) {
  return text_room + sizeof(listing::CostTable) + alignof(listing::CostTable) + kOutputBufferBytes;
}

}  // namespace

int cmd_costs(Bytes target_name, bool has_target, const Bytes* positionals, uint64_t count) {
  bool hash = false;
  bool has_file = false;
  Bytes path{nullptr, 0};
  for (uint64_t i = 0; i < count; i++) {
    if (!hash && mem::eq(positionals[i], lit("--hash"))) {
      hash = true;
    } else if (has_file) {
      io::eprint(lit("usage: zarn1 costs [--target <profile>] [--hash] [<file>]\n"));
      return 2;
    } else {
      path = positionals[i];
      has_file = true;
    }
  }
  listing::CostName profile = listing::kAllCostProfiles;
  if (has_target) {
    profile = listing::cost_profile_index(target_name);
    if (profile == listing::kNoCostName) {
      io::eprint(lit("zarn: unknown cost profile `"));
      io::eprint(target_name);
      io::eprint(lit("`; the profiles are x86-64-v1, x86-64-v3, a64-neon, wasm-simd128, rv64-rvv and a64-sve\n"));
      return 2;
    }
  }

  // The file is opened first: its size decides the arena.
  os::File file{};
  uint64_t text_room = 0;
  if (has_file) {
    if (os::open_file(path, &file) != os::Open::ok) return cannot_read(path);
    text_room = os::read_room(&file);
  }
  mem::Arena arena{};
  if (!mem::arena_init(&arena, costs_arena_bytes(text_room))) {
    os::close_file(&file);
    return out_of_memory();
  }
  Bytes text = listing::cost_text();
  Bytes name = lit("costs.txt");
  if (has_file) {
    if (!os::read_open(&file, &arena, &text)) return cannot_read(path);
    name = path;
  }

  mem::MutBytes record = mem::alloc(&arena, sizeof(listing::CostTable), alignof(listing::CostTable));
  auto* table = reinterpret_cast<listing::CostTable*>(record.ptr);
  listing::CostError err{};
  if (!listing::parse_cost_table(text, table, &err)) {
    listing::print_cost_error(name, &err);
    return 1;
  }

  mem::MutBytes space = mem::alloc(&arena, kOutputBufferBytes, 1);
  bufio::Writer out{};
  bufio::stdout_writer(&out, space.ptr, space.len);
  if (hash) {
    bufio::write(&out, lit("costs-hash "));
    listing::cost_write_hex16(&out, listing::fnv1a64(text));
    bufio::write(&out, lit("\n"));
  } else {
    listing::print_cost_table(&out, table, profile);
  }
  bufio::flush(&out);
  return 0;
}

}  // namespace driver
