#include "tree/commands.h"

#include <cstring>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "front/prelude.h"
#include "runtime/io.h"
#include "tree/builder.h"
#include "tree/parse_records.h"
#include "tree/printer.h"
#include "tree/schema.h"
#include "tree/stream_writer.h"

namespace tree {

namespace {

bool shows_slot(uint32_t code) {
  StreamErrorCode c = static_cast<StreamErrorCode>(code);
  return c == StreamErrorCode::MissingChild || c == StreamErrorCode::SlotCount || c == StreamErrorCode::SlotKind ||
         c == StreamErrorCode::SlotMode || c == StreamErrorCode::SpreadNotLast;
}

// Files of a build that go into its stream: the root and every file not
// from the embedded library.
bool written_to_stream(const sema::CompileState* st, front::FileIndex i) {
  return i == 0 || !front::file_at(st, i)->is_std;
}

void eprint_number(uint64_t v) {
  uint8_t digits[24];
  uint64_t n = 0;
  do {
    digits[sizeof digits - 1 - n] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
    n++;
  } while (v != 0);
  io::eprint(mem::Bytes{digits + sizeof digits - n, n});
}

// "zarn: `tree` cannot store `<name>`: <reason>[ <line>]" and status 2.
int refuse_store(mem::Bytes name, mem::Bytes reason, uint64_t line) {
  io::eprint(mem::lit("zarn: `tree` cannot store `"));
  io::eprint(name);
  io::eprint(mem::lit("`: "));
  io::eprint(reason);
  if (line != 0) {
    io::eprint(mem::lit(" on line "));
    eprint_number(line);
  }
  io::eprint(mem::lit("\n"));
  return 2;
}

int refuse_name(mem::Bytes message_start, mem::Bytes name, mem::Bytes rest) {
  io::eprint(message_start);
  io::eprint(name);
  io::eprint(rest);
  return 2;
}

// The name rules of the stream's reader, checked before anything is
// written: 0, or 2 after the refusal.
int check_name_for_stream(const sema::CompileState* st, front::FileIndex file, mem::Bytes name, mem::Buffer* other) {
  bool printable = name.len >= 1 && name.len <= kMaxFileNameBytes;
  for (uint64_t i = 0; i < name.len; i++) printable = printable && name.ptr[i] >= 0x20 && name.ptr[i] <= 0x7E;
  if (!printable) return refuse_store(name, mem::lit("its name is not 1 to 4096 printable ASCII bytes"), 0);
  if (!check_file_name(name)) {
    return refuse_store(name, mem::lit("its name has a drive, a backslash, a leading slash or a `.` or `..` part"),
                        0);
  }
  for (front::FileIndex j = 0; j < file; j++) {
    if (!written_to_stream(st, j)) continue;
    if (!front::stream_name_of_file(st, j, other)) {
      io::eprint_out_of_memory();
      return 2;
    }
    if (same_bytes(mem::buffer_bytes(other), name)) {
      return refuse_store(name, mem::lit("another file of the build has that name in the stream"), 0);
    }
  }
  return 0;
}

// The limits of the stream's reader on one built tree: 0, or 2 after the
// refusal (with the line of the node at fault).
int check_tree_for_stream(const Schema* schema, const TreeFile* t, mem::Bytes name, mem::Arena* scratch) {
  if (t->node_count > kMaxFileNodes) return refuse_store(name, mem::lit("the file has more than 4194304 nodes"), 0);
  for (uint64_t i = 0; i < t->node_count; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    if (t->text_length[n] > kMaxTextBytes) {
      return refuse_store(name, mem::lit("a text is longer than 65536 bytes"), t->start_line[n]);
    }
    if (stream_comment_length(t, n) > kMaxTextBytes) {
      return refuse_store(name, mem::lit("the comments of a construct are longer than 65536 bytes"),
                          t->start_line[n]);
    }
    for (uint32_t j = 0; j < t->comment_line_count[n]; j++) {
      if (!is_printable_text(tree_comment_text(t, t->first_comment_line[n] + j))) {
        return refuse_store(name, mem::lit("a comment holds a byte that is not printable ASCII, above the construct"),
                            t->start_line[n]);
      }
    }
  }
  // Depth: children have higher indexes than their parents.
  mem::MutBytes bytes = mem::alloc(scratch, 4 * t->node_count, 4);
  if (bytes.ptr == nullptr) {
    io::eprint_out_of_memory();
    return 2;
  }
  uint32_t* depth = reinterpret_cast<uint32_t*>(bytes.ptr);
  depth[t->root] = 1;
  for (uint64_t i = 0; i < t->node_count; i++) {
    uint64_t w = t->first_slot_word[i];
    for (uint32_t s = 0; s < schema->slot_count[t->kind[i]]; s++) {
      uint32_t count = t->slot_words[w];
      for (uint32_t j = 0; j < count; j++) {
        TreeNode c = t->slot_words[w + 1 + j] & kChildIndexMask;
        depth[c] = depth[i] + 1;
        if (depth[c] > kMaxTreeDepth) {
          return refuse_store(name, mem::lit("the tree is nested deeper than 1024 levels"), t->start_line[c]);
        }
      }
      w += 1 + uint64_t{count};
    }
  }
  return 0;
}

// The naming checks of a build with a prelude: 0, or 2 after the message.
int check_prelude_names(sema::CompileState* st, mem::Buffer* a, mem::Buffer* b) {
  bool oom = false;
  if (!check_stream_names(st, a, b, &oom)) {
    if (oom) {
      io::eprint_out_of_memory();
      return 2;
    }
    return refuse_name(mem::lit("zarn: `tree` cannot name the prelude `"), mem::buffer_bytes(a),
                       mem::lit("`: another file of the build has that name in the stream\n"));
  }
  if (front::prelude_alias_differs(st)) {
    if (!front::stream_name_of_file(st, st->prelude_file, a)) {
      io::eprint_out_of_memory();
      return 2;
    }
    return refuse_name(mem::lit("zarn: `tree` cannot name the prelude `"), mem::buffer_bytes(a),
                       mem::lit("`: the program imports it under a name that is not the name of the file given to "
                                "`--prelude`\n"));
  }
  if (st->first_misnamed_import != front::kNoFile) {
    if (!front::stream_name_of_file(st, st->first_misnamed_import, a)) {
      io::eprint_out_of_memory();
      return 2;
    }
    return refuse_name(mem::lit("zarn: `tree` cannot name `"), mem::buffer_bytes(a),
                       mem::lit("`: a file of the build imports it under a name or directory that is not its place "
                                "in the stream\n"));
  }
  return 0;
}

// A file of the stream, walked (or built) and checked before anything is
// written: what writing its record needs, its token map and its record's
// size. Its stream name is in the build's name bytes at [name_at, name_at +
// name_len). Most files are walked and written straight from their parse
// tree; a file the walk leaves to the builder has its tree model instead.
struct PlannedFile {
  WalkedFile walked;
  TreeFile tree;
  uint8_t from_model;
  mem::Arena map_arena;
  mem::U32s map;
  front::FileIndex file;
  uint64_t name_at;
  uint64_t name_len;
};

// The files of a stream being planned, and what writing them needs.
struct StreamPlan {
  mem::Buffer files;  // PlannedFile
  mem::Buffer names;  // bytes
  uint64_t stream_bytes;
  uint64_t largest_node_record;
  uint64_t scratch_bytes;
};

void release_plan(StreamPlan* plan) {
  for (PlannedFile& p : mem::items<PlannedFile>(plan->files)) {
    walked_file_release(&p.walked);
    tree_file_free(&p.tree);
    if (p.map_arena.base != nullptr) mem::release(&p.map_arena);
  }
  mem::buffer_release(&plan->files);
  mem::buffer_release(&plan->names);
}

// Counts a file record of `record` bytes, whose longest node record has
// `largest`, into the plan: 0, or 2 when the stream grows too long.
int add_to_plan(StreamPlan* plan, mem::Bytes name, uint64_t record, uint64_t largest) {
  plan->stream_bytes += record;
  if (plan->stream_bytes > kMaxStreamBytes) {
    return refuse_store(name, mem::lit("the stream would be longer than 268435456 bytes"), 0);
  }
  if (largest > plan->largest_node_record) plan->largest_node_record = largest;
  return 0;
}

// Walks (or builds) and checks one file for the stream and adds it to the
// plan. 0 or 2 after the message.
int plan_one_file(sema::CompileState* st, const Schema* schema, front::FileIndex i, StreamPlan* plan, mem::Buffer* a,
                  mem::Buffer* b) {
  front::SourceFile* f = front::file_at(st, i);
  if (!front::stream_name_of_file(st, i, a)) {
    io::eprint_out_of_memory();
    return 2;
  }
  mem::Bytes name = mem::buffer_bytes(a);
  int status = check_name_for_stream(st, i, name, b);
  if (status != 0) return status;
  PlannedFile p{};
  p.file = i;
  p.name_at = plan->names.length;
  p.name_len = name.len;
  if (!mem::buffer_append(&plan->names, name.ptr, name.len) || !mem::buffer_reserve<PlannedFile>(&plan->files, 1) ||
      !mem::arena_init(&p.map_arena, work_region_bytes((f->tokens.count + 1) * 4 + 4096))) {
    io::eprint_out_of_memory();
    return 2;
  }
  WalkResult walked = walk_file_for_stream(st, i, name, &p.walked, &p.map_arena, &p.map);
  if (walked == WalkResult::OutOfMemory) {
    mem::release(&p.map_arena);
    io::eprint_out_of_memory();
    return 2;
  }
  if (walked == WalkResult::Walked) {
    (void)mem::push(&plan->files, p);
    return add_to_plan(plan, name, p.walked.record_bytes, p.walked.largest_node_record);
  }
  // The builder makes the tree model, and the model's checks say why the
  // walk left the file to them.
  p.from_model = 1;
  if (!tree_build_file(st, i, &p.tree, &p.map_arena, &p.map)) {
    mem::release(&p.map_arena);
    io::eprint_out_of_memory();
    return 2;
  }
  // Room was reserved above; from here on release_plan frees the file on
  // any failure.
  (void)mem::push(&plan->files, p);
  const TreeFile* t = &p.tree;
  mem::Arena scratch{};
  if (!mem::arena_init(&scratch, 4 * t->node_count + 64)) {
    io::eprint_out_of_memory();
    return 2;
  }
  status = check_tree_for_stream(schema, t, name, &scratch);
  mem::release(&scratch);
  if (status != 0) return status;
  uint64_t largest = 0;
  uint64_t record = stream_file_record_bytes(schema, t, name, &largest);
  uint64_t scratch_bytes = stream_file_scratch_bytes(t);
  if (scratch_bytes > plan->scratch_bytes) plan->scratch_bytes = scratch_bytes;
  return add_to_plan(plan, name, record, largest);
}

// Writes the planned stream to standard output. Every region it needs is
// had before the first byte goes out, so memory running out leaves standard
// output empty. 0; a failed write is left to the command's end (the
// standard output's recorded error); 2 after "zarn: out of memory".
int write_planned_stream(const Schema* schema, StreamPlan* plan, uint32_t file_count) {
  // The writers make room for the longest record and the slack of their
  // stores before each record: the chunk holds that, so the buffer never
  // grows once bytes went out.
  uint64_t longest = plan->largest_node_record + kRecordSlackBytes;
  uint64_t chunk = plan->stream_bytes < kStreamChunkBytes ? plan->stream_bytes : kStreamChunkBytes;
  chunk = work_region_bytes(longest > chunk ? longest : chunk);
  StreamOut out{};
  mem::Arena scratch{};
  if (!stream_out_init_to(&out, io::STD_OUTPUT, chunk) ||
      (plan->scratch_bytes != 0 && !mem::arena_init(&scratch, plan->scratch_bytes))) {
    stream_out_release(&out);
    io::eprint_out_of_memory();
    return 2;
  }
  bool ok = write_tree_stream_header(schema, &out, file_count);
  for (const PlannedFile& p : mem::items<PlannedFile>(plan->files)) {
    mem::Bytes name{mem::at<uint8_t>(plan->names, p.name_at), p.name_len};
    if (p.from_model != 0) {
      ok = ok && write_tree_stream_file_in(schema, &p.tree, name, &out, &scratch);
      mem::reset(&scratch);
    } else {
      ok = ok && write_walked_file(schema, &p.walked, name, &out);
    }
  }
  ok = stream_out_finish(&out) && ok;
  uint32_t write_error = out.write_error;
  stream_out_release(&out);
  if (scratch.base != nullptr) mem::release(&scratch);
  if (ok || write_error != 0) return 0;
  io::eprint_out_of_memory();
  return 2;
}

// Zeroes the front end's padding after a printed text (the printer may have
// written past its length), so that the loader lexes the text where it lies
// instead of copying it (front::load_stream_entry_from). False when the
// room cannot be had.
bool pad_printed_text(mem::Buffer* text) {
  if (!mem::buffer_reserve(text, 1, front::kTextPadding)) return false;
  std::memset(mem::at<uint8_t>(*text, text->length), 0, front::kTextPadding);
  return true;
}

// The whole 2 MiB pages lent to a file's print: the pages of its tree that
// faithful printing never reads (the comment table, see
// release_unprinted_arrays, and the reader's work arrays, see
// tree_file_release_surplus), then those of the tree printed before it.
struct LentPages {
  uint64_t text_bytes;   // at the start of the text buffer
  uint64_t token_bytes;  // at the start of the token list
};

// Where a buffer takes its next lent 2 MiB page: past the pages lent to it
// before, and at least `ahead` bytes past what the print has written (0
// before it prints; while it prints, enough that the short paths' stores
// beyond the length cannot have touched the page).
uint64_t next_lent_page(const mem::Buffer* b, uint64_t elem, uint64_t ahead, uint64_t lent) {
  uint64_t at = (b->length * elem + ahead + mem::kHugePageBytes - 1) & ~(mem::kHugePageBytes - 1);
  return at > lent ? at : lent;
}

// Moves the tree's 2 MiB page at offset `at` of its arena, when resident,
// to the print's text or token buffer, whichever has less lent ahead of its
// length (a print writes about as many bytes of token list as of text),
// instead of giving it back: the print then writes into a page already
// resident, where a fresh one would first be zeroed by the system (about
// 0.3 to 1 ms a MB here). False when that buffer has no room left or the
// system refused.
bool lend_page(mem::Arena* a, uint64_t at, mem::Buffer* text, mem::Buffer* tokens, uint64_t ahead, LentPages* lent) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  if (!mem::page_resident(a, at)) return true;
  uint64_t text_at = next_lent_page(text, 1, ahead, lent->text_bytes);
  uint64_t token_at = next_lent_page(tokens, 4, ahead, lent->token_bytes);
  bool to_text = text_at - text->length <= token_at - 4 * tokens->length;
  mem::Buffer* b = to_text ? text : tokens;
  uint64_t to = to_text ? text_at : token_at;
  if (to + kPage > b->region.cap || !mem::move_pages(a, at, &b->region, to, kPage)) return false;
  (to_text ? lent->text_bytes : lent->token_bytes) = to + kPage;
  return true;
}

// Lends the tree's 2 MiB pages from `from` on to the buffers of a print
// that has not started (lend_page). Trees and buffers of ordinary pages
// lend nothing: they are small.
void lend_pages(TreeFile* t, uint64_t from, mem::Buffer* text, mem::Buffer* tokens, LentPages* lent) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  mem::Arena* a = &t->arena;
  if (a->base == nullptr || a->cap < kPage || text->region.cap < kPage || tokens->region.cap < kPage) return;
  uint64_t end = (a->used + kPage - 1) & ~(kPage - 1);
  for (uint64_t at = (from + kPage - 1) & ~(kPage - 1); at < end; at += kPage) {
    if (!lend_page(a, at, text, tokens, 0, lent)) return;
  }
}

