/*
 * Turns the counter owners and counter points that an image carries into one byte stream of
 * columns. write_coverage_map runs four passes over one shared MapTables: number_entries decides
 * which modules and functions take part, place_regions adds lines and columns, build_strings lays
 * out the names, and put_tables writes everything. The order matters, since each later pass skips
 * entries by the numbers the first one gave. The tables stay indexed by file index and function
 * row, and gaps are dropped only while writing. A failed allocation or append ends the work with
 * false.
 */
#include "examples/coverage.h"

#include "front/diag.h"
#include "front/load_state.h"
#include "runtime/sha256.h"

namespace examples {

namespace {

// Both image lists are flat u32 pairs: counter_owners holds (function row, kind) with the counter
// number as position, counter_points holds (counter, token).
constexpr uint64_t kPairWords = 2;
// Spare bytes beyond the exact column sizes, which also cover the one word that take hands out for
// an empty column.
constexpr uint64_t kArenaSlack = 1024;
constexpr uint64_t kStringsFirstRoom = 1024;
const char kMagic[] = "ZRCOVMAP";

// The renumbering tables and per-function columns, all from one arena.
struct MapTables {
  // File index -> module number in the map, or kNotInMap.
  uint32_t* module_number;
  // Offsets and lengths are bytes within the string table, not within the map file.
  uint32_t* module_path_offset;
  uint32_t* module_path_length;
  // Function row -> function number in the map, or kNotInMap.
  uint32_t* fn_number;
  // Starts at kNotInMap, the largest u32, so that the first region's line is always taken as the
  // minimum. A function with counters but no region keeps that value in the map.
  uint32_t* fn_first_line;
  uint32_t* fn_last_line;
  uint32_t* fn_first_counter;
  uint32_t* fn_counter_count;
  uint32_t* fn_name_offset;
  uint32_t* fn_name_length;
  // The module's number in the map, not its file index.
  uint32_t* fn_module;
  // One entry per pair of counter_points, in the same order, so the region columns need no
  // renumbering.
  uint32_t* region_line;
  uint32_t* region_column;
};

// Zero entries still take one word, so an empty column never asks the arena for zero bytes and
// take_tables can treat a null pointer as failure.
uint32_t* take(mem::Arena* a, uint64_t n) {
  mem::MutBytes m = mem::alloc(a, (n == 0 ? 1 : n) * sizeof(uint32_t), alignof(uint32_t));
  return reinterpret_cast<uint32_t*>(m.ptr);
}

// Three columns per file, eight per function and two per region; the arena size in
// write_coverage_map repeats these factors, so a new column must be added in both places.
bool take_tables(mem::Arena* a, uint64_t files, uint64_t fns, uint64_t regions, MapTables* t) {
  t->module_number = take(a, files);
  t->module_path_offset = take(a, files);
  t->module_path_length = take(a, files);
  t->fn_number = take(a, fns);
  t->fn_first_line = take(a, fns);
  t->fn_last_line = take(a, fns);
  t->fn_first_counter = take(a, fns);
  t->fn_counter_count = take(a, fns);
  t->fn_name_offset = take(a, fns);
  t->fn_name_length = take(a, fns);
  t->fn_module = take(a, fns);
  t->region_line = take(a, regions);
  t->region_column = take(a, regions);
  return t->module_number && t->module_path_offset && t->module_path_length && t->fn_number &&
         t->fn_first_line && t->fn_last_line && t->fn_first_counter && t->fn_counter_count && t->fn_name_offset &&
         t->fn_name_length && t->fn_module && t->region_line && t->region_column;
}

struct Counts {
  uint32_t modules;
  uint32_t fns;
  uint32_t counters;
  uint32_t regions;
};

// Steps 2 to 4: who is in the map, each function's counters, the numbers.
Counts number_entries(const sema::CompileState* st, const ir::Image* image, MapTables* t) {
  const sema::FnTable* fns = &st->decls.fns;
  for (front::FileIndex i = 0; i < st->file_count; i++) t->module_number[i] = kNotInMap;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    t->fn_number[f] = kNotInMap;
    t->fn_first_line[f] = kNotInMap;
  }
  mem::U32s owners = mem::buffer_u32s(&image->counter_owners);
  Counts n{};
  n.counters = static_cast<uint32_t>(owners.len / kPairWords);
  n.regions = static_cast<uint32_t>(image->counter_points.length / kPairWords);
  // With owners 5, 5, 2 for counters 0 to 2, row 5 gets first counter 0 and count 2, row 2 gets
  // first counter 2 and count 1. First counter and count describe a function's counters only while
  // the owner list keeps them adjacent.
  for (uint32_t k = 0; k < n.counters; k++) {
    sema::FnIndex f = owners.ptr[kPairWords * k];
    if (t->fn_number[f] == kNotInMap) {
      // Marked for now; numbered below in row order.
      t->fn_number[f] = 0;
      t->fn_first_counter[f] = k;
      t->module_number[fns->module[f]] = 0;
    }
    // Nothing sets this column beforehand, nor fn_last_line, so both depend on the arena handing
    // out zeroed memory.
    t->fn_counter_count[f]++;
  }
  // Modules must be numbered before the functions, because the next loop copies the final module
  // number into fn_module.
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    if (t->module_number[i] != kNotInMap) t->module_number[i] = n.modules++;
  }
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (t->fn_number[f] == kNotInMap) continue;
    // Row order, not order of first counter: in the example above row 2 becomes 0 and row 5
    // becomes 1. put_kept_column walks the rows the same way, so an entry's position in its column
    // equals its number.
    t->fn_number[f] = n.fns++;
    t->fn_module[f] = t->module_number[fns->module[f]];
  }
  return n;
}

