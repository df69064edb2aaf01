#include "bench/bench_report.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr long kMemoryLimitKib = 8 * 1024;

const ScenarioResult* find_result(const std::vector<ScenarioResult>& results, int tics,
                                  int entries) {
    for (const ScenarioResult& result : results)
        if (result.scenario.tics == tics && result.scenario.listing_entries == entries)
            return &result;
    return nullptr;
}

double to_floor(const ScenarioResult& result) {
    return result.program_seconds / result.floor_seconds;
}

double to_hand(const ScenarioResult& result) {
    return result.program_seconds / result.by_hand_seconds;
}

void verdict(const char* target, const std::string& figures, bool met) {
    std::printf("  %-44s %-26s %s\n", target, figures.c_str(), met ? "met" : "MISSED");
}

std::string text(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

void print_table(const std::vector<ScenarioResult>& results) {
    std::printf("\n%5s %8s | %8s %8s %8s | %9s %10s | %7s %7s %7s %7s %9s | %9s %6s\n", "TICs",
                "listing", "program", "by hand", "floor", "prog/hand", "prog/floor", "ms/TIC",
                "CPU ms", "flush", "fsyncs", "peak RSS", "linked", "check");
    std::printf("%5s %8s | %8s %8s %8s | %9s %10s | %7s %7s %7s %7s %9s | %9s %6s\n", "", "entries",
                "s", "s", "s", "", "", "", "/TIC", "share", "/TIC", "MiB", "", "");
    for (const ScenarioResult& result : results) {
        const Scenario& scenario = result.scenario;
        std::string flush = result.flush_share < 0 ? "n/a" : text("%.1f%%", 100 * result.flush_share);
        std::string flushes = result.flushes_per_tic < 0 ? "n/a" : text("%.1f", result.flushes_per_tic);
        std::string linked = std::to_string(result.linked) + "/" + std::to_string(scenario.tics);
        std::printf("%5d %8d | %8.3f %8.3f %8.3f | %9.2f %10.2f | %7.2f %7.2f %7s %7s %9.2f | %9s %6s\n",
                    scenario.tics, scenario.listing_entries, result.program_seconds,
                    result.by_hand_seconds, result.floor_seconds, to_hand(result), to_floor(result),
                    1000 * result.program_seconds / scenario.tics,
                    1000 * result.cpu_seconds / scenario.tics, flush.c_str(), flushes.c_str(),
                    result.peak_rss_kib / 1024.0, linked.c_str(), result.check.c_str());
    }
}

void print_targets(const std::vector<ScenarioResult>& results) {
    std::printf("\nTargets\n");
    if (const ScenarioResult* main = find_result(results, 1000, 10000)) {
        verdict("program/by hand below 1.0 (1000 TICs)", text("%.2f", to_hand(*main)),
                to_hand(*main) < 1.0);
        verdict("program/floor at most 1.3 (1000 TICs)", text("%.2f", to_floor(*main)),
                to_floor(*main) <= 1.3);
    }
    const ScenarioResult* small = find_result(results, 100, 10000);
    const ScenarioResult* large = find_result(results, 2000, 10000);
    if (small != nullptr && large != nullptr)
        verdict("program/floor at 2000 TICs <= at 100 TICs",
                text("%.2f vs %.2f", to_floor(*large), to_floor(*small)),
                to_floor(*large) <= to_floor(*small));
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
