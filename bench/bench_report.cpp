/*
 * Turns the measured results into two printed reports: a table with one row per scenario, and a
 * list of targets, each marked met or MISSED. The small helpers derive ratios and per-TIC times
 * from a result's median seconds, so both reports use the same figures. A waiting scenario has
 * zeros for its reference times, so it must be kept away from the ratio helpers: the table shows
 * n/a and the targets skip it. Some targets compare two results and are printed only when both
 * scenarios ran. The verdicts are only printed; nothing is returned to the caller.
 */
#include "bench/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// In KiB like peak_rss_kib. The comparisons are strict, so a peak of exactly 8192 KiB is a miss.
constexpr long kMemoryLimitKib = 8 * 1024;

// The plain scenario (archives read in-process, nothing waiting) of that size, if it ran.
const ScenarioResult* find_result(const std::vector<ScenarioResult>& results, int tics, int entries,
                                  int others) {
    // The first match wins when several runs have the same size. The pointer refers into the
    // caller's vector and is valid only as long as that is left unchanged.
    for (const ScenarioResult& result : results)
        if (result.scenario.tics == tics && result.scenario.listing_entries == entries &&
            result.scenario.other_files == others && !result.scenario.configured &&
            !result.scenario.waiting)
            return &result;
    return nullptr;
}

std::string mode_of(const Scenario& scenario) {
    if (scenario.waiting)
        return "backlog";
    return scenario.configured ? "configured" : "";
}

// Builds the label that tells verdicts apart, such as "100 into 10000 +33000 others".
std::string where_of(const Scenario& scenario) {
    std::string where =
        std::to_string(scenario.tics) + " into " + std::to_string(scenario.listing_entries);
    if (scenario.other_files > 0)
        where += " +" + std::to_string(scenario.other_files) + " others";
    if (scenario.configured)
        where += ", ARCHIVERS = CONFIGURED";
    return where;
}

// Below 1 the program beats the bare archiver calls: 2 s against a floor of 8 s gives 0.25, within
// the 0.35 target. The floor must not be zero, so waiting scenarios are excluded by the callers.
double to_floor(const ScenarioResult& result) {
    return result.program_seconds / result.floor_seconds;
}

double to_minimum(const ScenarioResult& result) {
    return result.program_seconds / result.minimum_seconds;
}

double to_loop(const ScenarioResult& result) {
    return result.program_seconds / result.shell_loop_seconds;
}

void verdict(const std::string& target, const std::string& figures, bool met) {
    std::printf("  %-58s %-22s %s\n", target.c_str(), figures.c_str(), met ? "met" : "MISSED");
}

// Formats one or two numbers. A pattern with a single conversion ignores b, and output beyond 63
// characters is cut.
std::string text(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// Makes runs of different sizes comparable: 3 s for 2000 TICs is 1.5 ms each. The number of TICs
// must not be zero.
double ms_per_tic(const ScenarioResult& result) {
    return 1000 * result.program_seconds / result.scenario.tics;
}

double minimum_ms_per_tic(const ScenarioResult& result) {
    return 1000.0 * result.minimum_seconds / result.scenario.tics;
}

}  // namespace

// The two heading lines and the rows use three separate format strings with the same column
// widths, so a column has to be changed in all three.
void print_table(const std::vector<ScenarioResult>& results) {
    std::printf(
        "\n%5s %8s %6s %10s | %8s %8s %8s %8s | %10s %8s %10s | %7s %7s %7s %7s %9s | %11s "
        "%6s\n",
        "TICs", "listing", "others", "mode", "program", "shell", "floor", "minimum", "prog/floor",
        "prog/min", "prog/shell", "ms/TIC", "CPU ms", "flush", "fsyncs", "peak RSS", "linked",
        "check");
    std::printf(
        "%5s %8s %6s %10s | %8s %8s %8s %8s | %10s %8s %10s | %7s %7s %7s %7s %9s | %11s %6s\n", "",
        "entries", "", "", "s", "loop s", "s", "s", "", "", "", "", "/TIC", "share", "/TIC", "MiB",
        "", "");
    for (const ScenarioResult& result : results) {
        const Scenario& scenario = result.scenario;
        // A negative share or count means that no flush measurement was taken. A share of 0.25
        // prints as 25.0%.
        std::string flush =
            result.flush_share < 0 ? "n/a" : text("%.1f%%", 100 * result.flush_share);
        std::string flushes =
            result.flushes_per_tic < 0 ? "n/a" : text("%.1f", result.flushes_per_tic);
        std::string linked =
            scenario.waiting ? "n/a"
                             : std::to_string(result.linked) + "/" + std::to_string(scenario.tics);
        std::string to_floor_text = scenario.waiting ? "n/a" : text("%.2f", to_floor(result));
        std::string to_loop_text = scenario.waiting ? "n/a" : text("%.2f", to_loop(result));
        std::string to_minimum_text = scenario.waiting ? "n/a" : text("%.2f", to_minimum(result));
        std::printf(
            "%5d %8d %6d %10s | %8.3f %8.3f %8.3f %8.3f | %10s %8s %10s | %7.2f %7.2f %7s %7s "
            "%9.2f | %11s %6s\n",
            scenario.tics, scenario.listing_entries, scenario.other_files,
            mode_of(scenario).c_str(), result.program_seconds, result.shell_loop_seconds,
            result.floor_seconds, result.minimum_seconds, to_floor_text.c_str(),
            to_minimum_text.c_str(), to_loop_text.c_str(), ms_per_tic(result),
            1000 * result.cpu_seconds / scenario.tics, flush.c_str(), flushes.c_str(),
            result.peak_rss_kib / 1024.0, linked.c_str(), result.check.c_str());
    }
}

