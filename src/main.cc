/*
 * Hands the command line to RunSonabind and returns its exit status.
 */
#include "run.h"

int main(int argc, char** argv) { return RunSonabind(argc, argv); }
