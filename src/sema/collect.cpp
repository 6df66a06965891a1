#include "sema/collect.h"

#include "front/node_walk.h"
#include "sema/callgraph.h"
#include "sema/compile_state.h"
#include "sema/contracts.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/layout.h"
#include "sema/scalar.h"
#include "sema/signatures.h"
#include "sema/types.h"

namespace sema {

namespace {

using sema::CompileState;
using front::DeclNode;
using front::NodeKind;

uint32_t root_count(const front::ParseTree* t) { return t->root == 0 ? 0 : front::list_count(t, t->root); }

// ---- Fetching declarations ahead ----
//
// The passes over every declaration (entering them, the prelude conflict
// check, checking signatures) read, for each, its node, its record, its
// name token's bounds and the name's text: on a large program these lie far
// apart and in no cache, and each pass stalls on them in turn. A pass asks
// for them some declarations ahead, in stages: a stage reads only lines an
// earlier stage asked for. Always inlined: GCC judges a function that does
// nothing but prefetch to have no effect and drops its calls.
enum DeclStage : uint32_t { kDeclStageNode, kDeclStageRecord, kDeclStageToken, kDeclStageText };
inline constexpr uint32_t kDeclStages = 4;
// How many declarations ahead of the one at hand each stage is taken.
inline constexpr uint32_t kDeclAhead[kDeclStages] = {12, 9, 6, 3};

[[gnu::always_inline]] inline void prefetch_decl(const front::SourceFile* sf, front::NodeIndex node, DeclStage stage) {
  const front::ParseTree* t = &sf->tree;
  if (node >= t->node_count) return;
  if (stage == kDeclStageNode) {
    __builtin_prefetch(t->node_kinds + node);
    __builtin_prefetch(t->node_a + node);
    __builtin_prefetch(t->node_c + node);
    return;
  }
  NodeKind kind = t->node_kinds[node];
  bool named_in_record =
      kind == NodeKind::D_FN || kind == NodeKind::D_REC || kind == NodeKind::D_UNION || kind == NodeKind::D_ENUM;
  uint64_t record = t->node_c[node];
  if (named_in_record && record + 4 >= t->words_used) return;
  if (stage == kDeclStageRecord) {
    if (named_in_record) __builtin_prefetch(t->words + record);
    return;
  }
  uint64_t token = named_in_record ? t->words[record + 2] : t->node_a[node];
  if (token >= sf->tokens.count) return;
  if (stage == kDeclStageToken) {
    __builtin_prefetch(sf->tokens.starts + token);
    __builtin_prefetch(sf->tokens.ends + token);
    return;
  }
  uint64_t start = sf->tokens.starts[token];
  if (start < sf->text.len) __builtin_prefetch(sf->text.ptr + start);
}

// The stages for root item i of a file's n.
[[gnu::always_inline]] inline void prefetch_root_items(const front::SourceFile* sf, uint32_t i, uint32_t n) {
  for (uint32_t stage = 0; stage < kDeclStages; stage++) {
    if (i + kDeclAhead[stage] >= n) continue;
    prefetch_decl(sf, front::list_item(&sf->tree, sf->tree.root, i + kDeclAhead[stage]), static_cast<DeclStage>(stage));
  }
}

void enter_one(CompileState* st, front::FileIndex file, front::NodeIndex node) {
  const front::ParseTree* t = module_tree(st, file);
  uint32_t own = front::node_a(t, node);
  mem::Bytes name = module_token_text(st, file, decl_name_token(st, file, node));
  uint8_t kind = predeclared_kind(name);
  if (kind != kNameFree) {
    diag_begin(st);
    diag_byte(st, '`');
    diag_text(st, name);
    diag_text(st, predeclared_message(kind));
    diag_close(st, file, own);
    return;
  }
  if (find_decl_in_module(st, file, kNamespaceDecls, name) != kNoEntry) {
    diag_begin(st);
    diag_byte(st, '`');
    diag_text(st, name);
    diag_text(st, mem::lit("` is already declared in this module"));
    diag_close(st, file, own);
    return;
  }
  uint8_t pub = (front::node_extra(t, node, 1) & front::kDeclPub) != 0;
  // enter_declarations passes only the four kinds that have table rows.
  switch (front::as_decl(front::node_kind(t, node))) {
    case DeclNode::D_CONST: enter_const(st, file, node, pub); break;
    case DeclNode::D_REC: enter_record(st, file, node, pub); break;
    case DeclNode::D_ENUM: enter_enum(st, file, node, pub, own); break;
    case DeclNode::D_FN: enter_function(st, file, node, pub); break;
    case DeclNode::D_USE:
    case DeclNode::D_UNION:
    case DeclNode::D_WHEN:
    case DeclNode::D_TEST:
    case DeclNode::D_BENCH:
      diag_error(st, file, own, mem::lit("internal error: this declaration has no table"));
      break;
  }
}

}  // namespace

bool collect_declarations(CompileState* st) {
  if (!collect_tables(st)) return false;
  // Every signature is checked, whatever the earlier results.
  const FnTable* fns = &st->decls.fns;
  for (uint64_t f = 0; f < fns->count; f++) {
    for (uint32_t stage = 0; stage < kDeclStages; stage++) {
      uint64_t ahead = f + kDeclAhead[stage];
      if (ahead >= fns->count) continue;
      prefetch_decl(front::file_at(st, fns->module[ahead]), fns->node[ahead], static_cast<DeclStage>(stage));
    }
    check_function_signature(st, static_cast<uint32_t>(f));
  }
  if ((st->options.report_ends || st->decls.fns.max_count != 0) && !build_call_graph(st)) return false;
  check_all_contract_lines(st);
  check_exports(st);
  check_array_sizes(st);
  return !st->out_of_memory;
}

bool collect_tables(CompileState* st) {
  DeclCounts counts{};
  count_declarations(st, &counts);
  if (!alloc_decl_tables(st, &counts) || !type_table_init(st)) return false;
  // Each record and enum is a type of its own; pointers, slices, arrays and
  // function types come to about one more per eight functions in the
  // generated benchmark programs (341 types for 1,082 functions, 198
  // records and enums at 1 MiB; 2,924 for 10,590 and 1,834 at 10 MiB). A
  // program with more grows the table as before.
  if (!type_table_reserve(st, counts.recs + counts.enums + counts.fns / 8)) return false;
  enter_use_aliases(st);
  enter_declarations(st);
  check_prelude_conflicts(st);
  if (st->out_of_memory) return false;
  return order_declarations(st);
}

void enter_use_aliases(CompileState* st) {
  mem::Items<front::TokenIndex> names = mem::items<front::TokenIndex>(st->import_names);
  mem::Items<front::FileIndex> files = mem::items<front::FileIndex>(st->import_files);
  for (uint64_t f = 0; f < st->file_count; f++) {
    const front::SourceFile* sf = &st->file_view.ptr[f];
    for (uint64_t i = sf->first_import; i < sf->first_import + sf->import_count; i++) {
      add_decl(st, DeclKind::Use, static_cast<uint32_t>(f), names[i], files[i]);
    }
  }
}

void enter_declarations(CompileState* st) {
  for (uint64_t f = 0; f < st->file_count; f++) {
    front::FileIndex file = static_cast<uint32_t>(f);
    const front::ParseTree* t = module_tree(st, file);
    uint32_t n = root_count(t);
    for (uint32_t i = 0; i < n; i++) {
      prefetch_root_items(front::file_at(st, file), i, n);
      front::NodeIndex node = front::list_item(t, t->root, i);
      DeclNode kind;
      if (!front::root_item_decl(front::node_kind(t, node), &kind)) {
        // The counting, the conflict check and the listing skip such an
        // item; this is where it is reported.
        diag_error(st, file, node_token(st, file, node), mem::lit("internal error: this is not a declaration"));
        continue;
      }
      switch (kind) {
        case DeclNode::D_UNION:
          diag_unsupported(st, file, front::node_a(t, node), mem::lit("`union` declarations"));
          break;
        case DeclNode::D_WHEN:
          diag_unsupported(st, file, front::node_a(t, node), mem::lit("`when` declarations"));
          break;
        case DeclNode::D_CONST:
        case DeclNode::D_FN:
        case DeclNode::D_REC:
        case DeclNode::D_ENUM:
          enter_one(st, file, node);
          break;
        case DeclNode::D_USE:
        case DeclNode::D_TEST:
        case DeclNode::D_BENCH:
          // `use` lines are entered from the import list; tests and
          // benchmarks have no table.
          break;
      }
    }
  }
}

void check_prelude_conflicts(CompileState* st) {
  if (!st->prelude_loaded) return;
  for (uint64_t f = 0; f < st->file_count; f++) {
    front::FileIndex file = static_cast<uint32_t>(f);
    if (st->file_view.ptr[f].is_std || file == st->prelude_file) continue;
    const front::ParseTree* t = module_tree(st, file);
    uint32_t n = root_count(t);
    for (uint32_t i = 0; i < n; i++) {
      prefetch_root_items(front::file_at(st, file), i, n);
      front::NodeIndex node = front::list_item(t, t->root, i);
      DeclNode kind;
      // An item that is not a declaration was reported by enter_declarations.
      if (!front::root_item_decl(front::node_kind(t, node), &kind)) continue;
      switch (kind) {
        case DeclNode::D_USE:
          // Only a one-name path can clash: its name follows `use` directly.
          if (front::node_b(t, node) == front::node_a(t, node) + 1) {
            check_prelude_conflict(st, file, front::node_b(t, node), true);
          }
          break;
        case DeclNode::D_CONST:
        case DeclNode::D_FN:
        case DeclNode::D_REC:
        case DeclNode::D_ENUM:
          check_prelude_conflict(st, file, decl_name_token(st, file, node), false);
          break;
        case DeclNode::D_UNION:
        case DeclNode::D_WHEN:
        case DeclNode::D_TEST:
        case DeclNode::D_BENCH:
          // No name in the declaration namespace.
          break;
      }
    }
  }
}

void check_prelude_conflict(CompileState* st, front::FileIndex file, front::TokenIndex token, bool is_use) {
  mem::Bytes name = module_token_text(st, file, token);
  uint32_t prelude = st->prelude_file;
  DeclEntry e = find_decl_in_module(st, prelude, kNamespaceDecls, name);
  if (e == kNoEntry || !prelude_visible(st, e, name)) return;
  uint64_t line = line_of_token(st, prelude, decl_name_token(st, prelude, decl_node_of_entry(st, e)));
  diag_begin(st);
  if (is_use) {
    diag_text(st, mem::lit("module `"));
    diag_text(st, name);
    diag_text(st, mem::lit("` is imported here and declared in the prelude `"));
  } else {
    diag_byte(st, '`');
    diag_text(st, name);
    diag_text(st, mem::lit("` is declared here and in the prelude `"));
  }
  diag_text(st, st->file_view.ptr[prelude].path);
  diag_text(st, mem::lit("` (line "));
  diag_number(st, line);
  diag_byte(st, ')');
  diag_close(st, file, token);
}

uint64_t line_of_token(const CompileState* st, front::FileIndex file, front::TokenIndex token) {
  const front::SourceFile* f = &st->file_view.ptr[file];
  uint32_t start = f->tokens.starts[token];
  uint64_t line = 1;
  for (uint32_t i = 0; i < start; i++) line += f->text.ptr[i] == '\n';
  return line;
}

}  // namespace sema