// The offset in the tree's arena from which faithful printing reads
// nothing: the comment line table and what follows it.
uint64_t unread_tail(const TreeFile* t) {
  if (t->comment_offset == nullptr) return t->arena.cap;
  return static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(t->comment_offset) - t->arena.base);
}

// Whole 2 MiB pages that the read and the print wrote and need no more,
// kept for the load of the printed files (load_tree_stream): a page the
// system hands out fresh is zeroed first, at 0.1 to 1.7 ms a MB here (the
// cost swings with the state of the system), where zeroing a resident one
// costs about 0.05 ms a MB. The region is as large as the arena the load
// takes first, the root file's, and each page goes to the next of the
// places in it where that load writes (kept_places): its token arrays are
// written into these pages. Pages beyond the places are given back.
inline constexpr uint64_t kMaxKeptPages = 256;

struct KeptPages {
  mem::Arena region;
  uint64_t used;   // places filled
  uint64_t count;  // places
  uint64_t place[kMaxKeptPages];  // offsets in the region, ascending
};

// The bytes of the arena the load reserves for a printed file of
// `text_len` bytes named `name_len` bytes (front::init_file: the text and
// its padding, its token and parse arrays, two copies of the name), and a
// 2 MiB page to spare. Larger than that request is harmless: the arena
// takes the region's start and the rest stays unused.
uint64_t load_arena_bound(uint64_t text_len, uint64_t name_len) {
  return text_len + front::kTextPadding + front::token_arena_size(text_len) +
         front::parse_arena_size(front::token_capacity(text_len)) + 2 * name_len + mem::kHugePageBytes;
}

