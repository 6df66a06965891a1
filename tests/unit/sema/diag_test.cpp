/*
 * Checks that declared_param_count takes one off the stored count where has_max is set: 3 becomes
 * 2, while a 2 without it stays 2.
 */
#include "sema/diag.h"

#include <gtest/gtest.h>

#include "sema/decls.h"

namespace sema_diag_test {
namespace {

TEST(DiagHelpers, DeclaredParamCountLeavesOutTheDepthParameter) {
  uint32_t counts[] = {3, 2};
  uint8_t has_max[] = {1, 0};
  sema::FnTable fns{};
  fns.param_count = sema::Column<uint32_t>{counts, 2};
  fns.has_max = sema::Column<uint8_t>{has_max, 2};
  EXPECT_EQ(sema::declared_param_count(&fns, 0), 2u);
  EXPECT_EQ(sema::declared_param_count(&fns, 1), 2u);
}

}  // namespace
}  // namespace sema_diag_test
