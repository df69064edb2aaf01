// The benchmark's figures and the table and target verdicts printed from them.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_tree.h"

struct ScenarioResult {
    Scenario scenario{};
    double program_seconds = 0;  // medians over the rounds
    double by_hand_seconds = 0;
    double floor_seconds = 0;
    double flush_share = -1;     // share of a traced run's wall time inside flushing calls
    double flushes_per_tic = -1;
    long peak_rss_kib = -1;      // the program's own peak over the rounds
    double cpu_seconds = -1;     // the program's own processor time (median over the rounds)
    int linked = 0;              // files moved by a new name for the same inode
    std::string check;           // "ok" or what the import got wrong
};

void print_table(const std::vector<ScenarioResult>& results);

// The targets: at 1000 TICs into 10,000 entries faster than by hand and at most 1.3 times the
// floor; no higher program/floor ratio at 2000 TICs than at 100; peak memory under 8 MiB in every
// run; every move by hard link.
void print_targets(const std::vector<ScenarioResult>& results);