// Adds the 2 MiB pages that hold [from, to) to the places, after those
// added before (ranges come in address order; a page shared with the range
// before is not added twice).
void add_kept_range(KeptPages* kept, uint64_t from, uint64_t to) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  if (to <= from) return;
  for (uint64_t at = from & ~(kPage - 1); at < to && kept->count < kMaxKeptPages; at += kPage) {
    if (kept->count != 0 && kept->place[kept->count - 1] >= at) continue;
    if (at + kPage > kept->region.cap) return;
    kept->place[kept->count++] = at;
  }
}

// The places of the kept pages: the 2 MiB pages of the root file's load
// arena (see load_arena_bound) that its lexer writes, for a printed text of
// `text_len` bytes with `tokens` tokens (the node ids the print wrote, and
// the end token): the live parts of the three token arrays, placed as
// front::token_arrays_init places them for one token a byte after the two
// copies of the name, and the pages front::pack_token_arrays then moves
// them down into, right after the kinds in use. An estimate: a page missed
// is faulted in fresh, and one placed where nothing is written is given
// back by the load. The pack gives back the pages past the packed arrays
// (the ends' first places among them), so the parse tree's arrays, which
// follow, take no kept page.
void kept_places(KeptPages* kept, uint64_t text_len, uint64_t name_len, uint64_t tokens) {
  front::TokenArrayPlaces at = front::token_array_places(2 * name_len, front::token_capacity(text_len));
  uint64_t live = tokens + front::kTokenSlack;
  // The packed kinds, starts and ends (one byte and two words a token, the
  // starts aligned to 4).
  add_kept_range(kept, at.kinds, at.kinds + 9 * live + 3);
  add_kept_range(kept, at.starts, at.starts + 4 * live);
  add_kept_range(kept, at.ends, at.ends + 4 * live);
}