// Step 5: each region's line and column, and each function's line range.
// One cursor per module; a cursor restarts only when a region lies before
// the previous one of its module.
bool place_regions(const sema::CompileState* st, const ir::Image* image, MapTables* t, uint32_t regions) {
  mem::Arena cursors{};
  // The extra cursor keeps the size above zero when there are no files.
  if (!mem::arena_init(&cursors, (st->file_count + 1) * sizeof(front::LineCursor))) return false;
  auto* cursor = reinterpret_cast<front::LineCursor*>(
      mem::alloc(&cursors, (st->file_count + 1) * sizeof(front::LineCursor), alignof(front::LineCursor)).ptr);
  for (front::FileIndex i = 0; i < st->file_count; i++) cursor[i] = front::line_cursor_fresh();
  mem::U32s owners = mem::buffer_u32s(&image->counter_owners);
  mem::U32s points = mem::buffer_u32s(&image->counter_points);
  for (uint32_t r = 0; r < regions; r++) {
    uint32_t counter = points.ptr[kPairWords * r];
    front::TokenIndex token = points.ptr[kPairWords * r + 1];
    // A region names only its counter; the function, and through it the module and source text,
    // come from the counter's owner pair.
    sema::FnIndex f = owners.ptr[kPairWords * counter];
    front::FileIndex module = st->decls.fns.module[f];
    const front::SourceFile* file = front::file_at(st, module);
    uint32_t line = 0, column = 0;
    token_line_column(&cursor[module], file->text, file->tokens.starts[token], &line, &column);
    t->region_line[r] = line;
    t->region_column[r] = column;
    if (line < t->fn_first_line[f]) t->fn_first_line[f] = line;
    if (line > t->fn_last_line[f]) t->fn_last_line[f] = line;
  }
  mem::release(&cursors);
  return true;
}

// Step 6: module paths, then function names.
bool build_strings(const sema::CompileState* st, MapTables* t, mem::Buffer* strings) {
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    if (t->module_number[i] == kNotInMap) continue;
    // The buffer starts empty, so its length before the append is the string's offset in the
    // table.
    uint64_t at = strings->length;
    if (!append_map_path(strings, front::file_at(st, i)->display)) return false;
    t->module_path_offset[i] = static_cast<uint32_t>(at);
    t->module_path_length[i] = static_cast<uint32_t>(strings->length - at);
  }
  const sema::FnTable* fns = &st->decls.fns;
  for (sema::FnIndex f = 0; f < fns->count; f++) {
    if (t->fn_number[f] == kNotInMap) continue;
    front::FileIndex module = fns->module[f];
    front::TokenIndex name = front::decl_name_token(st, module, fns->node[f]);
    uint64_t at = strings->length;
    // Function names are prefixed from the file's path, while the module entry above shows its
    // display form.
    mem::Bytes stem = mem::base_name(front::file_at(st, module)->path);
    if (!append_qualified_name(strings, stem, front::module_token_text(st, module, name))) return false;
    t->fn_name_offset[f] = static_cast<uint32_t>(at);
    t->fn_name_length[f] = static_cast<uint32_t>(strings->length - at);
  }
  return true;
}

