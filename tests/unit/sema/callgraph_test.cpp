// The call graph: the component search agrees with mutual reachability on
// random graphs, and a program's calls give the components, flags and
// `@max` errors that the recursion check relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sema/callgraph.h"
#include "sema/ends_harness.h"
#include "program.h"

namespace sema_callgraph_test {
namespace {

using test_support::Program;

struct Graph {
  std::vector<uint32_t> edge_start;
  std::vector<uint32_t> edges;
};

Graph random_graph(std::mt19937* rng, uint32_t n, double density) {
  std::bernoulli_distribution has_edge(density);
  Graph g;
  for (uint32_t v = 0; v < n; v++) {
    g.edge_start.push_back(static_cast<uint32_t>(g.edges.size()));
    for (uint32_t w = 0; w < n; w++) {
      // Parallel edges occur in real call graphs (a callee called twice).
      if (has_edge(*rng)) g.edges.push_back(w);
      if (has_edge(*rng) && has_edge(*rng)) g.edges.push_back(w);
    }
  }
  g.edge_start.push_back(static_cast<uint32_t>(g.edges.size()));
  return g;
}

// reach[v][w]: w can be reached from v (v reaches itself).
std::vector<std::vector<bool>> reachability(const Graph& g, uint32_t n) {
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (uint32_t v = 0; v < n; v++) {
    std::vector<uint32_t> todo{v};
    reach[v][v] = true;
    while (!todo.empty()) {
      uint32_t x = todo.back();
      todo.pop_back();
      for (uint32_t e = g.edge_start[x]; e < g.edge_start[x + 1]; e++) {
        if (!reach[v][g.edges[e]]) {
          reach[v][g.edges[e]] = true;
          todo.push_back(g.edges[e]);
        }
      }
    }
  }
  return reach;
}

TEST(CallComponents, AgreeWithMutualReachabilityOnRandomGraphs) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; round++) {
    uint32_t n = 1 + static_cast<uint32_t>(rng() % 40);
    double density = (rng() % 4 == 0) ? 0.3 : 1.5 / n;
    Graph g = random_graph(&rng, n, density);
    mem::Arena arena{};
    ASSERT_TRUE(mem::arena_init(&arena, 64ull * (n + 1) + 4096));
    sema::ComponentSearch search{};
    ASSERT_TRUE(sema::component_search_init(&search, &arena, n));
    std::vector<uint32_t> component(n, 0xffffffff);
    uint32_t count = sema::find_call_components(g.edge_start.data(), g.edges.data(), n, &search, component.data());

    std::vector<std::vector<bool>> reach = reachability(g, n);
    std::vector<uint32_t> sizes(count, 0);
    for (uint32_t v = 0; v < n; v++) {
      ASSERT_LT(component[v], count) << "round " << round;
      sizes[component[v]]++;
      for (uint32_t w = 0; w < n; w++) {
        bool same = reach[v][w] && reach[w][v];
        ASSERT_EQ(component[v] == component[w], same) << "round " << round << ": " << v << " and " << w;
      }
      // A callee's component is completed before its callers'.
      for (uint32_t e = g.edge_start[v]; e < g.edge_start[v + 1]; e++) {
        ASSERT_LE(component[g.edges[e]], component[v]) << "round " << round;
      }
    }
    for (uint32_t c = 0; c < count; c++) EXPECT_EQ(search.size[c], sizes[c]) << "round " << round;
    mem::release(&arena);
  }
}

TEST(CallComponents, DeepChainNeedsNoRecursion) {
  // A chain of 200000 calls closed into one cycle: one component.
  const uint32_t n = 200000;
  Graph g;
  for (uint32_t v = 0; v < n; v++) {
    g.edge_start.push_back(v);
    g.edges.push_back((v + 1) % n);
  }
  g.edge_start.push_back(n);
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, 34ull * (n + 1) + 4096));
  sema::ComponentSearch search{};
  ASSERT_TRUE(sema::component_search_init(&search, &arena, n));
  std::vector<uint32_t> component(n);
  EXPECT_EQ(sema::find_call_components(g.edge_start.data(), g.edges.data(), n, &search, component.data()), 1u);
  EXPECT_EQ(search.size[0], n);
  mem::release(&arena);
}

