// The examples step's small helpers: where a test image goes, and when no
// test image can run the examples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "examples/driver.h"
#include "program.h"

namespace examples_driver_test {
namespace {

TEST(ExamplesDriver, DirectoryOfKeepsTheLastSeparator) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"a.zr", ""},        {"dir/a.zr", "dir/"},     {"/x/y/p", "/x/y/"}, {"c:\\out\\p.exe", "c:\\out\\"},
      {"a/b\\c", "a/b\\"}, {"trailing/", "trailing/"}, {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test_support::str(examples::directory_of(test_support::bytes(c.path))), c.want) << c.path;
  }
}

TEST(ExamplesDriver, OnlyWasm32RulesOutTheTestImage) {
  sema::CompileState st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  EXPECT_EQ(examples::image_unavailable_reason(&st).len, 0u);
  st.wasm32 = 1;
  EXPECT_EQ(test_support::str(examples::image_unavailable_reason(&st)),
            "the wasm32 target has a 32-bit usz and the test image computes with a 64-bit one");
}

}  // namespace
}  // namespace examples_driver_test
