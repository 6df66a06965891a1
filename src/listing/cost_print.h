// The cost table in normal form, its hash, and the report of a parse error.
//
// Normal form: the declared profiles in index order, each as its profile
// line, its rows in row-key order (op, element type, form) and its sequences
// in sequence-key order (name, element type, form). A valid text differs
// from its normal form only in the order of its lines and in sequence
// elements written with "*1"; the normal form prints unchanged.
#pragma once

#include <cstdint>

#include "listing/cost_table.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"

namespace listing {

// Writes the normal form of the table: every declared profile, or only
// `profile` (a CostProfile index) unless it is kAllCostProfiles.
void print_cost_table(bufio::Writer* w, const CostTable* table, CostName profile);

// One row line of the table's row `row` (keyed by the other arguments).
void print_cost_row(bufio::Writer* w, const CostTable* table, CostRowNumber row, uint32_t profile, uint32_t op,
                    uint32_t element, uint32_t form);

// One sequence line of the table's sequence `seq`; a repeat count of 1 is
// not written.
void print_cost_seq(bufio::Writer* w, const CostTable* table, CostSeqNumber seq, uint32_t profile, uint32_t name,
                    uint32_t element, uint32_t form);

// "<name>:<line>: <message>" and a line feed on standard error.
void print_cost_error(mem::Bytes name, const CostError* err);

// FNV-1a, 64-bit: from the offset basis 0xcbf29ce484222325, each byte XORed
// in, then a multiplication by 0x100000001b3 modulo 2^64.
uint64_t fnv1a64(mem::Bytes bytes);

// Writers of the line parts.
// The value in decimal.
void cost_write_dec(bufio::Writer* w, uint64_t value);
// A space, the key and the value in decimal (" issue=6").
void cost_write_field(bufio::Writer* w, mem::Bytes key, uint64_t value);
// Exactly 16 lower-case hexadecimal digits, most significant first.
void cost_write_hex16(bufio::Writer* w, uint64_t value);
// " src=" and the names of the set's bits in bit order, separated by ",".
void cost_write_sources(bufio::Writer* w, uint16_t set);

}  // namespace listing