// The row of a function of a file, by name.
uint32_t fn_row(Program& p, const std::string& name, uint32_t file = 0) {
  const sema::FnTable* fns = &p.st()->decls.fns;
  for (uint32_t r = 0; r < fns->count; r++) {
    if (fns->module[r] != file) continue;
    if (test_support::str(sema::module_token_text(p.st(), file, sema::decl_name_token(p.st(), file, fns->node[r]))) ==
        name) {
      return r;
    }
  }
  ADD_FAILURE() << "no function " << name;
  return 0;
}

TEST(CallGraph, ComponentsAndFlagsOfAProgram) {
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect({{"main.zr",
                          "use lib;\n"
                          "i32 f(i32 x) { ret g(x) + g(x); }\n"
                          "i32 g(i32 x) { ret f(x); }\n"
                          "i32 walk(i32 x) { ret walk(x) + leaf(x); }\n"
                          "i32 leaf(i32 x) { ret x; }\n"
                          "i32 viahidden(i32 x) { ret lib.hidden(x) + lib.open(x); }\n"
                          "i32 viavalue(i32 x) { *nul p = nil; ret p(x); }\n"
                          "@lib(\"kernel32\") ext u32 GetLastError();\n"
                          "i32 callsimport() { ret i32(GetLastError()) + callsimport(); }\n"
                          "i32 main() { ret f(1); }\n"},
                         {"lib.zr",
                          "i32 hidden(i32 x) { ret viahidden(x); }\n"
                          "pub i32 open(i32 x) { ret x; }\n"
                          "i32 main() { ret main(); }\n"}}));
  EXPECT_EQ(p.messages_text(), "");
  const sema::FnTable* fns = &p.st()->decls.fns;
  auto flags = [&](const std::string& name, uint32_t file = 0) { return fns->call_flags[fn_row(p, name, file)]; };
  auto component = [&](const std::string& name, uint32_t file = 0) { return fns->component[fn_row(p, name, file)]; };

  EXPECT_EQ(flags("f"), sema::kCallCyclic);
  EXPECT_EQ(flags("g"), sema::kCallCyclic);
  EXPECT_EQ(component("f"), component("g"));
  EXPECT_EQ(flags("walk"), sema::kCallCyclic | sema::kCallSelfOnly);
  EXPECT_EQ(flags("leaf"), 0);
  EXPECT_NE(component("walk"), component("leaf"));
  // The callee's component is completed first.
  EXPECT_LT(component("leaf"), component("walk"));
  // `lib.hidden` is not pub: no edge, so no cycle through it, and neither
  // it nor viahidden (which lib does not declare) is called.
  EXPECT_EQ(flags("viahidden"), sema::kCallUncalled);
  EXPECT_EQ(flags("hidden", 1), sema::kCallUncalled);
  EXPECT_EQ(flags("open", 1), 0);
  EXPECT_NE(component("viahidden"), component("hidden", 1));
  EXPECT_EQ(flags("viavalue"), sema::kCallUncalled);
  // An import has no body: called or not, it is never marked uncalled.
  EXPECT_EQ(flags("GetLastError"), 0);
  EXPECT_EQ(flags("callsimport"), sema::kCallCyclic | sema::kCallSelfOnly);
  EXPECT_EQ(flags("main"), sema::kCallFixedSignature | sema::kCallUncalled);
  // main of another module is an ordinary function.
  EXPECT_EQ(flags("main", 1), sema::kCallCyclic | sema::kCallSelfOnly);
}

