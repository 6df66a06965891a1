/*
 * Holds the rules for atomic operations and for attributes on fields. Two tables, filled from the
 * .def lists and indexed by op and by ordering, drive both the lookups and the checks, so messages
 * list the same orderings that the checks accept. A call is checked for argument count, access
 * modes and orderings, and only then are its argument nodes handed out; the type of its place is
 * checked by a separate function. Failing checks report one error and return 0, or
 * kFieldFlagsError for fields.
 */
#include "sema/atomic.h"

#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/fields.h"

namespace sema {

namespace {

using sema::CompileState;
using front::NodeKind;

// args counts every argument, and orders says how many of these, at the end of the list, are
// orderings. allowed is a mask with bit o set when ordering o may be used; for a compare-and-swap
// it covers the success ordering.
struct AtomicRow {
  const char* short_name;
  const char* full_name;
  uint8_t args;
  uint8_t orders;
  uint8_t writes;
  uint8_t yields;
  uint8_t allowed;
};

constexpr AtomicRow kAtomicRows[] = {
#define ATOMIC_OP(name, text, args, orders, writes, yields, allowed) \
  {text, "atomic." text, args, orders, writes, yields, allowed},
#include "sema/atomic_ops.def"
};
// Checks the number of rows, not their order: a row's position is the op number that
// atomic_op_from_name returns, so the list must follow the kAtomic constants.
static_assert(sizeof(kAtomicRows) / sizeof(kAtomicRows[0]) == kAtomicOpCount);

// cas_failures belongs to the row's ordering as success ordering: bit f is set when ordering f may
// go with it on failure.
struct OrderRow {
  const char* dotted;  // the name with its dot
  uint8_t cas_failures;
};

constexpr OrderRow kOrderRows[] = {
#define ATOMIC_ORDER(name, text, cas_failures) {"." text, cas_failures},
#include "sema/atomic_orders.def"
};
static_assert(sizeof(kOrderRows) / sizeof(kOrderRows[0]) == kAtomicOrderCount);

// Appends the orderings of a mask: "`.a`", "`.a` or `.b`", "`.a`, `.b` or `.c`".
void append_order_list(CompileState* st, uint8_t mask) {
  uint32_t total = 0;
  // The total is needed up front, because the separator depends on whether the next name is the
  // last.
  for (uint32_t o = 0; o < kAtomicOrderCount; o++) total += (mask >> o) & 1;
  uint32_t written = 0;
  for (uint32_t o = 0; o < kAtomicOrderCount; o++) {
    if (((mask >> o) & 1) == 0) continue;
    // With three names, the second is preceded by a comma (2 is not 3) and the third by "or" (3
    // equals 3). An empty mask appends nothing.
    if (written != 0) diag_text(st, written + 1 == total ? mem::lit(" or ") : mem::lit(", "));
    diag_byte(st, '`');
    diag_text(st, mem::cstr(kOrderRows[o].dotted));
    diag_byte(st, '`');
    written++;
  }
}

// Begins "`atomic.<op>`".
void begin_op(CompileState* st, uint8_t op) {
  // The message stays open: the caller adds the rest and must end it with diag_close.
  diag_begin(st);
  diag_byte(st, '`');
  diag_text(st, atomic_op_name(op));
  diag_byte(st, '`');
}

// The six integer types and pointers.
bool is_atomic_place_type(const CompileState* st, TypeId type) {
  switch (type) {
    case kTypeI32: case kTypeI64: case kTypeIsz: case kTypeU32: case kTypeU64: case kTypeUsz:
      return true;
    default:
      // type_kind is asked only for ids past the built-in ones; the built-in types not listed
      // above are refused.
      return type >= kBuiltinTypeCount && type_kind(st, type) == TypeKind::Ptr;
  }
}

// These ops compute with the old value, so check_atomic_place refuses pointers for them, while it
// lets the other place ops have one.
bool is_rmw_integer_op(uint8_t op) {
  return op == kAtomicAdd || op == kAtomicSub || op == kAtomicAnd || op == kAtomicOr || op == kAtomicXor;
}

}  // namespace

// Takes the name without the "atomic." prefix; an unknown name gives kAtomicNone, which the
// accessors below answer with their fallback values.
uint8_t atomic_op_from_name(mem::Bytes name) {
  for (uint8_t op = 0; op < kAtomicOpCount; op++) {
    if (mem::eq(name, mem::cstr(kAtomicRows[op].short_name))) return op;
  }
  return kAtomicNone;
}

mem::Bytes atomic_short_name(uint8_t op) {
  return op < kAtomicOpCount ? mem::cstr(kAtomicRows[op].short_name) : mem::lit("?");
}

mem::Bytes atomic_op_name(uint8_t op) {
  return op < kAtomicOpCount ? mem::cstr(kAtomicRows[op].full_name) : mem::lit("?");
}

uint8_t ordering_from_name(mem::Bytes name) {
  for (uint8_t o = 0; o < kAtomicOrderCount; o++) {
    mem::Bytes dotted = mem::cstr(kOrderRows[o].dotted);
    // The table stores the name with its dot, but the caller passes the bare token text, so the
    // first byte is skipped. ordering_name, in contrast, returns the dotted form.
    if (mem::eq(name, mem::Bytes{dotted.ptr + 1, dotted.len - 1})) return o;
  }
  return kOrderNone;
}

mem::Bytes ordering_name(uint8_t order) {
  return order < kAtomicOrderCount ? mem::cstr(kOrderRows[order].dotted) : mem::lit("?");
}

uint32_t atomic_arg_count(uint8_t op) { return op < kAtomicOpCount ? kAtomicRows[op].args : 0; }
uint32_t atomic_order_arg_count(uint8_t op) { return op < kAtomicOpCount ? kAtomicRows[op].orders : 0; }
bool atomic_writes_place(uint8_t op) { return op < kAtomicOpCount && kAtomicRows[op].writes; }
bool atomic_yields_value(uint8_t op) { return op < kAtomicOpCount && kAtomicRows[op].yields; }
// For an op outside the table the mask is 31, bits 0 to 4, so orderings 0 to 4 are not refused on
// its account.
uint8_t atomic_allowed_orders(uint8_t op) { return op < kAtomicOpCount ? kAtomicRows[op].allowed : 31; }
uint8_t cas_failure_orders(uint8_t success) {
  // An unknown success ordering yields an empty mask, which accepts no failure ordering.
  return success < kAtomicOrderCount ? kOrderRows[success].cas_failures : 0;
}

// Each part has its own byte: op in bits 0 to 7, order in 8 to 15, failure order in 16 to 23. Op 3
// with order 1 and failure order 0 gives 0x103. Code that unpacks the word must use the same
// layout.
uint32_t pack_atomic_aux(uint8_t op, uint8_t order, uint8_t failure_order) {
  return static_cast<uint32_t>(op) | static_cast<uint32_t>(order) << 8 | static_cast<uint32_t>(failure_order) << 16;
}

bool target_has_atomics(const CompileState* st) {
  // Without a default case, a compiler can warn when a new target is not listed; until it is, the
  // return below refuses atomics for it.
  switch (st->target) {
    case config::TargetKind::WindowsX64:
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
    case config::TargetKind::LinuxX64:
      return true;
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::LinuxRiscv64:
    case config::TargetKind::MacosArm64:
      return false;
  }
  return false;
}

// Goes by size alone, so it does not show that a type may be an atomic place.
bool is_8_byte_type(const CompileState* st, TypeId type) { return size_of_type(st, type) == 8; }

// Both names are read from `module`, while report_token only decides where the error points. The
// constant 0 lets a caller return the result directly as its own failure.
uint8_t report_no_atomic_function(CompileState* st, front::FileIndex module, front::TokenIndex module_token,
                                  front::TokenIndex member_token, front::TokenIndex report_token) {
  diag_begin(st);
  diag_text(st, mem::lit("module `"));
  diag_token(st, module, module_token);
  diag_text(st, mem::lit("` has no function `"));
  diag_token(st, module, member_token);
  diag_byte(st, '`');
  diag_close(st, module, report_token);
  return 0;
}

// Does not look at target_has_atomics itself: the caller decides, and this only words the error.
uint8_t report_atomic_target(CompileState* st, front::FileIndex module, front::TokenIndex report_token, uint8_t op) {
  diag_begin(st);
  diag_text(st, mem::lit("not supported on target "));
  diag_text(st, target_message_name(st->target));
  diag_text(st, mem::lit(" yet: `"));
  diag_text(st, atomic_op_name(op));
  diag_byte(st, '`');
  diag_close(st, module, report_token);
  return 0;
}

// The count is settled first because the later steps index the argument list by it. On failure the
// node fields of `out` keep kNoAtomicNode, but the orderings may already be set, so only the
// return value tells whether `out` can be used.
uint8_t check_atomic_call(CompileState* st, front::FileIndex module, uint32_t call, uint8_t op, AtomicCall* out) {
  *out = AtomicCall{op, kOrderNone, kOrderNone, kNoAtomicNode, kNoAtomicNode, kNoAtomicNode};
  const front::ParseTree* t = module_tree(st, module);
  uint32_t paren = front::node_a(t, call);
  uint32_t args = front::node_c(t, call);
  uint32_t n = args == 0 ? 0 : front::list_count(t, args);
  uint32_t c = atomic_arg_count(op);
  uint32_t orders = atomic_order_arg_count(op);
  if (n != c) {
    // When no more arguments are missing than the op has orderings, the orderings are taken to be
    // the missing ones. With 3 arguments of which 1 is an ordering, 2 found gives this message and
    // 1 found gives the plain count.
    if (n < c && n + orders >= c) {
      if (op == kAtomicCas) {
        diag_begin(st);
        diag_text(st, mem::lit("`atomic.cas` needs a success and a failure ordering as its last argument: write "));
      } else {
        begin_op(st, op);
        diag_text(st, mem::lit(" needs an ordering as its last argument: write "));
      }
      append_order_list(st, atomic_allowed_orders(op));
    } else {
      begin_op(st, op);
      diag_text(st, mem::lit(" takes "));
      diag_number(st, c);
      diag_text(st, c == 1 ? mem::lit(" argument, found ") : mem::lit(" arguments, found "));
      diag_number(st, n);
    }
    diag_close(st, module, paren);
    return 0;
  }
  // Fence and pause work on no memory place, so their arguments, if there are any, must all be
  // plain.
  bool has_place = op != kAtomicFence && op != kAtomicPause;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t word = front::list_item(t, args, i);
    front::AccessMode mode = front::arg_mode(word);
    uint32_t at = front::node_a(t, front::arg_node(word));
    if (i == 0 && has_place) {
      if (atomic_writes_place(op)) {
        // Only `wr` passes: the place is both an input and changed, or at least must already
        // exist, so `out` gets a message of its own.
        if (mode == front::kAccessWr) continue;
        begin_op(st, op);
        diag_text(st, mode == front::kAccessOut ? mem::lit(" takes its place as `wr`, not `out`")
                                                : mem::lit(" writes its place; write `wr` before it"));
        diag_close(st, module, at);
        return 0;
      }
      if (mode == front::kAccessWr || mode == front::kAccessOut) {
        diag_error(st, module, at, mem::lit("`atomic.load` only reads its place; remove the access mode"));
        return 0;
      }
      continue;
    }
    // Reached by each argument that is not the place, the orderings included.
    if (mode != front::kAccessPlain) {
      begin_op(st, op);
      diag_text(st, mem::lit(" takes no access mode on this argument"));
      diag_close(st, module, at);
      return 0;
    }
  }
  uint8_t allowed = atomic_allowed_orders(op);
  // Room for two orderings, success and failure, so the orders column of the table must not exceed
  // 2.
  uint8_t found[2] = {kOrderNone, kOrderNone};
  for (uint32_t k = 0; k < orders; k++) {
    // Orderings are the last arguments: with n = 3 and one ordering, the item read is 3 - 1 + 0 =
    // 2.
    front::NodeIndex node = front::arg_node(front::list_item(t, args, n - orders + k));
    uint32_t at = front::node_a(t, node);
    // The ordering has to be a literal, since it is resolved to a number here and not at run time.
    if (front::node_kind(t, node) != NodeKind::ENUMLIT) {
      diag_begin(st);
      diag_text(st, mem::lit("the ordering of `"));
      diag_text(st, atomic_op_name(op));
      diag_text(st, mem::lit("` must be written as "));
      append_order_list(st, allowed);
      diag_close(st, module, at);
      return 0;
    }
    // The literal's own token is its dot; the name is the token after it.
    mem::Bytes name = module_token_text(st, module, at + 1);
    uint8_t o = ordering_from_name(name);
    if (o == kOrderNone) {
      diag_begin(st);
      diag_text(st, mem::lit("`."));
      diag_text(st, name);
      diag_text(st, mem::lit("` is not an ordering; write "));
      append_order_list(st, allowed);
      diag_close(st, module, at);
      return 0;
    }
    found[k] = o;
  }
  out->order = found[0];
  out->failure_order = found[1];
  // Pause is left out because its order stays kOrderNone, which must not serve as a shift count.
  // Any other op therefore needs at least one ordering in its row.
  if (op != kAtomicPause && ((allowed >> out->order) & 1) == 0) {
    uint32_t first = front::node_a(t, front::arg_node(front::list_item(t, args, n - orders)));
    begin_op(st, op);
    diag_text(st, mem::lit(" cannot use `"));
    diag_text(st, ordering_name(out->order));
    // Whatever is not a store or a fence is worded as a load, so a new op with a restricted mask
    // needs its own text here.
    diag_text(st, op == kAtomicStore ? mem::lit("`; a store takes ")
                  : op == kAtomicFence ? mem::lit("`; a fence takes ")
                                       : mem::lit("`; a load takes "));
    append_order_list(st, allowed);
    diag_close(st, module, first);
    return 0;
  }
  if (op == kAtomicCas && ((cas_failure_orders(out->order) >> out->failure_order) & 1) == 0) {
    uint32_t second = front::node_a(t, front::arg_node(front::list_item(t, args, n - 1)));
    uint8_t f = out->failure_order;
    diag_begin(st);
    // These two can be valid with another success ordering, so the message names the ones that
    // fit; the other branch rejects the failure ordering as such.
    if (f == kOrderAcquire || f == kOrderSeqCst) {
      uint8_t successes = 0;
      // Reads the table backwards: for f, each row s with bit f set in cas_failures puts bit s
      // into the mask, which append_order_list then spells out.
      for (uint8_t s = 0; s < kAtomicOrderCount; s++) {
        if ((kOrderRows[s].cas_failures >> f) & 1) successes |= static_cast<uint8_t>(1u << s);
      }
      diag_text(st, mem::lit("the failure ordering `"));
      diag_text(st, ordering_name(f));
      diag_text(st, mem::lit("` of `atomic.cas` needs a success ordering of "));
      append_order_list(st, successes);
      diag_text(st, mem::lit(", found `"));
      diag_text(st, ordering_name(out->order));
      diag_byte(st, '`');
    } else {
      diag_text(st, mem::lit("the failure ordering of `atomic.cas` cannot be `"));
      diag_text(st, ordering_name(f));
      diag_text(st, mem::lit("`; it takes `.relaxed`, `.acquire` or `.seq_cst`"));
    }
    diag_close(st, module, second);
    return 0;
  }
  if (has_place) out->place = front::arg_node(front::list_item(t, args, 0));
  // A load has no operand after its place. For a compare-and-swap, item 1 goes to value and item 2
  // to desired.
  if (op != kAtomicLoad && has_place) out->value = front::arg_node(front::list_item(t, args, 1));
  if (op == kAtomicCas) out->desired = front::arg_node(front::list_item(t, args, 2));
  return 1;
}

