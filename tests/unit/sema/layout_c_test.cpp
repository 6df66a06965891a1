// Record layout against a C compiler: random records of scalars, pointers,
// slices, arrays, vectors, enums and earlier records are laid out here and,
// as the equivalent C structs, by gcc for x86-64 (offsets, sizes and
// alignments printed by a program) and by clang for wasm32 (the same facts as
// static assertions of an object compile).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "program.h"

namespace sema_layout_c_test {
namespace {

using test_support::Program;

struct FieldType {
  std::string zr;  // the type as zarn writes it
  std::string c;   // a C declarator pattern: %s stands for the field name
};

// The scalar, pointer and vector types a field may take, with their C twins.
std::vector<FieldType> leaf_types() {
  return {
      {"i8", "int8_t %s"},          {"i16", "int16_t %s"},       {"i32", "int32_t %s"},
      {"i64", "int64_t %s"},        {"isz", "intptr_t %s"},      {"u8", "uint8_t %s"},
      {"u16", "uint16_t %s"},       {"u32", "uint32_t %s"},      {"u64", "uint64_t %s"},
      {"usz", "size_t %s"},         {"bool", "_Bool %s"},        {"f32", "float %s"},
      {"f64", "double %s"},         {"f16", "uint16_t %s"},      {"*u8", "uint8_t* %s"},
      {"*nul", "void* %s"},         {"*i64", "int64_t* %s"},     {"[]u8", "struct zslice %s"},
      {"[]f64", "struct zslice %s"}, {"f32x4", "float %s[4]"},   {"i32x2", "int32_t %s[2]"},
      {"f64x3", "double %s[3]"},    {"m8x16", "uint8_t %s[16]"}, {"u16x8", "uint16_t %s[8]"},
      {"Mode", "int32_t %s"},       {"(i32 fn(i32))", "void* %s"},
  };
}

std::string format(const std::string& pattern, const std::string& name) {
  std::string out;
  size_t at = pattern.find("%s");
  return pattern.substr(0, at) + name + pattern.substr(at + 2);
}

struct Generated {
  std::string zr;
  std::string c_types;
  std::vector<std::string> records;
  std::vector<std::vector<std::string>> fields;
};

// Records R0..R(n-1); a field may hold an earlier record, by value or in an
// array, or point to any record.
Generated generate(uint32_t seed, int records, bool with_f16) {
  std::mt19937 rng(seed);
  std::vector<FieldType> leaves = leaf_types();
  // f16 exists on the x86-64 targets only.
  if (!with_f16) std::erase_if(leaves, [](const FieldType& t) { return t.zr == "f16"; });
  Generated g;
  g.zr = "enum Mode { A, B, C }\n";
  g.c_types = "struct zslice { void* p; size_t n; };\n";
  for (int r = 0; r < records; r++) {
    std::string name = "R" + std::to_string(r);
    g.records.push_back(name);
    g.fields.emplace_back();
    int count = 1 + static_cast<int>(rng() % 9);
    std::string zr = "rec " + name + " {\n";
    std::string c = "struct " + name + " {\n";
    for (int f = 0; f < count; f++) {
      std::string field = "f" + std::to_string(f);
      FieldType t;
      uint32_t pick = rng() % 10;
      if (pick < 6 || r == 0) {
        t = leaves[rng() % leaves.size()];
      } else if (pick < 8) {
        std::string inner = "R" + std::to_string(rng() % r);
        t = {inner, "struct " + inner + " %s"};
      } else {
        std::string target = "R" + std::to_string(rng() % records);
        t = {"*" + target, "struct " + target + "* %s"};
      }
      if (rng() % 4 == 0) {
        // An array of it, sometimes two-dimensional.
        uint32_t n = 1 + rng() % 5;
        std::string len = std::to_string(n);
        if (rng() % 3 == 0) {
          uint32_t m = 1 + rng() % 3;
          t = {"[" + len + "][" + std::to_string(m) + "]" + t.zr,
               format(t.c, "%s[" + len + "][" + std::to_string(m) + "]")};
        } else {
          t = {"[" + len + "]" + t.zr, format(t.c, "%s[" + len + "]")};
        }
      }
      zr += "  " + t.zr + " " + field + ";\n";
      c += "  " + format(t.c, field) + ";\n";
      g.fields.back().push_back(field);
    }
    g.zr += zr + "}\n";
    g.c_types += c + "};\n";
  }
  // Forward declarations let records point to later ones.
  std::string fwd;
  for (const std::string& r : g.records) fwd += "struct " + r + ";\n";
  g.c_types = "#include <stddef.h>\n#include <stdint.h>\n" + fwd + g.c_types;
  return g;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The facts zarn computed, one line per record and field.
std::string zarn_facts(Program& p, const Generated& g) {
  std::ostringstream out;
  sema::CompileState* st = p.st();
  for (size_t r = 0; r < g.records.size(); r++) {
    uint32_t row = p.row(g.records[r]);
    out << g.records[r] << " size " << st->decls.recs.size[row] << " align " << uint32_t{st->decls.recs.align[row]}
        << "\n";
    for (uint32_t f = 0; f < st->decls.recs.field_count[row]; f++) {
      out << g.records[r] << "." << g.fields[r][f] << " " << st->decls.fields.offset[st->decls.recs.first_field[row] + f]
          << "\n";
    }
  }
  return out.str();
}

void expect_same_layout_as_gcc(uint32_t seed) {
  Generated g = generate(seed, 24, true);
  Program p;
  ASSERT_TRUE(p.collect(g.zr)) << g.zr;
  ASSERT_EQ(p.messages_text(), "") << g.zr;
  test_support::TempDir temp("zarn_layout_");
  ASSERT_TRUE(temp.ok());
  const std::string& dir = temp.path();
  std::ofstream c(dir + "/layout.c");
  c << g.c_types << "#include <stdio.h>\nint main(void) {\n";
  for (size_t r = 0; r < g.records.size(); r++) {
    const std::string& n = g.records[r];
    c << "  printf(\"" << n << " size %zu align %zu\\n\", sizeof(struct " << n << "), _Alignof(struct " << n
      << "));\n";
    for (const std::string& f : g.fields[r]) {
      c << "  printf(\"" << n << "." << f << " %zu\\n\", offsetof(struct " << n << ", " << f << "));\n";
    }
  }
  c << "  return 0;\n}\n";
  c.close();
  ASSERT_TRUE(run("gcc -std=c11 -o " + dir + "/layout " + dir + "/layout.c && " + dir + "/layout > " + dir +
                  "/facts.txt"))
      << g.c_types;
  std::ifstream facts(dir + "/facts.txt");
  std::stringstream expected;
  expected << facts.rdbuf();
  EXPECT_EQ(zarn_facts(p, g), expected.str()) << "seed " << seed << "\n" << g.zr;
}

TEST(LayoutAgainstC, GccX86_64) {
  if (!run("command -v gcc > /dev/null")) GTEST_SKIP() << "gcc is not installed";
  for (uint32_t seed = 1; seed <= 8; seed++) expect_same_layout_as_gcc(seed);
}

TEST(LayoutAgainstC, ClangWasm32) {
  if (!run("echo 'int x;' | clang --target=wasm32 -x c -c -o /dev/null - 2> /dev/null")) {
    GTEST_SKIP() << "clang cannot compile for wasm32";
  }
  for (uint32_t seed = 101; seed <= 106; seed++) {
    Generated g = generate(seed, 24, false);
    Program p;
    p.set_target(config::TargetKind::Wasm32);
    ASSERT_TRUE(p.collect(g.zr)) << g.zr;
    ASSERT_EQ(p.messages_text(), "") << g.zr;
    sema::CompileState* st = p.st();
    test_support::TempDir temp("zarn_layout_");
    ASSERT_TRUE(temp.ok());
    const std::string& dir = temp.path();
    std::ofstream c(dir + "/layout.c");
    c << g.c_types;
    for (size_t r = 0; r < g.records.size(); r++) {
      const std::string& n = g.records[r];
      uint32_t row = p.row(n);
      c << "_Static_assert(sizeof(struct " << n << ") == " << st->decls.recs.size[row] << ", \"" << n
        << " size\");\n";
      c << "_Static_assert(_Alignof(struct " << n << ") == " << uint32_t{st->decls.recs.align[row]} << ", \"" << n
        << " align\");\n";
      for (uint32_t f = 0; f < st->decls.recs.field_count[row]; f++) {
        c << "_Static_assert(offsetof(struct " << n << ", " << g.fields[r][f]
          << ") == " << st->decls.fields.offset[st->decls.recs.first_field[row] + f] << ", \"" << n << "."
          << g.fields[r][f] << "\");\n";
      }
    }
    c.close();
    EXPECT_TRUE(run("clang --target=wasm32 -std=c11 -c -o " + dir + "/layout.o " + dir + "/layout.c"))
        << "seed " << seed << "\n" << g.zr;
  }
}

}  // namespace
}  // namespace sema_layout_c_test
