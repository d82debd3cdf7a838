// kt-install: builds the PC from the command line and runs the installer on it.
#include "app/program.h"

int main(int argc, char** argv) { return kt::app::RunProgram(argc, argv); }
