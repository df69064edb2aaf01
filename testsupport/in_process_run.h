// The program's whole run inside the test binary, as its start hands it the command line's
// options, but without the log: a test's console, tree and fault counts then hold the import's own
// work only.
#pragma once

#include "import/import_inputs.h"
#include "run/command_line.h"
#include "run/run.h"  // the exit statuses

// run_kestran with the options, the import pass tuned as given, and no log file. When seen is
// given it receives the inputs the run hands the pass (it stays as it was when the run stops
// before the pass).
int run_in_process(const RunOptions& options = {}, const PassTuning& tuning = {},
                   RunInputs* seen = nullptr);
