// Process entry of the zarn executable.
#include "driver/dispatch.h"
#include "runtime/os.h"

int main(int argc, char** argv) {
  os::init(argc, argv);
  return driver::zarn_main();
}
