// The vireth program (shell/lib/program_main.cpp).
#include "shell/lib/run.h"

int main(int argc, char** argv) { return vireth::shell::program_main(argc, argv); }
