// Fields of records, small float vectors as rows, and `soa` columns.
//
// A `soa [n]T` stores n rows of T as columns: one contiguous block of n
// values per field of T. A field whose type is a record or a small float
// vector (f32/f64, 2 to 4 elements) is "nested" unless marked `@whole`: it
// contributes its own columns and leaves instead of one. Every size and
// offset here saturates at 2^64 - 1, so an oversized `soa` is caught by the
// 1 GiB check and never wraps.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// Bits of a field row's flags.
enum FieldFlags : uint8_t {
  // Accessed only through the `atomic` operations.
  kFieldAtomic = 1,
  // One column and one leaf even when its type is a record or small vector.
  kFieldWhole = 2,
};

// Flags result meaning an error was reported.
inline constexpr uint8_t kFieldFlagsError = 255;

// The place of one field's block in `soa [n]T`.
struct SoaColumn {
  uint64_t offset;
  uint64_t size;
  uint64_t alignment;
  TypeId type;    // the field's type (a small vector: its element); kNoType when none asked
  uint8_t plain;  // 1: one column of n values of `type`; 0: a nested block
};

// One scalar leaf of a row type.
struct FieldLeaf {
  TypeId type;
  uint32_t record_offset;  // inside one row laid out as a record
  uint32_t column_offset;  // of the leaf's column from the start of the soa
};

// Column index that matches no field.
inline constexpr uint32_t kNoColumn = 0xffffffff;

// Id 15 or above of kind rec.
bool type_is_record(const sema::CompileState* st, TypeId id);
// A vec (not mask) of f32 or f64 with 2, 3 or 4 elements.
bool is_small_float_vector(const sema::CompileState* st, TypeId id);
// A record or a small float vector.
bool is_soa_composite(const sema::CompileState* st, TypeId id);
// The element's scalar type of a vector or mask.
TypeId vector_element_type(const sema::CompileState* st, TypeId vector);
// x rounded up to a power-of-two alignment; 2^64 - 1 when that overflows.
uint64_t align_up_sat(uint64_t x, uint64_t alignment);

// Columns of `soa [n]T`: elements of a small vector, fields of a record
// (nested ones counted by their own columns), else 1. Saturating.
uint64_t soa_column_count(const sema::CompileState* st, TypeId row_type);

// The layout of `soa [n]T`: total size and alignment, and the block of
// column i (field index, or element index of a small vector).
void soa_layout(const sema::CompileState* st, TypeId row_type, uint64_t n, uint32_t column,
                SoaColumn* out, uint64_t* size, uint64_t* align);
void soa_size_align(const sema::CompileState* st, TypeId row_type, uint64_t n, uint64_t* size,
                    uint64_t* align);
void soa_column_info(const sema::CompileState* st, TypeId row_type, uint64_t n, uint32_t column,
                     SoaColumn* out);

// Member index of `name` in a record (field) or small float vector (x y z w);
// -1 when none.
int32_t find_member(const sema::CompileState* st, TypeId type, mem::Bytes name);

// Writes up to `maximum` leaves; returns the number of leaves of T (above
// `maximum` when some were dropped).
uint64_t flatten_fields(const sema::CompileState* st, TypeId row_type, uint64_t n, FieldLeaf* leaves,
                        uint64_t maximum);

// Appends ".first.path" of T's first leaf to the diagnostic being built.
void first_field_path_text(sema::CompileState* st, TypeId row_type);

// The record that declares the first field named `len` or marked `@atomic`
// (searching nested fields only when T's own fields do not match), with
// that field's row; -1 when none or when T is no record.
int32_t find_len_field(const sema::CompileState* st, TypeId row_type, uint8_t* is_atomic,
                       uint32_t* field_row);

// The `soa` rules on a row type (view: `soa []T`, no count in messages).
bool check_soa_columns(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId row_type,
                       uint64_t n, bool view);

// At most 2^30 bytes, else "`soa [<n>]<T>` is larger than ...".
bool check_soa_size(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId row_type,
                    uint64_t n);

// `@whole` on a field: the flags with kFieldWhole set, or kFieldFlagsError
// after its message at the attribute's `@`.
uint8_t check_whole_attribute(sema::CompileState* st, front::FileIndex module, front::NodeIndex attr_node,
                              uint8_t flags, mem::Bytes field_name);

}  // namespace sema
