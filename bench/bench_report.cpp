#include "bench/bench_report.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr long kMemoryLimitKib = 8 * 1024;

const ScenarioResult* find_result(const std::vector<ScenarioResult>& results, int tics, int entries,
                                  int others) {
    for (const ScenarioResult& result : results)
        if (result.scenario.tics == tics && result.scenario.listing_entries == entries &&
            result.scenario.other_files == others)
            return &result;
    return nullptr;
}

double to_floor(const ScenarioResult& result) {
    return result.program_seconds / result.floor_seconds;
}

double to_loop(const ScenarioResult& result) {
    return result.program_seconds / result.shell_loop_seconds;
}

void verdict(const std::string& target, const std::string& figures, bool met) {
    std::printf("  %-58s %-22s %s\n", target.c_str(), figures.c_str(), met ? "met" : "MISSED");
}

std::string text(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

double ms_per_tic(const ScenarioResult& result) {
    return 1000 * result.program_seconds / result.scenario.tics;
}

}  // namespace

void print_table(const std::vector<ScenarioResult>& results) {
    std::printf("\n%5s %8s %6s | %8s %8s %8s | %10s %10s | %7s %7s %7s %7s %9s | %9s %6s\n", "TICs",
                "listing", "others", "program", "shell", "floor", "prog/floor", "prog/shell",
                "ms/TIC", "CPU ms", "flush", "fsyncs", "peak RSS", "linked", "check");
    std::printf("%5s %8s %6s | %8s %8s %8s | %10s %10s | %7s %7s %7s %7s %9s | %9s %6s\n", "",
                "entries", "", "s", "loop s", "s", "", "", "", "/TIC", "share", "/TIC", "MiB", "",
                "");
    for (const ScenarioResult& result : results) {
        const Scenario& scenario = result.scenario;
        std::string flush =
            result.flush_share < 0 ? "n/a" : text("%.1f%%", 100 * result.flush_share);
        std::string flushes =
            result.flushes_per_tic < 0 ? "n/a" : text("%.1f", result.flushes_per_tic);
        std::string linked = std::to_string(result.linked) + "/" + std::to_string(scenario.tics);
        std::printf(
            "%5d %8d %6d | %8.3f %8.3f %8.3f | %10.2f %10.2f | %7.2f %7.2f %7s %7s %9.2f | "
            "%9s %6s\n",
            scenario.tics, scenario.listing_entries, scenario.other_files, result.program_seconds,
            result.shell_loop_seconds, result.floor_seconds, to_floor(result), to_loop(result),
            ms_per_tic(result), 1000 * result.cpu_seconds / scenario.tics, flush.c_str(),
            flushes.c_str(), result.peak_rss_kib / 1024.0, linked.c_str(), result.check.c_str());
    }
}

void print_targets(const std::vector<ScenarioResult>& results) {
    std::printf("\nTargets\n");
    const ScenarioResult* smallest = nullptr;
    const ScenarioResult* largest = nullptr;
    for (const ScenarioResult& result : results) {
        const Scenario& scenario = result.scenario;
        std::string where =
            std::to_string(scenario.tics) + " into " + std::to_string(scenario.listing_entries) +
            (scenario.other_files > 0 ? " +" + std::to_string(scenario.other_files) + " others"
                                      : "");
        double limit = scenario.listing_entries >= 100000 ? 2.5 : 1.3;
        if (scenario.other_files == 0) {
            verdict(text("program/floor at most %.1f", limit) + " (" + where + ")",
                    text("%.2f", to_floor(result)), to_floor(result) <= limit);
            if (scenario.listing_entries < 100000) {
                if (smallest == nullptr || scenario.tics < smallest->scenario.tics)
                    smallest = &result;
                if (largest == nullptr || scenario.tics > largest->scenario.tics)
                    largest = &result;
            }
        }
        verdict("faster than the shell loop (" + where + ")", text("%.2f", to_loop(result)),
                to_loop(result) < 1.0);
        if (scenario.other_files > 0) {
            if (const ScenarioResult* empty =
                    find_result(results, scenario.tics, scenario.listing_entries, 0)) {
                double ratio = ms_per_tic(result) / ms_per_tic(*empty);
                verdict("ms/TIC crowded within 1.2x of empty (" + where + ")",
                        text("%.2f vs %.2f ms", ms_per_tic(result), ms_per_tic(*empty)),
                        ratio <= 1.2);
            }
        }
    }
    if (smallest != nullptr && largest != nullptr && smallest != largest)
        verdict("ms/TIC flat: largest within 1.2x of smallest",
                text("%.2f vs %.2f ms", ms_per_tic(*largest), ms_per_tic(*smallest)),
                ms_per_tic(*largest) <= 1.2 * ms_per_tic(*smallest));
    long peak = 0;
    bool all_linked = true;
    for (const ScenarioResult& result : results) {
        peak = std::max(peak, result.peak_rss_kib);
        all_linked = all_linked && result.linked == result.scenario.tics;
    }
    verdict("peak resident memory under 8 MiB", text("%.2f MiB", peak / 1024.0),
            peak > 0 && peak < kMemoryLimitKib);
    verdict("every move by hard link (same inode)", all_linked ? "all" : "not all", all_linked);
}
