// The vireth program (shell/program/program_main.cpp).
#include "shell/program/run.h"

int main(int argc, char** argv) { return vireth::shell::program_main(argc, argv); }
