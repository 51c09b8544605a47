#include <csignal>

#include "driver/run_program.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/posix/standard_descriptors.h"

// The program takes no arguments; the run's files are fixed names in the working directory.
int main() {
  // Without its standard handles the run could write its report into one of its own files.
  if (!veldrim::OpenStandardDescriptors()) return 1;
  // A closed pipe or a file size limit must reach the run as a failed write, not end the process.
  // Setting a valid signal's disposition cannot fail.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  veldrim::PosixDos host;
  veldrim::RunProgram(host);
}
