// Process entry of the zarn executable.
#include "driver/command_io.h"
#include "driver/dispatch.h"
#include "runtime/interrupt.h"
#include "runtime/os.h"

int main(int argc, char** argv) {
  os::init(argc, argv);
  os::install_interrupt_cleanup();
  return driver::finish_command(driver::zarn_main());
}