// Moves the resident whole 2 MiB pages of `a` in [from, to) to the next
// places of the kept pages (none before kept->region is reserved). A page
// for which no place is left, or that the system refuses to move, stays
// where it was.
void keep_resident_pages(mem::Arena* a, uint64_t from, uint64_t to, KeptPages* kept) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  if (a->base == nullptr || kept->region.base == nullptr || a->cap < kPage) return;
  // A large arena's mapping ends at a 2 MiB boundary.
  uint64_t mapped = (a->cap + kPage - 1) & ~(kPage - 1);
  uint64_t end = to < mapped ? to : mapped;
  for (uint64_t at = (from + kPage - 1) & ~(kPage - 1); at + kPage <= end; at += kPage) {
    if (kept->used == kept->count) return;
    if (mem::page_resident(a, at) && mem::move_pages(a, at, &kept->region, kept->place[kept->used], kPage)) {
      kept->used += 1;
    }
  }
}

// After the print: the lent pages past the buffer's length go to the kept
// pages or back, and the rest of the 2 MiB page the length ends in is
// zeroed, so that what lies past the length reads as zero as in a fresh
// buffer. That rest is zeroed rather than given back in 4 KiB pages, which
// would split the page: the load, which reads the buffer up to its length,
// would then fault each 4 KiB page of it in again (see mem::trim_blocks).
void return_unused_lent(mem::Buffer* b, uint64_t elem, uint64_t lent, KeptPages* kept) {
  uint64_t used = b->length * elem;
  if (used >= lent) return;
  uint64_t whole = (used + mem::kHugePageBytes - 1) & ~(mem::kHugePageBytes - 1);
  mem::fill(mem::MutBytes{b->region.base + used, (whole < lent ? whole : lent) - used}, 0);
  if (whole >= lent) return;
  keep_resident_pages(&b->region, whole, lent, kept);
  mem::discard(&b->region, whole, lent);
}

