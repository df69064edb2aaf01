/*
 * Hands run_kestran a callback that changes the inputs first and copies them to seen last, so seen
 * shows the changes.
 */
#include "testsupport/in_process_run.h"

int run_in_process(const RunOptions& options, const PassTuning& tuning, RunInputs* seen) {
    return run_kestran(options, [&](RunInputs& inputs) {
        inputs.import.tuning = tuning;
        inputs.log_file.clear();
        if (seen != nullptr)
            *seen = inputs;
    });
}
