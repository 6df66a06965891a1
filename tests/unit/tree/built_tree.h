// A one-file program's tree, built by the tree builder: the fixture of the
// builder and printer tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "program.h"
#include "tree/builder.h"

namespace tree_test {

struct Built {
  tree::TreeFile t{};
  mem::Arena map_arena{};
  mem::U32s map{};
  ~Built() {
    tree::tree_file_free(&t);
    if (map_arena.base != nullptr) mem::release(&map_arena);
  }
};

// Loads `text` as main.zr and builds its tree and token map into *out.
inline bool build(test_support::Program* p, const std::string& text, Built* out) {
  if (!p->load({{"main.zr", text}})) return false;
  EXPECT_TRUE(mem::arena_init(&out->map_arena, 1 << 20));
  return tree::tree_build_file(p->st(), 0, &out->t, &out->map_arena, &out->map);
}

}  // namespace tree_test
