// kt-install: builds the PC from the command line and runs the installer on it.
#include <signal.h>

#include "app/program.h"

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) would kill the run in the middle of a
  // write; ignored, the write fails with EFBIG and the step ends as on a
  // full disk.
  signal(SIGXFSZ, SIG_IGN);
  return kt::app::RunProgram(argc, argv);
}