uint8_t check_atomic_place(CompileState* st, front::FileIndex module, uint8_t op, front::TokenIndex token,
                           TypeId type) {
  if (!is_atomic_place_type(st, type)) {
    begin_op(st, op);
    diag_text(st, mem::lit(" needs a place of type `u32`, `i32`, `u64`, `i64`, `usz`, `isz` or a pointer, found `"));
    diag_type(st, type);
    diag_byte(st, '`');
    diag_close(st, module, token);
    return 0;
  }
  // The first check let through only listed integers and pointers, so an id past the built-in
  // types must be a pointer here.
  if (type >= kBuiltinTypeCount && is_rmw_integer_op(op)) {
    begin_op(st, op);
    diag_text(st, mem::lit(" needs an integer place, found `"));
    diag_type(st, type);
    diag_byte(st, '`');
    diag_close(st, module, token);
    return 0;
  }
  return 1;
}

// Words the error only; that the field is atomic and accessed directly has to be established by
// the caller.
uint8_t report_atomic_field_access(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                   front::TokenIndex field_token) {
  diag_begin(st);
  diag_text(st, mem::lit("field `"));
  diag_token(st, module, field_token);
  diag_text(st, mem::lit("` is `@atomic`; use the `atomic` functions to read and write it"));
  diag_close(st, module, report_token);
  return 0;
}

