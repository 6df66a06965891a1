// The source text that runs examples, written through the Rewriter of the
// module being instrumented: mask functions (which `assume` lines hold for
// an example's arguments), example runners in the interpreter form
// (`__zarn_e<N>`, reporting to hooks the interpreter intercepts) or the
// test-image form (`__zarn_x<F>`, `__zarn_run`, `__zarn_test_main`, writing
// the image's output lines through `__zarn_contract`).
#include <cstdint>

#include "examples/instrument.h"
#include "examples/instrument_rewriter.h"
#include "front/parse_tree.h"

namespace examples {

namespace {

using front::NodeIndex;
using front::NodeKind;
using front::SourceFile;
using front::TokenIndex;

// A function's contract list also holds its `assume` lines, which the example loop must skip.
bool is_example_line(NodeKind k) { return k == NodeKind::EXAMPLE || k == NodeKind::EXFAIL; }

// What gen_example needs of one example line.
struct ExampleLine {
  // gen_example_runners sets node and index anew for each line; the other fields stay the same for
  // the whole function.
  NodeIndex node;
  // The function's name token and its number F.
  TokenIndex name;
  // F is the function's position in RunnerContext::functions, so the mask function and its callers
  // agree on the name `__zarn_m<F>`.
  uint64_t number;
  // Global example index N.
  uint64_t index;
  // The function's `assume` line count c.
  uint64_t assumes;
  // 16, 32 or 64 for a plain float result, else 0; it becomes the suffix of the reporting
  // function's name.
  uint32_t float_bits;
};

// The block that runs one example; image mode reports through the Run
// record `__zarn_r`, interpreter mode through the hooks.
void gen_example(Rewriter* r, const SourceFile* f, const ExampleLine* e, bool interpreter) {
  const front::ParseTree* t = &f->tree;
  TokenIndex test = front::node_a(t, e->node);
  OutputIndex anchor = rewriter_output_index(r, test);
  // Token layout of the line: test + 1 is the opening parenthesis, the arguments run from test + 2
  // up to close, close + 1 is skipped, and the expected value starts at close + 2. Ranges to
  // recopy exclude their end token, so an empty argument list copies nothing.
  TokenIndex close = match_paren_token(f, test + 1);
  if (interpreter) {
    rewriter_text(r, mem::lit(" { u64 __zarn_k = "));
  } else {
    rewriter_text(r, mem::lit(" { __zarn_contract.start(wr __zarn_r, "));
    rewriter_number(r, e->index);
    rewriter_text(r, mem::lit("); u64 __zarn_k = "));
  }
  // `__zarn_m<F>` is written only for functions with `assume` lines; without any, the mask is the
  // literal 0.
  if (e->assumes > 0) {
    rewriter_text(r, mem::lit("__zarn_m"));
    rewriter_number(r, e->number);
    rewriter_text(r, mem::lit("("));
    rewriter_recopy_tokens(r, f, test + 2, close, anchor);
    rewriter_text(r, mem::lit(")"));
  } else {
    rewriter_text(r, mem::lit("0"));
  }
  // The mask is reported before the function is called, so it is on record even if that call never
  // returns.
  if (interpreter) {
    rewriter_text(r, mem::lit("; __zarn_contract.note_mask("));
    rewriter_number(r, e->index);
    rewriter_text(r, mem::lit(", __zarn_k);"));
  } else {
    rewriter_text(r, mem::lit("; __zarn_contract.example(wr __zarn_r, "));
    rewriter_number(r, e->index);
    rewriter_text(r, mem::lit(", __zarn_k);"));
  }
  // Only an EXAMPLE line calls the function and compares, and only when the mask is full. An
  // EXFAIL line ends after reporting its mask.
  if (front::node_kind(t, e->node) == NodeKind::EXAMPLE) {
    TokenIndex expected_end = argument_end_token(f, close + 2);
    rewriter_text(r, mem::lit(" if __zarn_k == "));
    rewriter_number(r, full_mask(e->assumes));
    rewriter_text(r, mem::lit(" { __zarn_g := "));
    rewriter_recopy_tokens(r, f, e->name, e->name + 1, anchor);
    rewriter_text(r, mem::lit("("));
    rewriter_recopy_tokens(r, f, test + 2, close, anchor);
    // `__zarn_w` is first declared from the result and then assigned the expected value, so both
    // reported values share the function's result type.
    rewriter_text(r, mem::lit("); __zarn_w := __zarn_g; __zarn_w = "));
    rewriter_recopy_tokens(r, f, close + 2, expected_end, anchor);
    // With 32 float bits and example 7 this yields `__zarn_floats.note_result32(7, __zarn_g,
    // __zarn_w)` for the interpreter and `__zarn_floats.result32(wr __zarn_r, 7, __zarn_g,
    // __zarn_w)` for the image. Other results are converted to u64 and go through
    // `__zarn_contract`.
    if (e->float_bits != 0) {
      rewriter_text(r, interpreter ? mem::lit("; __zarn_floats.note_result") : mem::lit("; __zarn_floats.result"));
      rewriter_number(r, e->float_bits);
      rewriter_text(r, mem::lit("("));
      if (!interpreter) rewriter_text(r, mem::lit("wr __zarn_r, "));
    } else {
      rewriter_text(r, interpreter ? mem::lit("; __zarn_contract.note_result(")
                                   : mem::lit("; __zarn_contract.result(wr __zarn_r, "));
    }
    rewriter_number(r, e->index);
    rewriter_text(r, e->float_bits != 0 ? mem::lit(", __zarn_g, __zarn_w); }")
                                        : mem::lit(", u64(__zarn_g), u64(__zarn_w)); }"));
  }
  rewriter_text(r, mem::lit(" }"));
  rewriter_flush(r, anchor);
}

// `nul __zarn_e<N>() {` + the example in interpreter form + ` }`.
void gen_interp_runner(Rewriter* r, const SourceFile* f, const ExampleLine* e) {
  OutputIndex name_anchor = rewriter_output_index(r, e->name);
  rewriter_text(r, mem::lit("nul __zarn_e"));
  rewriter_number(r, e->index);
  rewriter_text(r, mem::lit("() {"));
  // The header is flushed under the function name's anchor before gen_example adds text that it
  // flushes under the example line's anchor.
  rewriter_flush(r, name_anchor);
  gen_example(r, f, e, true);
  rewriter_text(r, mem::lit(" }"));
  rewriter_flush(r, name_anchor);
}

// No statuses at all means no filter, so every example runs. Otherwise only pending rows run, and
// an index beyond the statuses does not.
bool example_to_run(const RunnerContext* c, uint64_t index) {
  if (c->status_count == 0) return true;
  return index < c->status_count && c->statuses[index] == kExamplePendingStatus;
}

// The image-mode entry of the main module: runs every module's
// `__zarn_run` between `begin` and `finish`.
void gen_test_main(Rewriter* r, const RunnerContext* c, OutputIndex module_anchor) {
  // The entry returns 0 even when results differ: mismatches travel in the output lines, not in
  // the exit code.
  rewriter_text(r, mem::lit("i32 __zarn_test_main() { [65536]u8 __zarn_space; __zarn_contract.Run __zarn_r; "
                            "__zarn_contract.begin(out __zarn_r, __zarn_space);"));
  // `__zarn_run` exists only in a module where some function got an image runner, so
  // main_has_examples and other_modules must name just such modules, or the generated call has no
  // target.
  if (c->main_has_examples) rewriter_text(r, mem::lit(" __zarn_run(wr __zarn_r);"));
  for (uint64_t k = 0; k < c->other_count; k++) {
    rewriter_text(r, mem::lit(" "));
    rewriter_text(r, mem::base_name(front::file_at(c->st, c->other_modules[k])->path));
    rewriter_text(r, mem::lit(".__zarn_run(wr __zarn_r);"));
  }
  rewriter_text(r, mem::lit(" __zarn_contract.finish(wr __zarn_r); ret 0; }"));
  rewriter_flush(r, module_anchor);
}

}  // namespace

// Writes `__zarn_m<F>`, which takes the function's own parameter list and returns one bit per
// `assume` line that holds. With three such lines of which the first and third hold, it returns 1
// | 4 = 5.
void gen_assume_mask(Rewriter* r, const SourceFile* f, NodeIndex fn, uint64_t number, TokenIndex lparen,
                     TokenIndex rparen) {
  const front::ParseTree* t = &f->tree;
  OutputIndex name_anchor = rewriter_output_index(r, front::node_extra(t, fn, 2));
  rewriter_text(r, mem::lit("u64 __zarn_m"));
  rewriter_number(r, number);
  // The end is exclusive, so rparen + 1 brings the closing parenthesis along.
  rewriter_recopy_tokens(r, f, lparen, rparen + 1, name_anchor);
  rewriter_text(r, mem::lit(" { u64 __zarn_k = 0;"));
  front::WordIndex lines = fn_contract_lines(f, fn);
  uint32_t count = front::list_count(t, lines);
  // Bits are numbered over the `assume` lines alone. For a contract of assume, example, assume, j
  // gives bits 0 and 1 although i is 0 and 2.
  uint64_t j = 0;
  for (uint32_t i = 0; i < count; i++) {
    NodeIndex line = front::list_item(t, lines, i);
    if (front::node_kind(t, line) != NodeKind::ASSUME) continue;
    TokenIndex a = front::node_a(t, line);
    rewriter_text(r, mem::lit(" if "));
    // The condition starts right after the `assume` token and is anchored at that line, not at the
    // function name.
    rewriter_recopy_tokens(r, f, a + 1, argument_end_token(f, a + 1), rewriter_output_index(r, a));
    rewriter_text(r, mem::lit(" { __zarn_k |= "));
    // At most 64 `assume` lines reach here (the checker refuses more).
    rewriter_number(r, j < 64 ? uint64_t{1} << j : 0);
    rewriter_text(r, mem::lit("; }"));
    j += 1;
  }
  rewriter_text(r, mem::lit(" ret __zarn_k; }"));
  rewriter_flush(r, name_anchor);
}

// Covers functions that have `assume` lines but no examples. gen_example_runners skips these, so
// the two never write the same `__zarn_m<F>` twice.
void gen_assume_only_masks(Rewriter* r, const RunnerContext* c) {
  const SourceFile* f = c->module;
  for (uint64_t k = 0; k < c->function_count; k++) {
    NodeIndex fn = c->functions[k];
    if (fn_contract_count(f, fn, true) == 0 || fn_contract_count(f, fn, false) != 0) continue;
    TokenIndex lparen = front::node_extra(&f->tree, fn, 2) + 1;
    gen_assume_mask(r, f, fn, k, lparen, match_paren_token(f, lparen));
  }
}

// Walks the functions in order and writes a mask function and runners for each one with something
// to run. In image form it then writes `__zarn_run`, which calls the runners, and in the main
// module the entry as well.
void gen_example_runners(Rewriter* r, const RunnerContext* c) {
  const SourceFile* f = c->module;
  const front::ParseTree* t = &f->tree;
  // The global number must advance past every example line, run or not, or later reports would
  // land in the wrong rows. Starting at 5, a skipped function with 2 examples leaves the next one
  // starting at 7.
  uint64_t index = c->first_example;
  // The numbers F of the functions that got a `__zarn_x<F>` runner, called
  // from `__zarn_run` in order.
  mem::Buffer remembered{};
  for (uint64_t k = 0; k < c->function_count; k++) {
    NodeIndex fn = c->functions[k];
    uint64_t assumes = fn_contract_count(f, fn, true);
    uint64_t examples = fn_contract_count(f, fn, false);
    uint64_t to_run = 0;
    for (uint64_t i = 0; i < examples; i++) to_run += example_to_run(c, index + i) ? 1 : 0;
    // A function with nothing to run gets neither a runner nor a mask function, since only its
    // runners would call the mask.
    if (to_run == 0) {
      index += examples;
      continue;
    }
    TokenIndex name = front::node_extra(t, fn, 2);
    OutputIndex name_anchor = rewriter_output_index(r, name);
    if (assumes > 0) gen_assume_mask(r, f, fn, k, name + 1, match_paren_token(f, name + 1));
    // The image form gathers all examples of a function in one `__zarn_x<F>`, opened here and
    // closed after the loop; the interpreter form writes a separate `__zarn_e<N>` for each line.
    if (!c->interpreter) {
      rewriter_text(r, mem::lit("nul __zarn_x"));
      rewriter_number(r, k);
      rewriter_text(r, mem::lit("(wr __zarn_contract.Run __zarn_r) {"));
      rewriter_flush(r, name_anchor);
    }
    ExampleLine e{0, name, k, 0, assumes, float_result_bits(f, fn)};
    front::WordIndex lines = fn_contract_lines(f, fn);
    uint32_t count = front::list_count(t, lines);
    for (uint32_t i = 0; i < count; i++) {
      e.node = front::list_item(t, lines, i);
      if (!is_example_line(front::node_kind(t, e.node))) continue;
      e.index = index;
      if (c->interpreter) {
        gen_interp_runner(r, f, &e);
      } else if (example_to_run(c, index)) {
        // The status filter works line by line only in image form. In interpreter form, once a
        // function has one example to run, all its lines get runners.
        gen_example(r, f, &e, false);
      }
      index += 1;
    }
    if (!c->interpreter) {
      rewriter_text(r, mem::lit(" }"));
      rewriter_flush(r, name_anchor);
      // A number that could not be stored would leave its runner out of `__zarn_run`, so the whole
      // rewrite is marked as failed.
      if (!mem::push<uint64_t>(&remembered, k)) r->failed = 1;
    }
  }
  OutputIndex module_anchor = rewriter_output_index(r, 0);
  // Without any runner no `__zarn_run` is written, which is what main_has_examples has to reflect.
  if (!c->interpreter && remembered.length != 0) {
    rewriter_text(r, mem::lit("pub nul __zarn_run(wr __zarn_contract.Run __zarn_r) {"));
    for (uint64_t number : mem::items<uint64_t>(remembered)) {
      rewriter_text(r, mem::lit(" __zarn_x"));
      rewriter_number(r, number);
      rewriter_text(r, mem::lit("(wr __zarn_r);"));
    }
    rewriter_text(r, mem::lit(" }"));
    rewriter_flush(r, module_anchor);
  }
  if (!c->interpreter && c->is_main) gen_test_main(r, c, module_anchor);
  mem::buffer_release(&remembered);
}

// Goes by the spelling of the result type: a missing type, a type that is not a simple name, or a
// name of more than one token gives 0. Another name for a float type also gives 0, and its results
// are then reported through the u64 conversion.
uint32_t float_result_bits(const SourceFile* f, NodeIndex fn) {
  const front::ParseTree* t = &f->tree;
  NodeIndex type = front::node_b(t, fn);
  if (type == 0 || front::node_kind(t, type) != NodeKind::T_NAME) return 0;
  TokenIndex first = front::node_a(t, type);
  if (front::node_b(t, type) != first) return 0;
  mem::Bytes name = module_token(f, first);
  if (mem::eq(name, mem::lit("f16"))) return 16;
  if (mem::eq(name, mem::lit("f32"))) return 32;
  if (mem::eq(name, mem::lit("f64"))) return 64;
  return 0;
}

// Tells whether runners for these functions can contain `__zarn_floats` calls. It counts examples
// whatever their status, so it may be true when none of the float examples is left to run.
bool module_has_float_examples(const SourceFile* f, const uint32_t* functions, uint64_t count) {
  for (uint64_t k = 0; k < count; k++) {
    if (float_result_bits(f, functions[k]) != 0 && fn_contract_count(f, functions[k], false) != 0) return true;
  }
  return false;
}

}  // namespace examples