// The arrays of a tree read from a stream whose entries below the nodes
// already printed a faithful print never reads again: the per-node arrays
// it reads, and the slot words. Their whole 2 MiB pages are lent to the
// print's own buffers ahead of what it has written (print_lending).
struct PrintedArrays {
  static constexpr uint32_t kArrays = 6;
  uint64_t start[kArrays];  // offset in the tree's arena
  uint64_t elem[kArrays];   // bytes an entry
  uint64_t next[kArrays];   // the next page of each to lend
  UnheldScan scan;
};

void printed_arrays_init(const TreeFile* t, PrintedArrays* p) {
  const void* arrays[PrintedArrays::kArrays] = {t->id, t->kind, t->flags, t->text_offset, t->first_slot_word,
                                                t->slot_words};
  const uint64_t elems[PrintedArrays::kArrays] = {4, 1, 1, 4, 4, 4};
  for (uint32_t i = 0; i < PrintedArrays::kArrays; i++) {
    p->start[i] = static_cast<uint64_t>(static_cast<const uint8_t*>(arrays[i]) - t->arena.base);
    p->elem[i] = elems[i];
    p->next[i] = (p->start[i] + mem::kHugePageBytes - 1) & ~(mem::kHugePageBytes - 1);
  }
  p->scan = UnheldScan{0, 0, 0, 0, 0};
}

// The end of the entries of array i that nodes 0..last use.
uint64_t printed_end(const TreeFile* t, const PrintedArrays* p, uint32_t i, TreeNode last) {
  uint64_t entries = uint64_t{last} + 1;
  if (i + 1 == PrintedArrays::kArrays) {
    entries = entries < t->node_count ? t->first_slot_word[entries] : t->slot_words_used;
  }
  return p->start[i] + entries * p->elem[i];
}

// Moves the resident whole pages of the arrays below node `last`'s end to
// the buffers (lend_page). False when a buffer has no room left or the
// system refused.
bool lend_printed(TreeFile* t, PrintedArrays* p, TreeNode last, SourceOut* out, LentPages* lent) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  // Far enough past the print's length that the short paths' stores beyond
  // it cannot have touched the page.
  constexpr uint64_t kWriteAhead = 65536;
  for (uint32_t i = 0; i < PrintedArrays::kArrays; i++) {
    uint64_t end = printed_end(t, p, i, last);
    for (; p->next[i] + kPage <= end; p->next[i] += kPage) {
      if (!lend_page(&t->arena, p->next[i], &out->text, &out->tokens, kWriteAhead, lent)) return false;
    }
  }
  return true;
}

