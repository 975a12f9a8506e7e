// Windows reads each file in its turn: its opens and reads wait no less
// than Linux's, but nothing simpler than a pool of threads would overlap
// them, and the run is one thread.
#include "read_ahead.h"

std::unique_ptr<ReadAhead> NewReadAhead() { return nullptr; }

std::unique_ptr<ReadAhead> NewFadviseReadAhead() { return nullptr; }