// A column of the entries in the map: values[i] for every i with
// number[i] != kNotInMap, in index order (which is map order).
bool put_kept_column(mem::Buffer* out, const uint32_t* number, const uint32_t* values, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) {
    if (number[i] != kNotInMap && !put_u32_le(out, values[i])) return false;
  }
  return true;
}

// Every other word of the pair list, starting at `which`.
bool put_pair_column(mem::Buffer* out, mem::U32s pairs, uint64_t which) {
  for (uint64_t i = which; i < pairs.len; i += kPairWords) {
    if (!put_u32_le(out, pairs.ptr[i])) return false;
  }
  return true;
}

// Step 7: the header and the tables in file order.
bool put_tables(const sema::CompileState* st, const ir::Image* image, const MapTables* t, const Counts* n,
                mem::Bytes strings, mem::Buffer* out) {
  const sema::FnTable* fns = &st->decls.fns;
  uint64_t files = st->file_count;
  uint64_t rows = fns->count;
  // Only the eight letters are written, not the terminating zero. With six words, the string size
  // and seven zero words this makes 8 + 24 + 4 + 28 = 64 bytes.
  if (!mem::buffer_append(out, reinterpret_cast<const uint8_t*>(kMagic), 8)) return false;
  uint32_t head[6] = {kCoverageMapVersion, 0, n->modules, n->fns, n->counters, n->regions};
  if (!put_u32_column(out, head, 6) || !put_u32_le(out, static_cast<uint32_t>(strings.len))) return false;
  for (int i = 0; i < 7; i++) {
    if (!put_u32_le(out, 0)) return false;
  }
  if (!put_kept_column(out, t->module_number, t->module_path_offset, files) ||
      !put_kept_column(out, t->module_number, t->module_path_length, files)) {
    return false;
  }
  for (front::FileIndex i = 0; i < files; i++) {
    if (t->module_number[i] == kNotInMap) continue;
    uint8_t digest[sha256::DIGEST_SIZE];
    sha256::sha256(front::file_at(st, i)->text, digest);
    if (!mem::buffer_append(out, digest, sizeof digest)) return false;
  }
  // The array order is the column order in the file, so moving an entry changes the format.
  const uint32_t* fn_columns[] = {t->fn_name_offset,   t->fn_name_length,   t->fn_module,       t->fn_first_line,
                                  t->fn_last_line,     t->fn_first_counter, t->fn_counter_count};
  for (const uint32_t* column : fn_columns) {
    if (!put_kept_column(out, t->fn_number, column, rows)) return false;
  }
  mem::U32s owners = mem::buffer_u32s(&image->counter_owners);
  mem::U32s points = mem::buffer_u32s(&image->counter_points);
  // Counter kinds, then the map number of each counter's function.
  if (!put_pair_column(out, owners, 1)) return false;
  // Owners hold function rows, which mean nothing to a reader of the map, so each is translated to
  // its map number. Every row found here was numbered, since number_entries walked the same list.
  for (uint64_t i = 0; i < owners.len; i += kPairWords) {
    if (!put_u32_le(out, t->fn_number[owners.ptr[i]])) return false;
  }
  // Counter numbers go out unchanged, as counters are never renumbered.
  if (!put_pair_column(out, points, 0)) return false;
  for (uint64_t i = 0; i < points.len; i += kPairWords) {
    sema::FnIndex f = owners.ptr[kPairWords * points.ptr[i]];
    if (!put_u32_le(out, t->fn_module[f])) return false;
  }
  if (!put_u32_column(out, t->region_line, n->regions) || !put_u32_column(out, t->region_column, n->regions)) {
    return false;
  }
  return mem::buffer_append(out, strings.ptr, strings.len);
}

}  // namespace

