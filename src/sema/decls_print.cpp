/*
 * Turns the filled declaration tables into the line-based listing. print_decls walks the files in
 * table order and, for each declaration at the root of a parse tree, takes the next row of the
 * matching table, so running counters are the only link between syntax and rows. The row printers
 * share put_head for the start of a line and one scratch buffer for type text, which
 * decl_write_type empties before each use. Names are not stored as text in the rows: they are
 * token indexes, resolved against the module that owns the row.
 */
#include "sema/decls_print.h"

#include "consts/const_value.h"
#include "exact/int128.h"
#include "front/node_walk.h"
#include "front/parse_errors.h"
#include "runtime/bufio.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace sema {

namespace {

using sema::CompileState;
using front::NodeKind;

void put(bufio::Writer* out, mem::Bytes s) { bufio::write(out, s); }

void put_number(bufio::Writer* out, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  bufio::write(out, fmt::dec(v, buf));
}

// The tables keep a 128-bit integer as two unsigned words. The high word is turned back into a
// signed one because it carries the sign; without the cast a negative constant would not reach the
// formatter as negative.
void put_int128(bufio::Writer* out, uint64_t lo, uint64_t hi) {
  uint8_t buf[consts::I128_DECIMAL_MAX];
  bufio::write(out, consts::i128_to_decimal(consts::Int128{lo, static_cast<int64_t>(hi)}, buf));
}

// "<kind word> <name> pub|priv"
void put_head(const CompileState* st, bufio::Writer* out, mem::Bytes word, front::FileIndex module,
              front::NodeIndex node, uint8_t pub) {
  put(out, word);
  put(out, module_token_text(st, module, decl_name_token(st, module, node)));
  put(out, pub ? mem::lit(" pub") : mem::lit(" priv"));
}

// " <enum type> <enum type>.<variant>", or "(<number>)" for a number that
// names no variant.
void put_enum_value(const CompileState* st, bufio::Writer* out, EnumIndex enum_row, uint64_t number,
                    mem::Buffer* scratch) {
  const EnumTable* en = &st->decls.enums;
  decl_write_type(st, en->type[enum_row], scratch, out);
  put(out, mem::lit(" "));
  decl_write_type(st, en->type[enum_row], scratch, out);
  // A variant's number is its position within the enum's slice of the shared variants array. With
  // first_variant 10 and variant_count 3, number 2 reads variants[12], while number 3 names
  // nothing and prints as "(3)" after the type. The bound also keeps the index from running into
  // the next enum's variants.
  if (number < en->variant_count[enum_row]) {
    put(out, mem::lit("."));
    put(out, module_token_text(st, en->module[enum_row], en->variants[en->first_variant[enum_row] + number]));
    return;
  }
  put(out, mem::lit("("));
  put_number(out, number);
  put(out, mem::lit(")"));
}

}  // namespace

void decl_write_type(const CompileState* st, TypeId type, mem::Buffer* scratch, bufio::Writer* out) {
  // Resetting the length keeps the storage for reuse but drops the previous type's text, so a
  // caller must not keep anything of its own in scratch across this call.
  scratch->length = 0;
  type_text(st, type, true, scratch);
  front::write_escaped(out, mem::buffer_bytes(scratch), 0);
}

void decl_print_const(const CompileState* st, uint32_t row, mem::Buffer* scratch, bufio::Writer* out) {
  const ConstTable* c = &st->decls.consts;
  put_head(st, out, mem::lit("const "), c->module[row], c->node[row], c->pub[row]);
  put(out, mem::lit(" "));
  // What these two words mean depends on the kind: the halves of an integer, a truth value in lo,
  // a token and file index for a float literal, or a variant number in lo.
  uint64_t lo = c->lo[row];
  uint64_t hi = c->hi[row];
  switch (static_cast<consts::ConstKind>(c->kind[row])) {
    case consts::kConstUntypedInt:
      put(out, mem::lit("untyped "));
      put_int128(out, lo, hi);
      break;
    case consts::kConstTypedInt:
      put(out, scalar_name(c->int_kind[row]));
      put(out, mem::lit(" "));
      put_int128(out, lo, hi);
      break;
    case consts::kConstBool:
      put(out, lo != 0 ? mem::lit("bool true") : mem::lit("bool false"));
      break;
    case consts::kConstFloatLiteral:
      put(out, mem::lit("float "));
      // For a float literal int_kind serves as a sign flag, not a scalar kind. The minus is
      // written here because the token text below is the bare literal.
      if (c->int_kind[row] != 0) put(out, mem::lit("-"));
      // The literal is printed as it was spelled in the source, with no conversion: hi is the file
      // index and lo the token in that file. The file comes from the value and not from the row's
      // module, so the two may differ.
      put(out, module_token_text(st, static_cast<uint32_t>(hi), static_cast<uint32_t>(lo)));
      break;
    case consts::kConstEnumValue:
      put_enum_value(st, out, c->enum_type[row], lo, scratch);
      break;
  }
  put(out, mem::lit("\n"));
}

void decl_print_enum(const CompileState* st, uint32_t row, bufio::Writer* out) {
  const EnumTable* en = &st->decls.enums;
  put_head(st, out, mem::lit("enum "), en->module[row], en->node[row], en->pub[row]);
  put(out, mem::lit("\n"));
  // The printed number is the loop index, the same numbering put_enum_value uses to find a
  // variant's name.
  for (uint32_t i = 0; i < en->variant_count[row]; i++) {
    put(out, mem::lit("variant "));
    put(out, module_token_text(st, en->module[row], en->variants[en->first_variant[row] + i]));
    put(out, mem::lit(" "));
    put_number(out, i);
    put(out, mem::lit("\n"));
  }
}

