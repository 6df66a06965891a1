// The `atomic` operations: rule tables, the checks of one call's arguments
// and place type, and the field attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"
#include "sema/atomic.h"
#include "sema/fields.h"

namespace sema_atomic_test {
namespace {

using namespace sema;
using test_support::bytes;
using test_support::Program;
using test_support::str;

// The CALL nodes of the root file whose callee is `atomic.<member>`, in order.
std::vector<uint32_t> atomic_calls(sema::CompileState* st) {
  std::vector<uint32_t> out;
  const front::ParseTree* t = &front::file_at(st, 0)->tree;
  // Node 0 stands for no node, so the scan starts at 1.
  for (uint32_t n = 1; n < t->node_count; n++) {
    if (front::node_kind(t, n) != front::NodeKind::CALL) continue;
    // For a CALL, b is the callee; for a FIELD, b is the expression before the dot.
    // `atomic.load(p)` is thus followed from CALL to FIELD to IDENT.
    uint32_t callee = front::node_b(t, n);
    if (front::node_kind(t, callee) != front::NodeKind::FIELD) continue;
    uint32_t base = front::node_b(t, callee);
    // The base is matched by its text alone, with no lookup of what the name refers to, so the
    // caller's source needs no `use`.
    if (front::node_kind(t, base) == front::NodeKind::IDENT &&
        str(module_token_text(st, 0, front::node_a(t, base))) == "atomic") {
      out.push_back(n);
    }
  }
  return out;
}

// Checks `atomic.<call>` written in a body; the message it reports (with its
// column), or "ok" and the call's parts.
std::string check(const std::string& call) {
  Program p;
  if (!p.load({{"main.zr", "nul f() {\n" + call + ";\n}\n"}})) return "<not loaded>";
  sema::CompileState* st = p.st();
  std::vector<uint32_t> calls = atomic_calls(st);
  // With two calls in the text the result would not say which one was checked, so exactly one is
  // required.
  if (calls.size() != 1) return "<no call>";
  const front::ParseTree* t = &front::file_at(st, 0)->tree;
  // The FIELD node's own token is the dot, and the member name is the token after it.
  uint32_t member = front::node_a(t, front::node_b(t, calls[0])) + 1;
  uint8_t op = atomic_op_from_name(module_token_text(st, 0, member));
  AtomicCall out{};
  // A return of 0 means the call was refused, and the reported text becomes the result.
  if (check_atomic_call(st, 0, calls[0], op, &out) == 0) return p.messages_text();
  // Acceptance together with a message gets a text of its own, which no expected result equals, so
  // that contradiction fails the test.
  if (p.messages_text() != "") return "<reported and accepted>";
  // Shows an argument by its node's token, or `-` where the operation has no such argument.
  auto node = [&](uint32_t n) {
    return n == kNoAtomicNode ? std::string("-") : str(module_token_text(st, 0, front::node_a(t, n)));
  };
  // An ordering that the operation lacks prints as `?`. A swap therefore gives `ok .acq_rel ? p v
  // -`: success ordering, failure ordering, place, value, desired value.
  return "ok " + str(ordering_name(out.order)) + " " + str(ordering_name(out.failure_order)) + " " + node(out.place) +
         " " + node(out.value) + " " + node(out.desired);
}

TEST(Atomic, Tables) {
  // The position in this array is the operation's number, so the order must follow the constants,
  // and the array needs at least kAtomicOpCount entries for the loop to stay inside it.
  const char* names[] = {"load", "store", "add", "sub", "and", "or", "xor", "swap", "cas", "fence", "pause"};
  for (uint8_t op = 0; op < kAtomicOpCount; op++) {
    EXPECT_EQ(atomic_op_from_name(bytes(names[op])), op);
    EXPECT_EQ(str(atomic_short_name(op)), names[op]);
    EXPECT_EQ(str(atomic_op_name(op)), std::string("atomic.") + names[op]);
  }
  // Lookup is exact in case and length; a near miss gives kAtomicNone instead of the closest
  // operation.
  EXPECT_EQ(atomic_op_from_name(bytes("Load")), kAtomicNone);
  EXPECT_EQ(atomic_op_from_name(bytes("loads")), kAtomicNone);
  EXPECT_EQ(str(atomic_op_name(kAtomicNone)), "?");
  EXPECT_EQ(str(atomic_short_name(11)), "?");
  EXPECT_EQ(ordering_from_name(bytes("acq_rel")), kOrderAcqRel);
  // Names are parsed without their dot but printed with it, so the output of ordering_name cannot
  // be fed back to ordering_from_name as it is.
  EXPECT_EQ(ordering_from_name(bytes(".acq_rel")), kOrderNone);
  EXPECT_EQ(str(ordering_name(kOrderSeqCst)), ".seq_cst");
  EXPECT_EQ(str(ordering_name(9)), "?");
  // One bit per ordering, from bit 0: relaxed, acquire, release, acq_rel, seq_cst. Load's 19 is 1
  // + 2 + 16, which is relaxed, acquire and seq_cst; a fence's 30 is everything but relaxed.
  EXPECT_EQ(atomic_allowed_orders(kAtomicLoad), 19);
  EXPECT_EQ(atomic_allowed_orders(kAtomicStore), 21);
  EXPECT_EQ(atomic_allowed_orders(kAtomicFence), 30);
  EXPECT_EQ(atomic_allowed_orders(kAtomicNone), 31);
  // The failure ordering may not be stronger than the success ordering and is never a release:
  // seq_cst allows relaxed, acquire and seq_cst (0x13), while release leaves only relaxed.
  EXPECT_EQ(cas_failure_orders(kOrderSeqCst), 0x13);
  EXPECT_EQ(cas_failure_orders(kOrderRelease), 0x01);
  // The operation sits in the low byte, the success ordering in the next and the failure ordering
  // above it: 8 + (4 << 8) + (1 << 16) is 0x010408.
  EXPECT_EQ(pack_atomic_aux(kAtomicCas, kOrderSeqCst, kOrderAcquire), 0x010408u);
  EXPECT_TRUE(atomic_writes_place(kAtomicSwap));
  EXPECT_FALSE(atomic_writes_place(kAtomicLoad));
  EXPECT_FALSE(atomic_yields_value(kAtomicStore));
  EXPECT_TRUE(atomic_yields_value(kAtomicCas));
  // The count includes the orderings: place, expected value, desired value and two orderings make
  // 5.
  EXPECT_EQ(atomic_arg_count(kAtomicCas), 5u);
  EXPECT_EQ(atomic_order_arg_count(kAtomicCas), 2u);
  EXPECT_EQ(atomic_arg_count(kAtomicPause), 0u);
}

TEST(Atomic, CallChecks) {
  // A call one argument short is told which ordering to write, as in `atomic.load(p)`; one that is
  // further off, like `atomic.load()`, gets the plain count message. Ordering errors point at the
  // ordering itself, so the failure ordering of a cas is at 2:34.
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"atomic.load(p, .acquire)", "ok .acquire ? p - -"},
      {"atomic.load(p)", "2:12: `atomic.load` needs an ordering as its last argument: write `.relaxed`, `.acquire` or `.seq_cst`\n"},
      {"atomic.load()", "2:12: `atomic.load` takes 2 arguments, found 0\n"},
      {"atomic.cas(wr p, a, b, .seq_cst)",
       "2:11: `atomic.cas` needs a success and a failure ordering as its last argument: write `.relaxed`, `.acquire`, `.release`, `.acq_rel` or `.seq_cst`\n"},
      {"atomic.cas(wr p, a)", "2:11: `atomic.cas` takes 5 arguments, found 2\n"},
      {"atomic.fence()",
       "2:13: `atomic.fence` needs an ordering as its last argument: write `.acquire`, `.release`, `.acq_rel` or `.seq_cst`\n"},
      {"atomic.fence(.relaxed)",
       "2:14: `atomic.fence` cannot use `.relaxed`; a fence takes `.acquire`, `.release`, `.acq_rel` or `.seq_cst`\n"},
      {"atomic.fence(.acq_rel)", "ok .acq_rel ? - - -"},
      {"atomic.pause(x)", "2:13: `atomic.pause` takes 0 arguments, found 1\n"},
      {"atomic.pause()", "ok ? ? - - -"},
      {"atomic.store(p, 1, .release)", "2:14: `atomic.store` writes its place; write `wr` before it\n"},
      {"atomic.store(out p, 1, .release)", "2:18: `atomic.store` takes its place as `wr`, not `out`\n"},
      {"atomic.store(wr p, 1, .acquire)",
       "2:23: `atomic.store` cannot use `.acquire`; a store takes `.relaxed`, `.release` or `.seq_cst`\n"},
      {"atomic.load(wr p, .acquire)", "2:16: `atomic.load` only reads its place; remove the access mode\n"},
      {"atomic.load(p, .release)",
       "2:16: `atomic.load` cannot use `.release`; a load takes `.relaxed`, `.acquire` or `.seq_cst`\n"},
      {"atomic.add(wr p, wr v, .relaxed)", "2:21: `atomic.add` takes no access mode on this argument\n"},
      {"atomic.add(wr p, v, relaxed)",
       "2:21: the ordering of `atomic.add` must be written as `.relaxed`, `.acquire`, `.release`, `.acq_rel` or `.seq_cst`\n"},
      {"atomic.add(wr p, v, .weak)",
       "2:21: `.weak` is not an ordering; write `.relaxed`, `.acquire`, `.release`, `.acq_rel` or `.seq_cst`\n"},
      {"atomic.swap(wr p, v, .acq_rel)", "ok .acq_rel ? p v -"},
      {"atomic.cas(wr p, e, d, .relaxed, .acquire)",
       "2:34: the failure ordering `.acquire` of `atomic.cas` needs a success ordering of `.acquire`, `.acq_rel` or `.seq_cst`, found `.relaxed`\n"},
      {"atomic.cas(wr p, e, d, .acq_rel, .seq_cst)",
       "2:34: the failure ordering `.seq_cst` of `atomic.cas` needs a success ordering of `.seq_cst`, found `.acq_rel`\n"},
      {"atomic.cas(wr p, e, d, .seq_cst, .release)",
       "2:34: the failure ordering of `atomic.cas` cannot be `.release`; it takes `.relaxed`, `.acquire` or `.seq_cst`\n"},
      {"atomic.cas(wr p, e, d, .seq_cst, .relaxed)", "ok .seq_cst .relaxed p e d"},
  };
  // The whole text is compared, final newline included, so a second message for the same call
  // would also fail.
  for (const auto& c : cases) EXPECT_EQ(check(c.call), c.result) << c.call;
}