// A function is uncalled unless some body, its own included, calls it by a
// name the graph resolves; where it is called from does not matter.
TEST(CallGraph, UncalledOnlyWhereNoBodyCallsByName) {
  struct Case {
    const char* name;
    bool uncalled;
  };
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect("i32 leaf(i32 x) { ret x; }\n"
                        "i32 self(i32 x) { ret self(x); }\n"
                        "i32 late(i32 x) { ret x; }\n"
                        "i32 early(i32 x) { ret late(x) + leaf(x); }\n"
                        "i32 twice(i32 x) { ret x; }\n"
                        "i32 nested(i32 x) { ret twice(twice(x)); }\n"
                        "i32 never(i32 x) { ret leaf(x); }\n"
                        "i32 main() { ret early(1) + nested(2); }\n"));
  EXPECT_EQ(p.messages_text(), "");
  const Case cases[] = {{"leaf", false},   {"self", false},  {"late", false}, {"early", false},
                        {"twice", false},  {"nested", false}, {"never", true},  {"main", true}};
  for (const Case& k : cases) {
    uint8_t flags = p.st()->decls.fns.call_flags[fn_row(p, k.name)];
    EXPECT_EQ((flags & sema::kCallUncalled) != 0, k.uncalled) << k.name;
  }
}

TEST(CallGraph, NotBuiltWithoutTheRequestOrMax) {
  Program p;
  ASSERT_TRUE(p.collect("i32 f(i32 x) { ret f(x); }\ni32 g(i32 x) { ret x; }\ni32 main() { ret g(f(1)); }\n"));
  const sema::FnTable* fns = &p.st()->decls.fns;
  for (uint32_t r = 0; r < fns->count; r++) {
    EXPECT_EQ(fns->component[r], 0u);
    EXPECT_EQ(fns->call_flags[r], 0);
  }

  // One @max anywhere builds it.
  Program q;
  ASSERT_TRUE(q.collect("@max(3) i32 f(i32 x) { ret f(x); }\ni32 main() { ret f(1); }\n"));
  EXPECT_EQ(q.messages_text(), "");
  EXPECT_EQ(q.st()->decls.fns.call_flags[fn_row(q, "f")], sema::kCallCyclic | sema::kCallSelfOnly);
  EXPECT_EQ(q.st()->decls.fns.call_flags[fn_row(q, "main")], sema::kCallFixedSignature | sema::kCallUncalled);
}

TEST(CallGraph, NeedlessMaxIsAnErrorAtItsAtSign) {
  Program p;
  ASSERT_TRUE(p.collect("i32 leaf(i32 x) { ret x; }\n"
                        "@max(4) i32 shallow(i32 x) { ret leaf(x); }\n"
                        "@max(4) i32 deep(i32 x) { ret deep(x); }\n"
                        "i32 main() { ret shallow(1); }\n"));
  EXPECT_EQ(p.messages(),
            std::vector<std::string>{"2:1: `shallow` does not recurse, so `@max` has nothing to bound; remove it"});
}

TEST(CallGraph, ResolvesCallTargets) {
  Program p;
  ASSERT_TRUE(p.collect({{"main.zr",
                          "use m;\n"
                          "i32 local(i32 x) { ret x; }\n"
                          "i32 main() { ret local(1) + m.open(2) + m.closed(3) + m.nothing(4) + x.open(5); }\n"},
                         {"m.zr",
                          "pub i32 open(i32 x) { ret x; }\n"
                          "i32 closed(i32 x) { ret x; }\n"}}));
  sema::BodyView view;
  sema::body_view_init(&view, front::file_at(p.st(), 0));
  std::vector<int32_t> targets;
  // The callees in source order: every CALL node's callee.
  for (front::NodeIndex n = 1; n < view.node_count; n++) {
    if (sema::view_kind(&view, n) == front::NodeKind::CALL) {
      targets.push_back(sema::resolve_call_target(p.st(), 0, &view, view.b[n]));
    }
  }
  ASSERT_EQ(targets.size(), 5u);
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<int32_t>{-1, -1, -1, static_cast<int32_t>(fn_row(p, "local")),
                                           static_cast<int32_t>(fn_row(p, "open", 1))}));
}

