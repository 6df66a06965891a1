// Stand-ins for the command handlers whose subsystems are not built yet.
// Each answers like an unmatched command: the usage text and status 2. A
// module that implements a handler deletes its stub here.
#include "driver/commands.h"
#include "driver/dispatch.h"

namespace driver {

namespace {

int not_built_yet() {
  print_usage();
  return 2;
}

}  // namespace

int cmd_fuzz_tree(mem::Bytes, uint64_t, uint64_t) { return not_built_yet(); }

}  // namespace driver