void decl_print_rec(const CompileState* st, uint32_t row, mem::Buffer* scratch, bufio::Writer* out) {
  const RecTable* r = &st->decls.recs;
  const FieldTable* f = &st->decls.fields;
  put_head(st, out, mem::lit("rec "), r->module[row], r->node[row], r->pub[row]);
  put(out, mem::lit(" "));
  put_number(out, r->size[row]);
  put(out, mem::lit(" "));
  put_number(out, r->align[row]);
  put(out, mem::lit("\n"));
  uint32_t first = r->first_field[row];
  // A record's fields are consecutive rows of one field table shared by all records, so i is a
  // table row and not a position in the record: first 5 with a count of 3 prints rows 5, 6 and 7.
  for (uint32_t i = first; i < first + r->field_count[row]; i++) {
    put(out, mem::lit("field "));
    put(out, module_token_text(st, r->module[row], f->name[i]));
    put(out, mem::lit(" "));
    put_number(out, f->offset[i]);
    put(out, mem::lit(" "));
    put_number(out, size_of_type(st, f->type[i]));
    put(out, mem::lit(" "));
    decl_write_type(st, f->type[i], scratch, out);
    put(out, mem::lit("\n"));
  }
}

void decl_print_fn(const CompileState* st, uint32_t row, mem::Buffer* scratch, bufio::Writer* out) {
  const FnTable* fns = &st->decls.fns;
  const ParamTable* p = &st->decls.params;
  front::FileIndex module = fns->module[row];
  put_head(st, out, mem::lit("fn "), module, fns->node[row], fns->pub[row]);
  if (fns->imported[row]) {
    put(out, mem::lit(" import "));
    front::write_escaped(out, mem::Bytes{mem::at<uint8_t>(st->lib_names, fns->lib_offset[row]), fns->lib_length[row]}, 0);
    put(out, mem::lit(" "));
  } else {
    put(out, mem::lit(" compiled "));
  }
  decl_write_type(st, fns->result[row], scratch, out);
  put(out, mem::lit("\n"));
  // The hidden depth parameter of `@max` is the last row and is not listed.
  uint32_t first = fns->first_param[row];
  for (uint32_t i = first; i < first + declared_param_count(fns, row); i++) {
    put(out, mem::lit("param "));
    put(out, module_token_text(st, module, p->name[i]));
    // Mode 0 is "in" and 1 is "wr"; every other value prints as "out", so a new mode would need
    // its own case here.
    put(out, p->mode[i] == 0 ? mem::lit(" in ") : p->mode[i] == 1 ? mem::lit(" wr ") : mem::lit(" out "));
    decl_write_type(st, p->type[i], scratch, out);
    put(out, mem::lit("\n"));
  }
}

bool print_decls(const CompileState* st, bufio::Writer* out) {
  mem::Buffer scratch = {};
  if (!mem::buffer_init(&scratch, 1, 256)) return false;
  // These counters live outside the module loop because each table spans the whole program. If the
  // first module declares two constants, the first constant of the second module is row 2.
  uint32_t consts_seen = 0, enums_seen = 0, recs_seen = 0, fns_seen = 0;
  mem::U32s import_names = mem::buffer_u32s(&st->import_names);
  mem::U32s import_files = mem::buffer_u32s(&st->import_files);
  for (uint32_t m = 0; m < st->file_count; m++) {
    const front::SourceFile* f = front::file_at(st, m);
    put(out, mem::lit("module "));
    front::write_escaped(out, f->path, 0);
    put(out, mem::lit("\n"));
    // import_names and import_files are parallel arrays, and each file owns one run of them. The
    // name is a token of the importing module m, whereas the path belongs to the file it resolved
    // to.
    for (uint64_t j = f->first_import; j < f->first_import + f->import_count; j++) {
      put(out, mem::lit("use "));
      put(out, module_token_text(st, m, import_names.ptr[j]));
      put(out, mem::lit(" "));
      front::write_escaped(out, front::file_at(st, import_files.ptr[j])->path, 0);
      put(out, mem::lit("\n"));
    }
    const front::ParseTree* t = &f->tree;
    // A root of 0 means there is no item list to read, so such a module prints just its own line
    // and its imports.
    uint32_t n = t->root == 0 ? 0 : front::list_count(t, t->root);
    for (uint32_t i = 0; i < n; i++) {
      front::DeclNode kind;
      // An item that is not a declaration has no row; collection reported it.
      if (!front::root_item_decl(front::node_kind(t, front::list_item(t, t->root, i)), &kind)) continue;
      // Each case must advance its own counter exactly once per declaration, even if printing were
      // skipped, or every later row of that table would be paired with the wrong item.
      switch (kind) {
        case front::DeclNode::D_CONST: decl_print_const(st, consts_seen++, &scratch, out); break;
        case front::DeclNode::D_ENUM: decl_print_enum(st, enums_seen++, out); break;
        case front::DeclNode::D_REC: decl_print_rec(st, recs_seen++, &scratch, out); break;
        case front::DeclNode::D_FN: decl_print_fn(st, fns_seen++, &scratch, out); break;
        case front::DeclNode::D_USE:
        case front::DeclNode::D_UNION:
        case front::DeclNode::D_WHEN:
        case front::DeclNode::D_TEST:
        case front::DeclNode::D_BENCH:
          // No row: `use` lines are printed from the import list above.
          break;
      }
    }
  }
  mem::buffer_release(&scratch);
  return true;
}

}  // namespace sema
