// Process entry of the zarn executable.
#include "driver/command_io.h"
#include "driver/dispatch.h"
#include "runtime/os.h"

int main(int argc, char** argv) {
  os::init(argc, argv);
  return driver::finish_command(driver::zarn_main());
}
