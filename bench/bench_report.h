// The benchmark's figures and the table and target verdicts printed from them.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_tree.h"

struct ScenarioResult {
    Scenario scenario{};
    double program_seconds = 0;  // medians over the rounds
    double shell_loop_seconds = 0;
    double floor_seconds = 0;
    double minimum_seconds = 0;  // the in-process minimum
    double flush_share = -1;     // share of a traced run's wall time inside flushing calls
    double flushes_per_tic = -1;
    long peak_rss_kib = -1;   // the program's own peak over the rounds
    double cpu_seconds = -1;  // the program's own processor time (median over the rounds)
    int linked = 0;           // files moved by a new name for the same inode
    std::string check;        // "ok" or what the import got wrong
};

void print_table(const std::vector<ScenarioResult>& results);

// The targets: program/floor at most 0.35 and program/minimum at most 2.0 into 10,000-entry
// listings; program/floor at most 1.3 with
// ARCHIVERS = CONFIGURED; time per TIC into 100,000-entry listings within 1.5 times of the same
// TICs into 10,000; time per TIC with other files in the import directory within 1.2 times of the
// same TICs in an empty one; peak memory under 8 MiB in every run, the backlog's included; every
// move by hard link.
void print_targets(const std::vector<ScenarioResult>& results);
