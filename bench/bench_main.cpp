// The benchmark: imports batches of TICs into BBS trees whose listings already hold many entries,
// and sets the program's time against three references on identical copies of each tree: the same
// archiver calls, moves and deletions in a shell loop, the archiver calls alone (the floor), and
// the in-process minimum (bench_minimum.h: the same file work with the description read
// in-process).
//
// Usage: kestran-bench [--work DIR] [--rounds N] [--sizes N,N,...] [--entries N] [--large N]
//                      [--crowd N] [--others N] [--configured N] [--backlog N]
//                      [--only TICS,ENTRIES[,OTHERS]]... [--keep] [--program PATH]
// The default set: 300, 2000 and 10,000 TICs into 10,000-entry listings (--sizes, --entries), 300
// TICs into 100,000-entry listings (--large, 0 leaves it out), and 100 TICs into 10,000-entry
// listings once with an empty import directory and once with 33,000 other files beside them
// (--crowd, --others; --crowd 0 leaves the pair out); 2000 TICs into 10,000 entries with
// ARCHIVERS = CONFIGURED (--configured); and a backlog of 50,000 TICs whose files have not
// arrived, the program alone, for its memory (--backlog). --only replaces the whole set with the
// scenarios it names (it may be given more than once). A quick run:
//   kestran-bench --rounds 1 --sizes 100 --large 0 --crowd 50 --others 5000 --configured 100
//                 --backlog 2000
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_minimum.h"
#include "bench/bench_report.h"
#include "bench/bench_runs.h"
#include "bench/bench_tree.h"
#include "platform/names.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path work = "bench-work";
    int rounds = 3;
    bool keep = false;
    std::string program = KESTRAN_BINARY;  // the kestran to measure
    std::vector<int> sizes = {300, 2000, 10000};
    int entries = 10000;
    int large_tics = 300;
    int large_entries = 100000;
    int crowd_tics = 100;
    int others = 33000;
    int configured_tics = 2000;  // with ARCHIVERS = CONFIGURED
    int backlog_tics = 50000;    // TICs waiting for their files
    std::vector<Scenario> only;
};

std::vector<int> parse_numbers(const std::string& text) {
    std::vector<int> numbers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.find(',', start), text.size());
        numbers.push_back(std::atoi(text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return numbers;
}

[[noreturn]] void usage() {
    throw std::runtime_error(
        "usage: kestran-bench [--work DIR] [--rounds N] [--sizes N,N,...] [--entries N] "
        "[--large N] [--crowd N] [--others N] [--configured N] [--backlog N] "
        "[--only TICS,ENTRIES[,OTHERS]]... [--keep] "
        "[--program PATH]");
}

int non_negative(const char* text) {
    int value = std::atoi(text);
    if (value < 0)
        usage();
    return value;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool has_value = i + 1 < argc;
        if (option == "--work" && has_value) {
            options.work = argv[++i];
        } else if (option == "--rounds" && has_value) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--sizes" && has_value) {
            options.sizes = parse_numbers(argv[++i]);
        } else if (option == "--entries" && has_value) {
            options.entries = non_negative(argv[++i]);
        } else if (option == "--large" && has_value) {
            options.large_tics = non_negative(argv[++i]);
        } else if (option == "--crowd" && has_value) {
            options.crowd_tics = non_negative(argv[++i]);
        } else if (option == "--others" && has_value) {
            options.others = non_negative(argv[++i]);
        } else if (option == "--configured" && has_value) {
            options.configured_tics = non_negative(argv[++i]);
        } else if (option == "--backlog" && has_value) {
            options.backlog_tics = non_negative(argv[++i]);
        } else if (option == "--only" && has_value) {
            std::vector<int> numbers = parse_numbers(argv[++i]);
            if (numbers.size() < 2 || numbers.size() > 3)
                throw std::runtime_error("--only wants TICS,ENTRIES[,OTHERS]");
            options.only.push_back({numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0});
        } else if (option == "--program" && has_value) {
            options.program = fs::absolute(argv[++i]).string();
        } else if (option == "--keep") {
            options.keep = true;
        } else {
            usage();
        }
    }
    return options;
}