bool write_coverage_map(const sema::CompileState* st, const ir::Image* image, mem::Buffer* out) {
  uint64_t files = st->file_count;
  uint64_t rows = st->decls.fns.count;
  uint64_t regions = image->counter_points.length / kPairWords;
  mem::Arena arena{};
  // Counted in words: 2 files, 10 functions and 30 regions need 6 + 80 + 60 = 146 words, or 584
  // bytes, plus the slack.
  if (!mem::arena_init(&arena, (3 * files + 8 * rows + 2 * regions) * sizeof(uint32_t) + kArenaSlack)) return false;
  MapTables t{};
  mem::Buffer strings{};
  bool ok = take_tables(&arena, files, rows, regions, &t);
  Counts n{};
  if (ok) {
    n = number_entries(st, image, &t);
    ok = place_regions(st, image, &t, n.regions) && mem::buffer_init(&strings, 1, kStringsFirstRoom) &&
         build_strings(st, &t, &strings);
  }
  // Comes last because the header already needs the final string table size.
  ok = ok && put_tables(st, image, &t, &n, mem::buffer_bytes(&strings), out);
  mem::buffer_release(&strings);
  mem::release(&arena);
  return ok;
}

// Needs the finished map: a byte changed afterwards would no longer match the id.
void coverage_build_id(mem::Bytes map, uint8_t (&id)[ir::kBuildIdBytes]) { sha256::sha256(map, id); }

bool coverage_map_name(mem::Bytes output, mem::Buffer* out) {
  uint64_t keep = output.len;
  // The length check keeps the tail pointer inside the name. "App.EXE" keeps 3 bytes and gives
  // "App.zcm"; "tool" keeps all 4 and gives "tool.zcm".
  if (output.len >= 4) {
    const uint8_t* tail = output.ptr + output.len - 4;
    // OR-ing 0x20 lowers the letters and leaves "." (0x2E) as it is.
    if ((tail[0] | 0x20) == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e') {
      keep -= 4;
    }
  }
  return mem::buffer_append(out, output.ptr, keep) &&
         mem::buffer_append(out, reinterpret_cast<const uint8_t*>(".zcm"), 4);
}

bool put_u32_le(mem::Buffer* out, uint32_t v) {
  // Shifts fix the byte order whatever the host's is: 0x12345678 is written as 78 56 34 12.
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  return mem::buffer_append(out, b, 4);
}

bool put_u32_column(mem::Buffer* out, const uint32_t* values, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) {
    if (!put_u32_le(out, values[i])) return false;
  }
  return true;
}

bool append_map_path(mem::Buffer* out, mem::Bytes path) {
  uint64_t at = out->length;
  if (!mem::buffer_append(out, path.ptr, path.len)) return false;
  // Taken after the append, which may have moved the buffer, and from the old length on, so
  // earlier strings stay untouched.
  uint8_t* p = mem::at<uint8_t>(*out, at);
  for (uint64_t i = 0; i < path.len; i++) {
    if (p[i] == '\\') p[i] = '/';
  }
  return true;
}

bool append_qualified_name(mem::Buffer* out, mem::Bytes stem, mem::Bytes name) {
  return mem::buffer_append(out, stem.ptr, stem.len) && mem::buffer_push_byte(out, '.') &&
         mem::buffer_append(out, name.ptr, name.len);
}

void token_line_column(front::LineCursor* cursor, mem::Bytes text, uint64_t offset, uint32_t* line,
                       uint32_t* column) {
  // An offset equal to what was scanned needs no restart. The column is the distance from the line
  // start plus one: offset 44 on a line starting at 40 is column 5.
  if (offset < cursor->scanned) *cursor = front::line_cursor_fresh();
  front::advance_line_cursor(cursor, text, offset);
  *line = static_cast<uint32_t>(cursor->line);
  *column = static_cast<uint32_t>(offset - cursor->line_start + 1);
}

}  // namespace examples
