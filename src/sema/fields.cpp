/*
 * Works out how n rows of a record or small float vector are laid out as separate columns, and
 * refuses types and sizes that do not suit. soa_layout is the core: it places one block per direct
 * field and recurses into nested fields, while soa_size_align and soa_column_info each return part
 * of its result. flatten_fields_into repeats the same placement to list the leaf columns, so a
 * change to one must be made in the other. Size arithmetic saturates instead of wrapping, which
 * lets check_soa_size see an overflow as a size that is too large.
 */
#include "sema/fields.h"

#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"

namespace sema {

namespace {

using sema::CompileState;

constexpr uint64_t kSatMax = ~0ull;
// A `soa` holds at most this many columns.
constexpr uint64_t kMaxSoaColumns = 256;

// Comparing x with kSatMax - y avoids forming a sum that has already wrapped. A saturated operand
// stays saturated.
uint64_t sat_add(uint64_t x, uint64_t y) { return x > kSatMax - y ? kSatMax : x + y; }

// A field is nested when it is not @whole and its type has columns of its own.
bool is_nested_field(const CompileState* st, uint32_t field_row) {
  const FieldTable* f = &st->decls.fields;
  return (f->flags[field_row] & kFieldWhole) == 0 && is_soa_composite(st, f->type[field_row]);
}

mem::Bytes field_name(const CompileState* st, RecIndex rec, uint32_t field_row) {
  return module_token_text(st, st->decls.recs.module[rec], st->decls.fields.name[field_row]);
}

void flatten_fields_into(const CompileState* st, TypeId t, uint64_t n, uint64_t record_base,
                         uint64_t column_base, FieldLeaf* leaves, uint64_t maximum, uint64_t* count) {
  // Element j lies at j * e within one record but at j * n * e within the columns. For three
  // 4-byte floats and n = 10, the record offsets are 0, 4 and 8 and the column offsets 0, 40 and
  // 80.
  if (is_small_float_vector(st, t)) {
    uint64_t e = element_bytes(st, t);
    uint64_t block = sat_mul(n, e);
    for (uint32_t j = 0; j < type_b(st, t); j++) {
      // Leaves past the maximum are counted but not stored.
      if (*count < maximum) {
        leaves[*count] = FieldLeaf{vector_element_type(st, t), static_cast<uint32_t>(record_base + j * e),
                                   static_cast<uint32_t>(sat_add(column_base, sat_mul(j, block)))};
      }
      (*count)++;
    }
    return;
  }
  if (!type_is_record(st, t)) return;
  RecIndex rec = type_a(st, t);
  uint32_t first = st->decls.recs.first_field[rec];
  uint32_t fields = st->decls.recs.field_count[rec];
  uint64_t o = 0;
  for (uint32_t i = 0; i < fields; i++) {
    uint32_t row = first + i;
    TypeId ft = st->decls.fields.type[row];
    uint64_t field_offset = st->decls.fields.offset[row];
    uint64_t start = 0;
    uint64_t block = 0;
    if (is_nested_field(st, row)) {
      uint64_t align = 1;
      SoaColumn unused{};
      // Only the size and alignment of the nested block are wanted here. They must be known before
      // recursing, because the block's aligned start becomes the column base of every leaf inside
      // it.
      soa_layout(st, ft, n, kNoColumn, &unused, &block, &align);
      start = align_up_sat(o, align);
      flatten_fields_into(st, ft, n, record_base + field_offset, sat_add(column_base, start), leaves, maximum,
                          count);
    } else {
      block = sat_mul(size_of_type(st, ft), n);
      start = align_up_sat(o, align_of_type(st, ft));
      if (*count < maximum) {
        // Both offsets are narrowed to 32 bits, so they are exact only while the layout stays
        // below 4 GiB.
        leaves[*count] = FieldLeaf{ft, static_cast<uint32_t>(record_base + field_offset),
                                   static_cast<uint32_t>(sat_add(column_base, start))};
      }
      (*count)++;
    }
    o = sat_add(start, block);
  }
}

// The `len` / @atomic search of find_len_field over a record row.
int32_t find_len_in_record(const CompileState* st, RecIndex rec, uint8_t* is_atomic, uint32_t* field_row) {
  uint32_t first = st->decls.recs.first_field[rec];
  uint32_t fields = st->decls.recs.field_count[rec];
  // The record's own fields are all searched before any nested record, so a direct hit wins over a
  // deeper one even if the nested field is declared first. The name is tested before the flag, so
  // an @atomic field called `len` is reported for its name.
  for (uint32_t i = 0; i < fields; i++) {
    uint32_t row = first + i;
    if (mem::eq(field_name(st, rec, row), mem::lit("len"))) {
      *is_atomic = 0;
      *field_row = row;
      return static_cast<int32_t>(rec);
    }
    if (st->decls.fields.flags[row] & kFieldAtomic) {
      *is_atomic = 1;
      *field_row = row;
      return static_cast<int32_t>(rec);
    }
  }
  for (uint32_t i = 0; i < fields; i++) {
    uint32_t row = first + i;
    TypeId ft = st->decls.fields.type[row];
    // A @whole field is not entered: it forms a single column, so the names and flags inside it do
    // not matter.
    if (is_nested_field(st, row) && type_is_record(st, ft)) {
      int32_t hit = find_len_in_record(st, type_a(st, ft), is_atomic, field_row);
      if (hit >= 0) return hit;
    }
  }
  return -1;
}

}  // namespace

bool type_is_record(const CompileState* st, TypeId id) {
  return id >= kBuiltinTypeCount && type_kind(st, id) == TypeKind::Rec;
}

// Two to four elements is the range that the letters x, y, z and w in find_member can name. Any
// other vector is treated as a single value with one column.
bool is_small_float_vector(const CompileState* st, TypeId id) {
  if (id < kBuiltinTypeCount || type_kind(st, id) != TypeKind::Vec) return false;
  uint32_t k = type_a(st, id);
  uint32_t c = type_b(st, id);
  return (k == kScalarF32 || k == kScalarF64) && c >= 2 && c <= 4;
}

bool is_soa_composite(const CompileState* st, TypeId id) {
  return type_is_record(st, id) || is_small_float_vector(st, id);
}

// Relies on each scalar type's id being its scalar kind plus 2; renumbering either side breaks
// this.
TypeId vector_element_type(const CompileState* st, TypeId vector) { return type_a(st, vector) + 2; }

// The alignment must be a nonzero power of two, since m is used as a bit mask: x = 10 with
// alignment 4 gives 13 & ~3 = 12. When adding m would overflow, the result is kSatMax, which marks
// overflow and is not itself aligned.
uint64_t align_up_sat(uint64_t x, uint64_t alignment) {
  uint64_t m = alignment - 1;
  if (x > kSatMax - m) return kSatMax;
  return (x + m) & ~m;
}

// Counts leaf columns: a nested field adds its own columns and any other field adds one, so a
// record of a three-float vector and an integer has 4. An empty record gives 0. A type that is not
// composite gives 1, although flatten_fields lists no leaf for it.
uint64_t soa_column_count(const CompileState* st, TypeId t) {
  if (is_small_float_vector(st, t)) return type_b(st, t);
  if (!type_is_record(st, t)) return 1;
  RecIndex rec = type_a(st, t);
  uint32_t first = st->decls.recs.first_field[rec];
  uint32_t fields = st->decls.recs.field_count[rec];
  uint64_t c = 0;
  for (uint32_t i = 0; i < fields; i++) {
    uint32_t row = first + i;
    c = sat_add(c, is_nested_field(st, row) ? soa_column_count(st, st->decls.fields.type[row]) : 1);
  }
  return c;
}

// `column` numbers the direct fields of t, not the leaves. A nested field is therefore returned as
// one block spanning its inner columns, with 0 as the last member of SoaColumn. An index that
// matches no field of a record or vector, such as kNoColumn, leaves the empty default in *out
// while size and align are still computed.
void soa_layout(const CompileState* st, TypeId t, uint64_t n, uint32_t column, SoaColumn* out, uint64_t* size,
                uint64_t* align) {
  *out = SoaColumn{0, 0, 1, kNoType, 1};
  if (is_small_float_vector(st, t)) {
    uint64_t e = element_bytes(st, t);
    uint64_t block = sat_mul(n, e);
    if (column < type_b(st, t)) *out = SoaColumn{sat_mul(column, block), block, e, vector_element_type(st, t), 1};
    *size = sat_mul(type_b(st, t), block);
    *align = e;
    return;
  }
  // A plain type is one column holding n values, and `column` is ignored.
  if (!type_is_record(st, t)) {
    *size = sat_mul(size_of_type(st, t), n);
    *align = align_of_type(st, t);
    *out = SoaColumn{0, *size, *align, t, 1};
    return;
  }
  RecIndex rec = type_a(st, t);
  uint32_t first = st->decls.recs.first_field[rec];
  uint32_t fields = st->decls.recs.field_count[rec];
  uint64_t o = 0;
  uint64_t a = 1;
  // Blocks are placed in field order, each at the next offset its alignment allows. For a 4-byte
  // field and then a 1-byte field with n = 10, the blocks start at 0 and 40 and o ends at 50. The
  // strictest alignment is 4, so the size is rounded up to 52.
  for (uint32_t i = 0; i < fields; i++) {
    uint32_t row = first + i;
    TypeId ft = st->decls.fields.type[row];
    bool nested = is_nested_field(st, row);
    uint64_t block = 0;
    uint64_t block_align = 1;
    if (nested) {
      SoaColumn unused{};
      soa_layout(st, ft, n, kNoColumn, &unused, &block, &block_align);
    } else {
      block = sat_mul(size_of_type(st, ft), n);
      block_align = align_of_type(st, ft);
    }
    uint64_t start = align_up_sat(o, block_align);
    if (i == column) *out = SoaColumn{start, block, block_align, ft, static_cast<uint8_t>(nested ? 0 : 1)};
    o = sat_add(start, block);
    if (block_align > a) a = block_align;
  }
  *size = align_up_sat(o, a);
  *align = a;
}

void soa_size_align(const CompileState* st, TypeId t, uint64_t n, uint64_t* size, uint64_t* align) {
  SoaColumn unused{};
  soa_layout(st, t, n, kNoColumn, &unused, size, align);
}

void soa_column_info(const CompileState* st, TypeId t, uint64_t n, uint32_t column, SoaColumn* out) {
  uint64_t size = 0;
  uint64_t align = 1;
  soa_layout(st, t, n, column, out, &size, &align);
}

// The result is the position among the direct members, the same numbering soa_layout takes as
// `column`. On a vector only as many letters as it has elements are tried, so `z` on a two-element
// vector gives -1.
int32_t find_member(const CompileState* st, TypeId t, mem::Bytes name) {
  if (is_small_float_vector(st, t)) {
    if (name.len != 1) return -1;
    static constexpr uint8_t kLetters[4] = {'x', 'y', 'z', 'w'};
    for (uint32_t i = 0; i < type_b(st, t); i++) {
      if (name.ptr[0] == kLetters[i]) return static_cast<int32_t>(i);
    }
    return -1;
  }
  if (!type_is_record(st, t)) return -1;
  RecIndex rec = type_a(st, t);
  uint32_t first = st->decls.recs.first_field[rec];
  uint32_t fields = st->decls.recs.field_count[rec];
  for (uint32_t i = 0; i < fields; i++) {
    if (mem::eq(field_name(st, rec, first + i), name)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Returns the full number of leaves even when it exceeds `maximum`, so a caller can detect a short
// array by comparing the two. With a maximum of 0 it only counts and never touches `leaves`.
uint64_t flatten_fields(const CompileState* st, TypeId t, uint64_t n, FieldLeaf* leaves, uint64_t maximum) {
  uint64_t count = 0;
  flatten_fields_into(st, t, n, 0, 0, leaves, maximum, &count);
  return count;
}

// Appends to the message in progress the path to the first leaf column, following first fields
// downwards. If the first field is a float vector `pos`, the text is ".pos.x"; if that field is
// @whole, it stops at ".pos". An empty record ends the path.
void first_field_path_text(CompileState* st, TypeId t) {
  while (type_is_record(st, t)) {
    RecIndex rec = type_a(st, t);
    if (st->decls.recs.field_count[rec] == 0) return;
    uint32_t row = st->decls.recs.first_field[rec];
    diag_byte(st, '.');
    diag_text(st, field_name(st, rec, row));
    if (!is_nested_field(st, row)) return;
    t = st->decls.fields.type[row];
  }
  if (is_small_float_vector(st, t)) diag_text(st, mem::lit(".x"));
}

int32_t find_len_field(const CompileState* st, TypeId t, uint8_t* is_atomic, uint32_t* field_row) {
  *is_atomic = 0;
  *field_row = 0;
  if (!type_is_record(st, t)) return -1;
  return find_len_in_record(st, type_a(st, t), is_atomic, field_row);
}

bool check_soa_columns(CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId t, uint64_t n,
                       bool view) {
  uint64_t c = soa_column_count(st, t);
  // Besides plain types this catches records whose fields come to one column or none, where
  // splitting into columns gains nothing.
  if (!is_soa_composite(st, t) || c < 2) {
    diag_begin(st);
    diag_byte(st, '`');
    diag_type(st, t);
    diag_text(st, mem::lit("` has one column; write `["));
    // A view has no fixed length, so the suggested spelling is `[]` and not `[n]`.
    if (!view) diag_number(st, n);
    diag_byte(st, ']');
    diag_type(st, t);
    diag_byte(st, '`');
    diag_close(st, module, report_token);
    return false;
  }
  if (c > kMaxSoaColumns) {
    diag_begin(st);
    diag_byte(st, '`');
    diag_type(st, t);
    diag_text(st, mem::lit("` has "));
    diag_number(st, c);
    diag_text(st, mem::lit(" columns; a `soa` holds at most "));
    diag_number(st, kMaxSoaColumns);
    diag_close(st, module, report_token);
    return false;
  }
  uint8_t is_atomic = 0;
  uint32_t row = 0;
  // rec is the record that declares the offending field, which may be nested inside t. The message
  // therefore takes the type name, field name and module from that row and not from t.
  int32_t rec = find_len_field(st, t, &is_atomic, &row);
  if (rec < 0) return true;
  uint32_t r = static_cast<uint32_t>(rec);
  diag_begin(st);
  diag_byte(st, '`');
  diag_text(st, node_name(st, st->decls.recs.module[r], st->decls.recs.node[r]));
  if (is_atomic) {
    diag_text(st, mem::lit("` has the `@atomic` field `"));
    diag_text(st, field_name(st, r, row));
    diag_text(st, mem::lit("`, which a `soa` column cannot hold"));
  } else {
    diag_text(st, mem::lit("` has a field named `len`, which `soa` uses for the row count; rename it"));
  }
  diag_close(st, module, report_token);
  return false;
}

bool check_soa_size(CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId t, uint64_t n) {
  uint64_t size = 0;
  uint64_t align = 1;
  soa_size_align(st, t, n, &size, &align);
  // A size of exactly the limit is accepted. A product that overflowed arrives here as a saturated
  // value and fails the same comparison.
  if (size <= kMaxObjectBytes) return true;
  diag_begin(st);
  diag_text(st, mem::lit("`soa ["));
  diag_number(st, n);
  diag_byte(st, ']');
  diag_type(st, t);
  diag_text(st, mem::lit("` is larger than the stage-0 limit of 1 GiB for one array"));
  diag_close(st, module, report_token);
  return false;
}

uint8_t check_whole_attribute(CompileState* st, front::FileIndex module, front::NodeIndex attr_node, uint8_t flags,
                              mem::Bytes field_name_text) {
  const front::ParseTree* t = &st->file_view.ptr[module].tree;
  // The attribute node keeps its token index plus one, so one is taken off to get the token to
  // report at.
  uint32_t at = front::node_a(t, attr_node) - 1;
  if (front::node_c(t, attr_node) != 0) {
    diag_error(st, module, at, mem::lit("`@whole` takes no arguments"));
    return kFieldFlagsError;
  }
  if (flags & kFieldWhole) {
    diag_begin(st);
    diag_text(st, mem::lit("`@whole` is written twice on field `"));
    diag_text(st, field_name_text);
    diag_byte(st, '`');
    diag_close(st, module, at);
    return kFieldFlagsError;
  }
  // The caller's flags change only through this return value. It must be compared with
  // kFieldFlagsError before being stored or passed in for the next attribute.
  return static_cast<uint8_t>(flags | kFieldWhole);
}

}  // namespace sema
