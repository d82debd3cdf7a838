// kt-install in the web page: as the program, and its end reaches the page.
// The run waits for keys with Asyncify, so main returns to the page long
// before the run ends; exit() at the end is what tells the page (onExit).
#include <cstdlib>

#include "app/program.h"

int main(int argc, char** argv) { std::exit(kt::app::RunProgram(argc, argv)); }