std::vector<Scenario> scenarios_of(const Options& options) {
    if (!options.only.empty())
        return options.only;
    std::vector<Scenario> scenarios;
    for (int tics : options.sizes)
        if (tics > 0)
            scenarios.push_back({tics, options.entries, 0});
    if (options.large_tics > 0)
        scenarios.push_back({options.large_tics, options.large_entries, 0});
    if (options.crowd_tics > 0) {
        scenarios.push_back({options.crowd_tics, options.entries, 0});
        scenarios.push_back({options.crowd_tics, options.entries, options.others});
    }
    if (options.configured_tics > 0)
        scenarios.push_back({options.configured_tics, options.entries, 0, true, false});
    if (options.backlog_tics > 0)
        scenarios.push_back({options.backlog_tics, options.entries, 0, false, true});
    return scenarios;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string elements = path == nullptr ? "" : path;
    size_t start = 0;
    while (start <= elements.size()) {
        size_t end = std::min(elements.find(':', start), elements.size());
        if (end > start &&
            access((elements.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    RunMeasure copied = run_child({{"cp", "-a", from.string(), to.string()}, ".", {}, "/dev/null"});
    if (copied.exit_status != 0)
        throw std::runtime_error("cannot copy " + from.string());
}

std::vector<std::string> drive_environment(const fs::path& tree) {
    return {"DOS_DRIVE_C=" + (tree / "c").string(), "DOS_DRIVE_D=" + (tree / "d").string()};
}

// The shell loops of the references: each line of the list names an archive, its download path
// and its TIC. The shell loop does what the program must at the least: the archiver call, the
// move, the TIC and the description deleted, and one sync for the whole set.
constexpr const char* kShellLoop =
    "cd \"$1\" || exit 1\n"
    "while read -r file dest tic; do\n"
    "  unzip -qq -o -C \"$file\" FILE_ID.DIZ DESC.SDI\n"
    "  mv \"$file\" \"$dest/\"\n"
    "  rm -f \"$tic\" FILE_ID.DIZ DESC.SDI\n"
    "done < \"$2\"\n"
    "sync\n";
constexpr const char* kFloorLoop =
    "cd \"$1\" || exit 1\n"
    "while read -r file dest tic; do\n"
    "  unzip -qq -o -C \"$file\" FILE_ID.DIZ DESC.SDI\n"
    "done < \"$2\"\n";

fs::path write_move_list(const fs::path& tree, const std::vector<Incoming>& incoming) {
    fs::path list = tree.string() + ".list";
    std::ofstream out(list);
    for (const Incoming& file : incoming)
        out << file.disk_name << ' ' << download_directory(tree, file.area).string() << ' '
            << file.tic_name << '\n';
    return list;
}

RunMeasure run_loop(const char* loop, const fs::path& tree, const std::vector<Incoming>& incoming,
                    const fs::path& log) {
    fs::path list = write_move_list(tree, incoming);
    settle_disk();
    return run_child({{"bash", "-c", loop, "loop", import_directory(tree).string(), list.string()},
                      ".",
                      {},
                      log});
}

// The in-process minimum's list: the move list's lines with the older file each replaces ("-" for
// none) as a fourth word.
fs::path write_minimum_list(const fs::path& tree, const std::vector<Incoming>& incoming) {
    fs::path list = tree.string() + ".minimum-list";
    std::ofstream out(list);
    for (const Incoming& file : incoming)
        out << file.disk_name << ' ' << download_directory(tree, file.area).string() << ' '
            << file.tic_name << ' ' << (file.replaces.empty() ? "-" : file.replaces) << '\n';
    return list;
}

std::string check_import(const fs::path& tree, const Scenario& scenario,
                         const std::vector<Incoming>& incoming, int exit_status);

// The in-process minimum, as a child process of its own like the other contenders; its tree must
// come out as the program's does.
double run_minimum_child(const fs::path& tree, const Scenario& scenario,
                         const std::vector<Incoming>& incoming, const fs::path& place) {
    fs::path list = write_minimum_list(tree, incoming);
    settle_disk();
    RunMeasure run =
        run_child({{fs::read_symlink("/proc/self/exe").string(), "--minimum",
                    import_directory(tree).string(), list.string(), data_directory(tree).string()},
                   ".",
                   {},
                   place / "minimum.log"});
    const std::string check = check_import(tree, scenario, incoming, run.exit_status);
    if (check != "ok")
        throw std::runtime_error("the in-process minimum failed in " + tree.string() + ": " +
                                 check);
    return run.seconds;
}

std::map<std::string, ino_t> incoming_inodes(const fs::path& tree,
                                             const std::vector<Incoming>& incoming) {
    std::map<std::string, ino_t> inodes;
    for (const Incoming& file : incoming) {
        struct stat status;
        if (stat((import_directory(tree) / file.disk_name).c_str(), &status) == 0)
            inodes[file.listed_name] = status.st_ino;
    }
    return inodes;
}

// The files whose download copy is the very inode that arrived: moved by a new name, not copied.
int count_linked(const fs::path& tree, const std::vector<Incoming>& incoming,
                 const std::map<std::string, ino_t>& before) {
    int linked = 0;
    for (const Incoming& file : incoming) {
        struct stat status;
        fs::path moved = download_directory(tree, file.area) / ascii_lower(file.listed_name);
        auto found = before.find(file.listed_name);
        if (found != before.end() && stat(moved.c_str(), &status) == 0 &&
            status.st_ino == found->second)
            ++linked;
    }
    return linked;
}

// What the import must have left: every TIC consumed and every file moved; each listing counts
// its older entries, less those replaced, plus the new ones, and its .EXT file holds as many
// whole entries.
std::string check_import(const fs::path& tree, const Scenario& scenario,
                         const std::vector<Incoming>& incoming, int exit_status) {
    long left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(import_directory(tree)))
        ++left;
    if (scenario.waiting)  // every TIC kept for its file, nothing listed
        return left == scenario.tics &&
                       read_area_state(tree, 0).listing_count == scenario.listing_entries
                   ? "ok"
                   : "backlog not kept";
    if (exit_status != 0)
        return "exit " + std::to_string(exit_status);
    if (left != scenario.other_files)
        return "inbound holds " + std::to_string(left - scenario.other_files) + " more";
    for (int area = 0; area < kBenchAreas; ++area) {
        int64_t expected = scenario.listing_entries;
        int64_t files = 0;
        for (const Incoming& file : incoming) {
            if (file.area != area)
                continue;
            ++files;
            if (file.replaces.empty())
                ++expected;
        }
        AreaState state = read_area_state(tree, area);
        if (state.listing_count != expected || state.listing_records != expected)
            return area_file_name(area) + ".DIR count";
        if (state.ext_entries != expected || !state.ext_well_formed)
            return area_file_name(area) + ".EXT entries";
        if (state.downloads != files)
            return area_file_name(area) + " downloads";
    }
    return "ok";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

ScenarioResult run_scenario(const Options& options, const Scenario& scenario,
                            const fs::path& archives) {
    fs::path place =
        options.work /
        (std::to_string(scenario.tics) + "x" + std::to_string(scenario.listing_entries) + "+" +
         std::to_string(scenario.other_files) + (scenario.configured ? "-configured" : "") +
         (scenario.waiting ? "-waiting" : ""));
    fs::remove_all(place);
    fs::create_directories(place);
    std::vector<Incoming> incoming = plan_incoming(scenario);
    fs::path master = place / "master";
    write_tree(master, scenario, incoming, archives);

    ScenarioResult result;
    result.scenario = scenario;
    result.check = "ok";
    std::vector<double> program, shell_loop, floor, minimum, cpu;
    for (int round = 1; round <= options.rounds; ++round) {
        std::string suffix = std::to_string(round);
        fs::path floor_tree = place / ("floor" + suffix);
        fs::path loop_tree = place / ("loop" + suffix);
        fs::path program_tree = place / ("program" + suffix);
        fs::path minimum_tree = place / ("minimum" + suffix);
        for (const fs::path& tree : {floor_tree, loop_tree, program_tree, minimum_tree})
            copy_tree(master, tree);

        // A backlog has nothing to extract or move: only the program's own cost is measured.
        floor.push_back(
            scenario.waiting
                ? 0
                : run_loop(kFloorLoop, floor_tree, incoming, place / "floor.log").seconds);
        shell_loop.push_back(
            scenario.waiting
                ? 0
                : run_loop(kShellLoop, loop_tree, incoming, place / "loop.log").seconds);
        minimum.push_back(
            scenario.waiting ? 0 : run_minimum_child(minimum_tree, scenario, incoming, place));

        std::map<std::string, ino_t> before = incoming_inodes(program_tree, incoming);
        settle_disk();
        RunMeasure run = run_child({{options.program},
                                    bbs_directory(program_tree),
                                    drive_environment(program_tree),
                                    place / "program.log",
                                    true});
        program.push_back(run.seconds);
        cpu.push_back(run.cpu_seconds);
        result.peak_rss_kib = std::max(result.peak_rss_kib, run.peak_rss_kib);
        result.linked = count_linked(program_tree, incoming, before);
        std::string check = check_import(program_tree, scenario, incoming, run.exit_status);
        if (check != "ok")
            result.check = check;
        if (!options.keep)
            for (const fs::path& tree : {floor_tree, loop_tree, program_tree, minimum_tree})
                fs::remove_all(tree);
    }
    result.program_seconds = median(program);
    result.shell_loop_seconds = median(shell_loop);
    result.floor_seconds = median(floor);
    result.minimum_seconds = median(minimum);
    result.cpu_seconds = median(cpu);

    if (on_path("strace") && !scenario.waiting) {
        fs::path traced_tree = place / "traced";
        copy_tree(master, traced_tree);
        fs::path summary = place / "strace.txt";
        settle_disk();
        RunMeasure traced = run_child({{"strace", "--seccomp-bpf", "-f", "-c", "-w", "-e",
                                        "trace=fsync,fdatasync,sync_file_range,syncfs", "-o",
                                        summary.string(), options.program},
                                       bbs_directory(traced_tree),
                                       drive_environment(traced_tree),
                                       place / "traced.log"});
        FlushMeasure flush = read_strace_summary(summary);
        if (flush.valid && traced.seconds > 0) {
            result.flush_share = flush.seconds / traced.seconds;
            result.flushes_per_tic = static_cast<double>(flush.calls) / scenario.tics;
        }
        if (!options.keep)
            fs::remove_all(traced_tree);
    }
    if (!options.keep)
        fs::remove_all(master);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--minimum") == 0)
        return run_minimum(argv[2], argv[3], argv[4]);
    try {
        Options options = parse_options(argc, argv);
        for (const char* tool : {"zip", "unzip", "bash", "cp"})
            if (!on_path(tool))
                throw std::runtime_error(std::string(tool) + " is needed on PATH");
        fs::create_directories(options.work);
        options.work = fs::canonical(options.work);
        std::vector<Scenario> scenarios = scenarios_of(options);
        int most_tics = 0;
        for (const Scenario& scenario : scenarios)
            if (!scenario.waiting)
                most_tics = std::max(most_tics, scenario.tics);
        most_tics = std::max(most_tics, 1);  // a backlog's TICs name these too
        std::printf("Making %d zip archives with FILE_ID.DIZ in %s ...\n", most_tics,
                    (options.work / "archives").c_str());
        std::fflush(stdout);
        make_archives(options.work / "archives", most_tics);

        std::vector<ScenarioResult> results;
        for (const Scenario& scenario : scenarios) {
            std::printf("Running %d TICs into listings of %d entries, %d other files ...\n",
                        scenario.tics, scenario.listing_entries, scenario.other_files);
            std::fflush(stdout);
            results.push_back(run_scenario(options, scenario, options.work / "archives"));
        }
        print_table(results);
        bool all_ok = true;
        for (const ScenarioResult& result : results)
            all_ok = all_ok && result.check == "ok";
        print_targets(results);
        return all_ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestran-bench: %s\n", error.what());
        return 2;
    }
}