// Each result is judged by the first branch that fits, so the order matters: a configured run into
// 100000 entries is held only to the configured target, and a crowded one only to its empty
// counterpart.
void print_targets(const std::vector<ScenarioResult>& results) {
    std::printf("\nTargets\n");
    for (const ScenarioResult& result : results) {
        const Scenario& scenario = result.scenario;
        if (scenario.waiting)
            continue;
        const std::string where = where_of(scenario);
        if (scenario.configured) {
            verdict("program/floor at most 1.3 (" + where + ")", text("%.2f", to_floor(result)),
                    to_floor(result) <= 1.3);
        } else if (scenario.other_files > 0) {
            // Without a run of the same size and no other files there is nothing to compare with,
            // and the target is left out.
            if (const ScenarioResult* empty =
                    find_result(results, scenario.tics, scenario.listing_entries, 0)) {
                double ratio = ms_per_tic(result) / ms_per_tic(*empty);
                verdict("ms/TIC crowded within 1.2x of empty (" + where + ")",
                        text("%.2f vs %.2f ms", ms_per_tic(result), ms_per_tic(*empty)),
                        ratio <= 1.2);
            }
        } else if (scenario.listing_entries >= 100000) {
            // Against the same number of TICs into the smaller listings, when that ran.
            const ScenarioResult* smaller = nullptr;
            // Picks the plain run into a smaller listing whose number of TICs is nearest, the
            // earlier one on a tie. For 300 TICs, with runs of 300, 2000 and 10000 to choose from,
            // the 300 run is taken at distance 0 and no later one replaces it.
            for (const ScenarioResult& other : results)
                if (&other != &result && !other.scenario.configured && !other.scenario.waiting &&
                    other.scenario.other_files == 0 && other.scenario.listing_entries < 100000 &&
                    (smaller == nullptr || std::abs(other.scenario.tics - scenario.tics) <
                                               std::abs(smaller->scenario.tics - scenario.tics)))
                    smaller = &other;
            if (smaller != nullptr) {
                // Compares time per TIC and not total time, because the nearest run may have a
                // different number of TICs.
                verdict(
                    "ms/TIC at most 1.5x of " + where_of(smaller->scenario) + " (" + where + ")",
                    text("%.2f vs %.2f ms", ms_per_tic(result), ms_per_tic(*smaller)),
                    ms_per_tic(result) <= 1.5 * ms_per_tic(*smaller));
                // What the same file work itself costs at the two sizes, for comparison.
                std::printf("  %-58s %.2f vs %.2f ms\n", "  the in-process minimum's ms/TIC",
                            minimum_ms_per_tic(result), minimum_ms_per_tic(*smaller));
            }
        } else {
            verdict("program/floor at most 0.35 (" + where + ")", text("%.2f", to_floor(result)),
                    to_floor(result) <= 0.35);
            verdict("program/minimum at most 2.0 (" + where + ")", text("%.2f", to_minimum(result)),
                    to_minimum(result) <= 2.0);
        }
    }
    // The memory a listing's index takes grows with the listing: the runs into larger listings are
    // judged on their own.
    long peak = 0;
    long peak_larger = 0;
    bool all_linked = true;
    for (const ScenarioResult& result : results) {
        // A reference, so that the next line raises whichever of the two peaks this listing size
        // belongs to.
        long& into = result.scenario.listing_entries >= 100000 ? peak_larger : peak;
        into = std::max(into, result.peak_rss_kib);
        // A backlog moves no files, so its linked count is not held against it.
        all_linked =
            all_linked && (result.scenario.waiting || result.linked == result.scenario.tics);
    }
    // A peak still at zero means that no run fell into that group, and its verdict is left out.
    if (peak > 0)
        verdict("peak resident memory under 8 MiB (runs into 10000, backlog included)",
                text("%.2f MiB", peak / 1024.0), peak < kMemoryLimitKib);
    if (peak_larger > 0)
        verdict("peak resident memory under 8 MiB (runs into 100000)",
                text("%.2f MiB", peak_larger / 1024.0), peak_larger < kMemoryLimitKib);
    verdict("every move by hard link (same inode)", all_linked ? "all" : "not all", all_linked);
}
