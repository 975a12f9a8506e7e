/*
 * Starts sonadump by passing its command line to RunSonadump, whose result becomes the exit
 * status.
 */
#include "dump.h"

int main(int argc, char** argv) { return RunSonadump(argc, argv); }
