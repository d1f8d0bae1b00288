#pragma once
// The folder of the benchmark program's input and output files, ending in "/": one of its own
// under $TMPDIR (default /tmp), removed with everything in it when the program ends; or the
// folder named by QEV_BENCH_DIR, kept, so that the inputs are made once and a script can time
// other tools on the very same files.

#include <string>

const std::string& BenchFolder();