// The plain-name callees of each body, kept for the checker: each with the
// entry its name has among its own module's declarations (a constant is no
// function, still listed); no name its module does not declare (a
// conversion, a name of nothing), no `m.f`; nothing is kept when no graph
// is built.
TEST(CallGraph, KeepsThePlainCalleesWithTheirOwnModulesEntries) {
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect({{"main.zr",
                          "use m;\n"
                          "K :: 3;\n"
                          "i32 local(i32 x) { ret x; }\n"
                          "i32 main() { ret local(1) + m.open(2) + K(3) + nothing(4) + i32(u8(5)) + local(6); }\n"},
                         {"m.zr",
                          "pub i32 open(i32 x) { ret local(x); }\n"
                          "i32 local(i32 x) { ret x; }\n"}}));
  sema::CompileState* st = p.st();
  ASSERT_NE(st->call_name_first, nullptr);
  auto listed = [&](uint32_t fn, uint32_t file) {
    const front::SourceFile* f = front::file_at(st, file);
    std::vector<std::string> out;
    for (uint32_t i = st->call_name_first[fn]; i < st->call_name_first[fn + 1]; i++) {
      const sema::CallName& n = st->call_names[i];
      mem::Bytes text = sema::module_token_text(st, file, n.token);
      EXPECT_EQ(f->tokens.kinds[n.token], front::TokenKind::Ident);
      EXPECT_EQ(n.entry, sema::find_decl_in_module(st, file, sema::kNamespaceDecls, text));
      out.push_back(std::string(reinterpret_cast<const char*>(text.ptr), text.len));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(listed(fn_row(p, "main"), 0),
            (std::vector<std::string>{"K", "local", "local"}));
  EXPECT_EQ(listed(fn_row(p, "local"), 0), std::vector<std::string>{});
  EXPECT_EQ(listed(fn_row(p, "open", 1), 1), std::vector<std::string>{"local"});
  // Each module's `local` is its own.
  uint32_t first = st->call_name_first[fn_row(p, "open", 1)];
  EXPECT_EQ(st->decl_index.id[st->call_names[first].entry], fn_row(p, "local", 1));

  Program q;
  ASSERT_TRUE(q.collect("i32 f(i32 x) { ret x; }\ni32 main() { ret f(1); }\n"));
  EXPECT_EQ(q.st()->call_name_first, nullptr);
  EXPECT_EQ(q.st()->call_names, nullptr);
}

// Components are numbered as the search completes them, and a function
// without calls completes as soon as it is reached: so the components of
// leaves called only from main, the first row, give the order in which
// main's calls were met. The walk takes the last pushed child first: the
// statements last to first, a binary's right operand before its left, an
// `if`'s else part, then its then-block, then its condition, a loop's body
// before its header, a match's arm bodies, then its else block, then its
// subject, and a call before its arguments.
TEST(CallGraph, CallsAreMetInWalkOrder) {
  std::string leaves;
  for (int i = 1; i <= 12; i++) leaves += "i32 f" + std::to_string(i) + "() { ret 0; }\n";
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect("i32 main() {\n"
                        "  i32 n = 0;\n"
                        "  for n < f8() { f9(); }\n"
                        "  match f10() { 1 { f11(); } else { f12(); } }\n"
                        "  i32 x = f1() + f2();\n"
                        "  if f3() == 0 { f4(); } else { f5(); }\n"
                        "  ret f6(f7());\n"
                        "}\n" +
                        leaves));
  EXPECT_EQ(p.messages_text(), "");
  const sema::FnTable* fns = &p.st()->decls.fns;
  std::vector<std::string> met(13);
  for (int i = 1; i <= 12; i++) {
    uint32_t c = fns->component[fn_row(p, "f" + std::to_string(i))];
    ASSERT_LT(c, met.size());
    met[c] = "f" + std::to_string(i);
  }
  EXPECT_EQ(fns->component[fn_row(p, "main")], 12u);
  std::string order;
  for (int c = 0; c < 12; c++) order += met[c] + " ";
  EXPECT_EQ(order, "f6 f7 f5 f4 f3 f2 f1 f11 f12 f10 f9 f8 ");
}