// Whether a page of the arrays below node `last`'s end is yet to be lent.
bool printed_page_due(const TreeFile* t, const PrintedArrays* p, TreeNode last) {
  for (uint32_t i = 0; i < PrintedArrays::kArrays; i++) {
    if (p->next[i] + mem::kHugePageBytes <= printed_end(t, p, i, last)) return true;
  }
  return false;
}

// A faithful print of a large tree read from a stream, declaration by
// declaration, that lends the pages of the arrays below the declarations
// printed to its buffers ahead of what it has written (the print then
// writes into resident pages where fresh ones would be zeroed by the
// system first). That happens after declaration k only when the count of nodes up to it that
// no node up to it holds is k + 1: the declarations 0..k themselves, so
// that every node up to declaration k lies in their subtrees and no later
// declaration reaches one, nor its slot words, which lie in node order.
// Output as print_source's; false when an append failed.
bool print_lending(TreeFile* t, const uint8_t* slot_count, uint64_t stream_size, SourceOut* out, LentPages* lent) {
  if (!print_source_begin(t, kPrintFaithful, stream_size, out)) return false;
  TreeNode root = t->root;
  uint32_t count = tree_slot_count(t, root, 0);
  PrintedArrays p;
  printed_arrays_init(t, &p);
  uint64_t above = 0;
  uint32_t k = 0;
  for (; k < count; k++) {
    print_decls(t, out, root, 0, k, k + 1);
    TreeNode d = tree_slot_child(t, root, 0, k);
    // Declarations in node order are what the count asks.
    if (d < above || d >= t->node_count) break;
    above = uint64_t{d} + 1;
    if (!printed_page_due(t, &p, d)) continue;
    if (out->pending_node != kNoPending || d >= t->root ||
        tree_unheld_through(t, slot_count, d, &p.scan) != uint64_t{k} + 1) {
      continue;
    }
    if (!lend_printed(t, &p, d, out, lent)) break;
  }
  if (k < count) print_decls(t, out, root, 0, k + 1, count);
  return out->failed == 0;
}

// Lending while printing pays from a few 2 MiB pages of arrays on.
bool lends_while_printing(const TreeFile* t, const SourceOut* out) {
  return t->slot_words_in_order != 0 && t->fields_in_records != 0 && t->positions_from_spans != 0 &&
         t->root != kNoTreeNode && t->arena.cap >= 8 * mem::kHugePageBytes &&
         out->text.region.cap >= mem::kHugePageBytes && out->tokens.region.cap >= mem::kHugePageBytes;
}

