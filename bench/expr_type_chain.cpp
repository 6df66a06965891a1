// Type-only inference and expression checking on long left-deep chains.
//
// Every binary operator asks expr_type for its left operand, and on a
// left-deep chain `c + c + ... + c` that operand is the rest of the chain.
// The checker works the left operands' types out once per chain; this
// benchmark shows the cost per term staying flat as the chains get longer
// (up to the parser's nesting cap), with the total held at about N terms in
// one function, next to what asking expr_type afresh at every level would
// cost (which grows with the chain length).
//
// Usage: bench_expr_type_chain [total terms, default 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <vector>

#include "check/expr.h"
#include "check/fn_ctx.h"
#include "check/infer.h"
#include "check/stmt.h"
#include "sema/compile_state.h"
#include "front/loader.h"
#include "runtime/os.h"
#include "sema/collect.h"
#include "sema/decls.h"

namespace {

using Clock = std::chrono::steady_clock;

mem::Bytes bytes(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

double ns_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// One loaded program with a checker context over a private copy.
struct Loaded {
  sema::CompileState st{};
  sema::CompileState copy{};
  check::FnCtx ctx{};
  bool ok = false;

  explicit Loaded(const std::string& path) {
    os::File file{};
    bool read_failed = false;
    ok = os::open_file(bytes(path), &file) == os::Open::ok && front::build_init(&st) &&
         front::load_root_file(&st, bytes(path), &file, &read_failed) && front::load_build(&st) &&
         front::file_at(&st, 0)->parse_errors.count == 0 && sema::collect_declarations(&st) &&
         front::diagnostic_count(&st.diagnostics) == 0;
    if (!ok) return;
    check::private_state_copy(&copy, &st);
    ok = check::fn_ctx_init(&ctx, &copy);
  }
  ~Loaded() {
    if (ok) check::fn_ctx_free(&ctx);
    front::free_build(&st);
  }
};

// The root-level expressions of the body's `T v = e;` statements.
void chain_tops(check::FnCtx* c, std::vector<front::NodeIndex>* out) {
  front::NodeIndex body = check::node_x(c, c->decl_node, 4);
  front::WordIndex list = check::node_c_at(c, body);
  for (uint32_t i = 0; i < check::list_len(c, list); i++) out->push_back(check::node_x(c, check::list_at(c, list, i), 0));
}

struct Row {
  double check_ns;    // check_function, whole body
  double infer_ns;    // expr_type of every chain's top
  double naive_ns;    // expr_type of every BINARY node of every chain
  bool checked;
};

Row measure(const std::string& dir, const char* type, const char* operand, uint64_t length, uint64_t total) {
  uint64_t chains = total / length;
  std::string text = "nul f(u32 c, f64 x) {\n";
  for (uint64_t k = 0; k < chains; k++) {
    text += std::string(type) + " v" + std::to_string(k) + " = " + operand;
    for (uint64_t t = 1; t < length; t++) text += std::string(" + ") + operand;
    text += ";\n";
  }
  text += "}\n";
  std::string path = dir + "/main.zr";
  std::ofstream(path, std::ios::binary) << text;
  Loaded l(path);
  Row row{0, 0, 0, false};
  if (!l.ok) {
    std::fprintf(stderr, "load failed for chains of %llu\n", static_cast<unsigned long long>(length));
    return row;
  }
  check::FnCtx* c = &l.ctx;
  // The first run grows the IR and the local stacks to their size; the
  // second one, which is timed, reuses them as a compile loop does.
  check::check_function(c, 0);
  Clock::time_point t0 = Clock::now();
  row.checked = check::check_function(c, 0);
  row.check_ns = ns_since(t0);

  // Type-only inference of each chain, in the function's scope.
  check::fn_ctx_reset(c, 0);
  for (uint32_t p = 0; p < 2; p++) {
    uint32_t row_p = l.copy.decls.fns.first_param[0] + p;
    check::declare_local(c, l.copy.decls.params.name[row_p], l.copy.decls.params.type[row_p],
                         check::ir_new_var(c->ir, l.copy.decls.params.type[row_p], 0, 16 + 8 * p), 0,
                         sema::kLocalParameter, 0, -1);
  }
  std::vector<front::NodeIndex> tops;
  chain_tops(c, &tops);
  uint64_t sink = 0;
  t0 = Clock::now();
  for (front::NodeIndex top : tops) sink += check::expr_type(c, top);
  row.infer_ns = ns_since(t0);
  // What a checker that asks afresh at every operator would spend.
  t0 = Clock::now();
  for (front::NodeIndex top : tops) {
    for (front::NodeIndex n = top; check::node_kind_at(c, n) == front::NodeKind::BINARY; n = check::node_b_at(c, n)) {
      sink += check::expr_type(c, check::node_b_at(c, n));
    }
  }
  row.naive_ns = ns_since(t0);
  if (sink == 1) std::printf("%llu\n", static_cast<unsigned long long>(sink));
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  char templ[] = "/tmp/zarn_bench_XXXXXX";
  if (mkdtemp(templ) == nullptr) return 2;
  std::string dir = templ;
  std::printf("%llu terms per function, chains of n terms (n - 1 operators); ns per term\n",
              static_cast<unsigned long long>(total));
  std::printf("%-5s %6s %14s %14s %20s\n", "terms", "n", "check_function", "expr_type", "expr_type per level");
  const uint64_t lengths[] = {4, 16, 64, 128, 250};
  // u32 and f64 variables, and f64 constants (whose infinity check folds
  // the chain at every operator).
  struct Kind {
    const char* label;
    const char* type;
    const char* operand;
  };
  const Kind kinds[] = {{"u32", "u32", "c"}, {"f64", "f64", "x"}, {"1.5", "f64", "1.5"}};
  for (const Kind& k : kinds) {
    for (uint64_t n : lengths) {
      Row r = measure(dir, k.type, k.operand, n, total);
      double terms = static_cast<double>(total / n * n);
      std::printf("%-5s %6llu %14.1f %14.2f %20.2f%s\n", k.label, static_cast<unsigned long long>(n),
                  r.check_ns / terms, r.infer_ns / terms, r.naive_ns / terms, r.checked ? "" : "  (check failed)");
    }
  }
  std::string cmd = "rm -rf '" + dir + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 2;
}