// The same callee name means each module's own function.
TEST(CallGraph, EqualNamesInTwoModulesStayApart) {
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect({{"main.zr",
                          "use other;\n"
                          "i32 g() { ret 0; }\n"
                          "i32 h() { ret g(); }\n"
                          "K :: 1;\n"
                          "i32 main() { ret h() + other.h(); }\n"},
                         {"other.zr",
                          "pub i32 g() { ret h() + K(); }\n"
                          "pub i32 h() { ret g(); }\n"
                          "i32 K() { ret K(); }\n"}}));
  EXPECT_EQ(p.messages_text(), "");
  const sema::FnTable* fns = &p.st()->decls.fns;
  EXPECT_EQ(fns->call_flags[fn_row(p, "g")], 0);
  EXPECT_EQ(fns->call_flags[fn_row(p, "h")], 0);
  EXPECT_EQ(fns->call_flags[fn_row(p, "g", 1)], sema::kCallCyclic);
  EXPECT_EQ(fns->call_flags[fn_row(p, "h", 1)], sema::kCallCyclic);
  EXPECT_EQ(fns->component[fn_row(p, "g", 1)], fns->component[fn_row(p, "h", 1)]);
  EXPECT_EQ(fns->call_flags[fn_row(p, "K", 1)], sema::kCallCyclic | sema::kCallSelfOnly);
}

// Callee lookups keep apart names that agree in length and in their first
// 8 bytes, and short names that are prefixes of one another: each function
// calls only itself, so each is its own self-recursive component, and the
// callers that reach several of them are not cyclic.
TEST(CallGraph, NamesSharingAPrefixStayApart) {
  const std::vector<std::string> names{"process_alpha", "process_omega", "process_alphb", "step", "stepx",
                                       "ste",           "abcdefgh",      "abcdefgi",      "abcdefghi"};
  std::string text;
  for (const std::string& n : names) text += "i32 " + n + "(i32 x) { ret " + n + "(x); }\n";
  std::string calls;
  for (const std::string& n : names) calls += " + " + n + "(1)";
  text += "i32 both() { ret 0" + calls + "; }\n";
  text += "i32 main() { ret both()" + calls + "; }\n";
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect(text));
  EXPECT_EQ(p.messages_text(), "");
  const sema::FnTable* fns = &p.st()->decls.fns;
  std::vector<uint32_t> components;
  for (const std::string& n : names) {
    EXPECT_EQ(fns->call_flags[fn_row(p, n)], sema::kCallCyclic | sema::kCallSelfOnly) << n;
    components.push_back(fns->component[fn_row(p, n)]);
  }
  std::sort(components.begin(), components.end());
  EXPECT_EQ(std::adjacent_find(components.begin(), components.end()), components.end());
  EXPECT_EQ(fns->call_flags[fn_row(p, "both")], 0);
  EXPECT_EQ(fns->call_flags[fn_row(p, "main")], sema::kCallFixedSignature | sema::kCallUncalled);
}