// The table of a decoded stream: each file printed back in faithful mode,
// in one arena of (files + 1) x 128 + 128 bytes (an entry is 128 bytes, the
// table record less) and the files' names copied after the entries. Null
// when memory ran out (everything taken released).
//
// The printed texts take the pages of what the trees no longer need: the
// arrays faithful printing does not read and the work arrays of the read
// are lent to each file's buffers (lend_pages) or given back before any
// file is printed, and each tree once printed lends its pages to the next
// file's buffers and is released
// (the stream's own record stays for free_tree_stream). Once every file is
// printed nothing points into the stream's bytes any more: `bytes_arena`,
// which holds them, is released then, so that the compile does not carry
// the stream (several times its program's size) to its end. The pages lent
// and left unused, the trees' resident pages once printed and then those
// of the stream's bytes go to `kept` (reserved after the first file's
// print) for the load.
front::StreamFileTable* make_stream_table(TreeStream* stream, uint64_t stream_size, mem::Arena* bytes_arena,
                                          KeptPages* kept) {
  static_assert(sizeof(front::StreamEntry) == 128 && sizeof(front::StreamFileTable) <= 128);
  uint64_t name_bytes = 0;
  for (uint64_t i = 0; i < stream->file_count; i++) name_bytes += stream->files[i].name.len;
  mem::Arena arena{};
  if (!mem::arena_init(&arena, (stream->file_count + 1) * 128 + 128 + name_bytes)) return nullptr;
  mem::MutBytes record = mem::alloc(&arena, sizeof(front::StreamFileTable), 8);
  mem::MutBytes entries = mem::alloc(&arena, sizeof(front::StreamEntry) * stream->file_count, 8);
  auto* table = reinterpret_cast<front::StreamFileTable*>(record.ptr);
  table->entries = reinterpret_cast<front::StreamEntry*>(entries.ptr);
  mem::MutBytes names = mem::alloc(&arena, name_bytes, 1);
  uint64_t name_at = 0;
  // Each file's buffers wait in its entry until it is printed. A decoded
  // stream holds at most kMaxStreamFiles files.
  LentPages lent[kMaxStreamFiles];
  bool lends = stream->file_count <= kMaxStreamFiles;
  bool ready = true;
  Schema schema{};
  bool schema_ready = false;
  for (uint64_t i = 0; i < stream->file_count; i++) {
    TreeFile* t = &stream->files[i].tree;
    front::StreamEntry* e = &table->entries[i];
    release_unprinted_arrays(t);
    SourceOut out{};
    if (lends) lent[i] = LentPages{0, 0};
    if (ready && source_out_init(t, &out)) {
      if (lends) lend_pages(t, unread_tail(t), &out.text, &out.tokens, &lent[i]);
    } else {
      ready = false;
    }
    e->text_buffer = out.text;
    e->node_id_buffer = out.tokens;
    tree_file_release_surplus(t);
  }
  for (uint64_t i = 0; i < stream->file_count; i++) {
    front::StreamEntry* e = &table->entries[i];
    SourceOut out{};
    out.text = e->text_buffer;
    out.tokens = e->node_id_buffer;
    TreeFile* t = &stream->files[i].tree;
    bool printed = false;
    if (ready && lends && lends_while_printing(t, &out)) {
      if (!schema_ready) {
        schema_load(&schema);
        schema_ready = true;
      }
      printed = print_lending(t, schema.slot_count, stream_size, &out, &lent[i]);
    } else {
      printed = ready && print_source(t, kPrintFaithful, stream_size, &out);
    }
    // The root's file, printed first, is the one the load takes first.
    if (printed && i == 0) {
      if (mem::arena_init(&kept->region, load_arena_bound(out.text.length, stream->files[0].name.len))) {
        kept_places(kept, out.text.length, stream->files[0].name.len, out.tokens.length + 1);
      } else {
        kept->region = mem::Arena{};
      }
    }
    if (printed && lends) {
      return_unused_lent(&out.text, 1, lent[i].text_bytes, kept);
      return_unused_lent(&out.tokens, 4, lent[i].token_bytes, kept);
    }
    printed = printed && pad_printed_text(&out.text);
    if (printed && lends && i + 1 < stream->file_count) {
      front::StreamEntry* next = &table->entries[i + 1];
      lend_pages(&stream->files[i].tree, 0, &next->text_buffer, &next->node_id_buffer, &lent[i + 1]);
    }
    keep_resident_pages(&stream->files[i].tree.arena, 0, stream->files[i].tree.arena.cap, kept);
    tree_file_free(&stream->files[i].tree);
    e->text_buffer = out.text;
    e->node_id_buffer = out.tokens;
    if (!printed) {
      for (uint64_t k = 0; k < stream->file_count; k++) {
        mem::buffer_release(&table->entries[k].text_buffer);
        mem::buffer_release(&table->entries[k].node_id_buffer);
      }
      mem::release(&arena);
      return nullptr;
    }
    mem::Bytes name = stream->files[i].name;
    mem::copy(mem::MutBytes{names.ptr + name_at, name.len}, name);
    e->name = mem::Bytes{names.ptr + name_at, name.len};
    name_at += name.len;
    e->text = mem::buffer_bytes(&out.text);
    e->node_ids = mem::buffer_u32s(&out.tokens);
  }
  table->count = stream->file_count;
  table->entry_arena = arena;
  table->name_arena = mem::Arena{};
  if (bytes_arena->base != nullptr) {
    keep_resident_pages(bytes_arena, 0, bytes_arena->cap, kept);
    mem::release(bytes_arena);
  }
  return table;
}

}  // namespace

void print_stream_error(mem::Bytes name, const TreeStreamError* error, bufio::Writer* w) {
  bufio::write(w, name);
  bufio::write(w, mem::lit(": error: "));
  bufio::write(w, tree_stream_error_text(error->code));
  if (error->kind != 0) {
    Schema schema;
    schema_load(&schema);
    bufio::write(w, mem::lit(" (`"));
    bufio::write(w, schema_kind_name(&schema, error->kind));
    bufio::write(w, mem::lit("`"));
    if (shows_slot(error->code)) {
      bufio::write(w, mem::lit(", slot `"));
      bufio::write(w, schema_slot_name(error->kind, error->slot));
      bufio::write(w, mem::lit("`"));
    }
    if (error->code == static_cast<uint32_t>(StreamErrorCode::SlotKind)) {
      bufio::write(w, mem::lit(", found `"));
      bufio::write(w, schema_kind_name(&schema, error->found_kind));
      bufio::write(w, mem::lit("`"));
    }
    bufio::write(w, mem::lit(")"));
  }
  if (error->offset != 0) {
    bufio::write(w, mem::lit(" at byte "));
    bufio::print_decimal_to(w, error->offset);
  }
  if (error->node_id != 0) {
    bufio::write(w, mem::lit(" [node "));
    bufio::print_decimal_to(w, error->node_id);
    bufio::write(w, mem::lit("]"));
  }
  bufio::write(w, mem::lit("\n"));
  bufio::flush(w);
}