TEST(Atomic, PlacesAndTargets) {
  Program p;
  ASSERT_TRUE(p.collect("rec R { *u8 q; }\nnul f() { atomic.nope(1); }\n"));
  sema::CompileState* st = p.st();
  // Field row 0 is `q`, the only field in the program, which supplies a real `*u8` type.
  TypeId ptr = st->decls.fields.type[0];
  // The 4 and 8 byte integers and the pointer-sized ones are accepted for arithmetic; a pointer is
  // accepted for load, swap and cas, but not for add.
  for (TypeId ok : {kTypeI32, kTypeI64, kTypeIsz, kTypeU32, kTypeU64, kTypeUsz}) {
    EXPECT_EQ(check_atomic_place(st, 0, kAtomicAdd, 0, ok), 1) << ok;
  }
  EXPECT_EQ(check_atomic_place(st, 0, kAtomicSwap, 0, ptr), 1);
  EXPECT_EQ(check_atomic_place(st, 0, kAtomicCas, 0, ptr), 1);
  // Checked before the refusals below, whose messages pile up in the same list.
  EXPECT_EQ(p.messages_text(), "");
  EXPECT_EQ(check_atomic_place(st, 0, kAtomicLoad, 0, kTypeU8), 0);
  EXPECT_EQ(check_atomic_place(st, 0, kAtomicLoad, 0, kTypeBool), 0);
  EXPECT_EQ(check_atomic_place(st, 0, kAtomicAdd, 0, ptr), 0);
  EXPECT_EQ(p.messages_text(),
            "1:1: `atomic.load` needs a place of type `u32`, `i32`, `u64`, `i64`, `usz`, `isz` or a pointer, found `u8`\n"
            "1:1: `atomic.load` needs a place of type `u32`, `i32`, `u64`, `i64`, `usz`, `isz` or a pointer, found `bool`\n"
            "1:1: `atomic.add` needs an integer place, found `*u8`\n");
  front::diagnostics_clear(&st->diagnostics);
  uint32_t atomic = p.token("atomic");
  // The two offsets reach `nope` and the parenthesis after it. The message takes its position from
  // the last token, hence 2:22, and its name from the middle one.
  report_no_atomic_function(st, 0, atomic, atomic + 2, atomic + 3);
  // Here the position comes from `atomic` at 2:11, while `q` gives only the name.
  report_atomic_field_access(st, 0, atomic, p.token("q"));
  EXPECT_EQ(p.messages_text(), "2:22: module `atomic` has no function `nope`\n"
                               "2:11: field `q` is `@atomic`; use the `atomic` functions to read and write it\n");
  using config::TargetKind;
  struct Target {
    TargetKind kind;
    bool atomics;
    const char* name;
  } targets[] = {{TargetKind::WindowsX64, true, ""},           {TargetKind::Wasm32, true, ""},
                 {TargetKind::Wasm64, true, ""},               {TargetKind::LinuxX64, true, ""},
                 {TargetKind::LinuxArm64, false, "linux-arm64"}, {TargetKind::LinuxRiscv64, false, "linux-riscv64"},
                 {TargetKind::MacosArm64, false, "macos-arm64"}};
  for (const Target& t : targets) {
    // The target is changed in place after the program was collected, which works because the
    // query looks at the state anew on each call.
    st->target = t.kind;
    EXPECT_EQ(target_has_atomics(st), t.atomics);
    if (t.atomics) continue;
    // Without this, the second refused target would be compared with the first one's message in
    // front.
    front::diagnostics_clear(&st->diagnostics);
    report_atomic_target(st, 0, atomic, kAtomicSwap);
    EXPECT_EQ(p.messages_text(), "2:11: not supported on target " + std::string(t.name) + " yet: `atomic.swap`\n");
  }
  // The loop leaves the last target set, so a 64-bit one is put back before the size checks.
  st->target = TargetKind::WindowsX64;
  st->wasm32 = 0;
  EXPECT_TRUE(is_8_byte_type(st, kTypeUsz));
  EXPECT_TRUE(is_8_byte_type(st, ptr));
  EXPECT_FALSE(is_8_byte_type(st, kTypeU32));
  // With wasm32 set, `usz` shrinks to 4 bytes while `u64` keeps its 8.
  st->wasm32 = 1;
  EXPECT_FALSE(is_8_byte_type(st, kTypeUsz));
  EXPECT_TRUE(is_8_byte_type(st, kTypeU64));
}

}  // namespace
}  // namespace sema_atomic_test