// Many callee names, of every length from 3 bytes to over 15 and sharing
// long prefixes, make the once-per-name lookup reuse and replace its
// entries: each ring of functions (one calling itself, two or three calling
// around) is still one component of its own, with the flags its size
// gives, and every kept callee entry is its name's own.
TEST(CallGraph, ManyNamesKeepTheirRings) {
  const uint32_t rings = 160;
  auto name = [](uint32_t ring, uint32_t member) {
    // Half the names share their first 8 bytes, so that some of them meet
    // in one entry.
    std::string head = ring % 2 == 0 ? "ringring" : "r";
    return head + std::to_string(ring) + std::string(ring % 7, '_') + "m" + std::to_string(member);
  };
  std::string text;
  std::string all;
  for (uint32_t r = 0; r < rings; r++) {
    uint32_t size = r % 3 + 1;
    for (uint32_t m = 0; m < size; m++) {
      // Each member also calls the ring's first member of the next ring, so
      // a wrong lookup would join rings or split one.
      text += "i32 " + name(r, m) + "(i32 x) { ret " + name(r, (m + 1) % size) + "(x)";
      if (r + 1 < rings) text += " + " + name(r + 1, 0) + "(x)";
      text += "; }\n";
      all += "  s = s + " + name(r, m) + "(1);\n";
    }
  }
  // One statement per call: a sum of them all would nest too deeply.
  text += "i32 main() {\n  i32 s = 0;\n" + all + "  ret s;\n}\n";
  Program p;
  p.st()->options.report_ends = 1;
  ASSERT_TRUE(p.collect(text));
  EXPECT_EQ(p.messages_text(), "");
  sema::CompileState* st = p.st();
  const sema::FnTable* fns = &st->decls.fns;
  std::vector<uint32_t> firsts;
  for (uint32_t r = 0; r < rings; r++) {
    uint32_t size = r % 3 + 1;
    uint32_t first = fns->component[fn_row(p, name(r, 0))];
    firsts.push_back(first);
    for (uint32_t m = 0; m < size; m++) {
      uint32_t row = fn_row(p, name(r, m));
      EXPECT_EQ(fns->component[row], first) << name(r, m);
      EXPECT_EQ(fns->call_flags[row], size == 1 ? sema::kCallCyclic | sema::kCallSelfOnly : sema::kCallCyclic)
          << name(r, m);
      for (uint32_t i = st->call_name_first[row]; i < st->call_name_first[row + 1]; i++) {
        mem::Bytes called = sema::module_token_text(st, 0, st->call_names[i].token);
        EXPECT_EQ(st->call_names[i].entry, sema::find_decl_in_module(st, 0, sema::kNamespaceDecls, called));
      }
      EXPECT_EQ(st->call_name_first[row + 1] - st->call_name_first[row], r + 1 < rings ? 2u : 1u);
    }
  }
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(std::adjacent_find(firsts.begin(), firsts.end()), firsts.end());
  EXPECT_EQ(fns->call_flags[fn_row(p, "main")], sema::kCallFixedSignature | sema::kCallUncalled);
}

// `m.f` callees are found once per module, alias and name: the same alias
// and name mean nothing in a module without that `use`, and two aliases
// with a field of the same name are two functions. Each case gives the
// flags its functions must get, by file and name.
TEST(CallGraph, QualifiedCalleesKeepTheirModuleAndAlias) {
  struct Expect {
    std::string file;
    std::string fn;
    uint8_t flags;
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<Expect> expect;
  };
  const std::vector<Case> cases = {
      {"q has no `use p`, so its p.f names nothing and closes no cycle",
       {{"main.zr", "use p;\nuse q;\ni32 main() { ret q.g(2) + p.f(1); }\n"},
        {"p.zr", "use q;\npub i32 f(i32 x) { ret q.g(x); }\n"},
        {"q.zr", "pub i32 g(i32 x) { ret p.f(x); }\n"}},
       {{"p.zr", "f", 0}, {"q.zr", "g", 0}}},
      {"r calls both p.f and q.f, and each calls r.g back",
       {{"main.zr", "use r;\ni32 main() { ret r.g(1); }\n"},
        {"p.zr", "use r;\npub i32 f(i32 x) { ret r.g(x); }\n"},
        {"q.zr", "use r;\npub i32 f(i32 x) { ret r.g(x); }\n"},
        {"r.zr", "use p;\nuse q;\npub i32 g(i32 x) { ret q.f(x) + p.f(x); }\n"}},
       {{"p.zr", "f", sema::kCallCyclic}, {"q.zr", "f", sema::kCallCyclic}, {"r.zr", "g", sema::kCallCyclic}}},
  };
  for (const Case& c : cases) {
    Program p;
    p.st()->options.report_ends = 1;
    ASSERT_TRUE(p.collect(c.files)) << c.what;
    EXPECT_EQ(p.messages_text(), "") << c.what;
    sema::CompileState* st = p.st();
    for (const Expect& e : c.expect) {
      uint32_t file = static_cast<uint32_t>(st->file_count);
      for (uint32_t f = 0; f < st->file_count; f++) {
        std::string path = test_support::str(st->file_view.ptr[f].path);
        if (path.size() >= e.file.size() && path.compare(path.size() - e.file.size(), e.file.size(), e.file) == 0) {
          file = f;
        }
      }
      ASSERT_LT(file, st->file_count) << c.what << ": " << e.file;
      EXPECT_EQ(st->decls.fns.call_flags[fn_row(p, e.fn, file)], e.flags) << c.what << ": " << e.file;
    }
  }
}

}  // namespace
}  // namespace sema_callgraph_test