bool check_stream_names(const sema::CompileState* st, mem::Buffer* a, mem::Buffer* b, bool* oom) {
  *oom = false;
  if (!front::stream_name_of_file(st, st->prelude_file, a)) {
    *oom = true;
    return false;
  }
  for (front::FileIndex i = 0; i < st->file_count; i++) {
    if (i == st->prelude_file || front::file_at(st, i)->is_std) continue;
    if (!front::stream_name_of_file(st, i, b)) {
      *oom = true;
      return false;
    }
    if (same_bytes(mem::buffer_bytes(a), mem::buffer_bytes(b))) return false;
  }
  return true;
}

int write_build_stream(sema::CompileState* st) {
  Schema schema;
  schema_load(&schema);
  uint64_t files = 0;
  for (front::FileIndex i = 0; i < st->file_count; i++) files += written_to_stream(st, i) ? 1 : 0;
  StreamPlan plan{};
  mem::Buffer a{}, b{};
  if (!mem::buffer_init<PlannedFile>(&plan.files, files) || !mem::buffer_init(&plan.names, 1, 256) ||
      !mem::buffer_init(&a, 1, 256) || !mem::buffer_init(&b, 1, 256)) {
    release_plan(&plan);
    mem::buffer_release(&a);
    io::eprint_out_of_memory();
    return 2;
  }
  int status = 0;
  if (st->options.has_prelude && st->prelude_loaded) status = check_prelude_names(st, &a, &b);
  if (status == 0 && files > kMaxStreamFiles) {
    if (!front::stream_name_of_file(st, 0, &a)) {
      io::eprint_out_of_memory();
      status = 2;
    } else {
      status = refuse_store(mem::buffer_bytes(&a), mem::lit("the build has more than 256 files"), 0);
    }
  }
  if (status == 0) plan.stream_bytes = stream_header_bytes(&schema);
  for (front::FileIndex i = 0; status == 0 && i < st->file_count; i++) {
    if (written_to_stream(st, i)) status = plan_one_file(st, &schema, i, &plan, &a, &b);
  }
  if (status == 0) status = write_planned_stream(&schema, &plan, static_cast<uint32_t>(files));
  if (status == 0) {
    // Each file keeps its token map for the node ids of later diagnostics.
    for (PlannedFile& p : mem::items<PlannedFile>(plan.files)) {
      front::SourceFile* f = front::file_at(st, p.file);
      if (f->stream_arena.base != nullptr) mem::release(&f->stream_arena);
      f->stream_arena = p.map_arena;
      f->stream_node_ids = p.map;
      p.map_arena = mem::Arena{};
    }
  }
  release_plan(&plan);
  mem::buffer_release(&a);
  mem::buffer_release(&b);
  return status;
}

int load_tree_stream(sema::CompileState* st, mem::Bytes bytes, mem::Arena* bytes_arena, mem::Bytes name,
                     bufio::Writer* w, bool node_marks, bool* initialised) {
  *initialised = false;
  TreeStream stream{};
  TreeStreamError error{};
  if (!read_tree_stream_for(bytes.ptr, bytes.len, ReadFor::FaithfulPrint, &stream, &error)) {
    mem::release(bytes_arena);
    if (error.code == static_cast<uint32_t>(StreamErrorCode::OutOfMemory)) {
      io::eprint_out_of_memory();
      return 2;
    }
    print_stream_error(name, &error, w);
    return 1;
  }
  KeptPages kept{};
  front::StreamFileTable* table = make_stream_table(&stream, bytes.len, bytes_arena, &kept);
  free_tree_stream(&stream);
  if (table == nullptr) {
    if (kept.region.base != nullptr) mem::release(&kept.region);
    io::eprint_out_of_memory();
    return 2;
  }
  // The kept pages serve the load through a cache of its own (or the one
  // the caller gave), which holds them only while the files are loaded.
  mem::RegionCache cache{};
  mem::RegionCache* given = st->regions;
  if (kept.region.base != nullptr) {
    if (kept.used == 0) {
      mem::release(&kept.region);
    } else {
      if (given == nullptr) st->regions = &cache;
      mem::release_to(st->regions, &kept.region);
    }
  }
  int status = sema::load_stream_build(st, table, node_marks, w, initialised);
  st->regions = given;
  mem::region_cache_release(&cache);
  return status;
}

}  // namespace tree