// Goes through the attributes in source order and gathers their flags; a field without attributes
// gives 0. The first bad attribute ends the walk with kFieldFlagsError, which callers must test
// before reading the result as flags.
uint8_t check_field_attributes(CompileState* st, front::FileIndex module, uint32_t field, TypeId type,
                               mem::Bytes name) {
  const front::ParseTree* t = module_tree(st, module);
  uint32_t attrs = front::node_c(t, field);
  uint32_t n = attrs == 0 ? 0 : front::list_count(t, attrs);
  uint8_t flags = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t attr = front::list_item(t, attrs, i);
    front::TokenIndex name_token = front::node_a(t, attr);
    // The token before the name is the `@`, where the errors point.
    uint32_t at = name_token - 1;
    mem::Bytes attr_name = module_token_text(st, module, name_token);
    if (mem::eq(attr_name, mem::lit("whole"))) {
      // The flags gathered so far go in and the result replaces them, so the called function has
      // to keep the bits it was given.
      flags = check_whole_attribute(st, module, attr, flags, name);
      if (flags == kFieldFlagsError) return kFieldFlagsError;
      continue;
    }
    if (!mem::eq(attr_name, mem::lit("atomic"))) {
      diag_begin(st);
      diag_text(st, mem::lit("not supported by the stage-0 backend yet: the `@"));
      diag_text(st, attr_name);
      diag_text(st, mem::lit("` attribute on a field"));
      diag_close(st, module, at);
      return kFieldFlagsError;
    }
    if (front::node_c(t, attr) != 0) {
      diag_error(st, module, at, mem::lit("`@atomic` takes no arguments"));
      return kFieldFlagsError;
    }
    // The flag doubles as the record that the attribute was already seen, which is why it is set
    // only after all checks.
    if (flags & kFieldAtomic) {
      diag_begin(st);
      diag_text(st, mem::lit("`@atomic` is written twice on field `"));
      diag_text(st, name);
      diag_byte(st, '`');
      diag_close(st, module, at);
      return kFieldFlagsError;
    }
    // The same test as for the place of a call, so a type accepted here also passes the first
    // check of check_atomic_place.
    if (!is_atomic_place_type(st, type)) {
      diag_begin(st);
      diag_text(st, mem::lit("field `"));
      diag_text(st, name);
      diag_text(st, mem::lit("` is `@atomic`, which needs the type `u32`, `i32`, `u64`, `i64`, `usz`, `isz` or a pointer, found `"));
      diag_type(st, type);
      diag_byte(st, '`');
      diag_close(st, module, at);
      return kFieldFlagsError;
    }
    flags |= kFieldAtomic;
  }
  return flags;
}

}  // namespace sema
