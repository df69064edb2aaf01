// Whole runs over the reference BBS in which one file operation fails, every operation from one on
// fails (a full disk), or the process dies at one operation (a power loss). Whatever happens, no
// incoming file is lost, the listings and .EXT files stay consistent, and a clean run afterwards
// completes every import whose TIC is still there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/dos_testing.h"
#include "run/run.h"
#include "testsupport/host_files.h"
#include "testsupport/reference_tree.h"

namespace {

constexpr int kCrashStatus = 86;

int run_program() {
    int status = run_kestran();
    dos_console_flush();
    return status;
}

// A clean run over what the run before left, and what is then still wrong.
std::vector<std::string> rerun_problems(ScratchBbs& bbs, const ReferenceTree& reference) {
    std::set<std::string> left = reference.tics_left(bbs);
    bbs.start();
    run_program();
    std::vector<std::string> problems = reference.problems(bbs);
    for (const std::string& problem : reference.completion_problems(bbs, left))
        problems.push_back("after a rerun: " + problem);
    for (const std::string& leftover : temporary_files(bbs))
        problems.push_back("after a rerun: left behind " + leftover);
    return problems;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class WholeRunFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        reference_ = new ReferenceTree();
        ScratchBbs bbs;
        reference_->copy_into(bbs);
        bbs.start();
        run_program();
        operations_ = dos_operation_count();
        clean_problems_ = reference_->problems(bbs);
        std::set<std::string> all;
        for (const ReferenceTic& tic : reference_->tics())
            all.insert(tic.tic_name);
        for (const std::string& problem : reference_->completion_problems(bbs, all))
            clean_problems_.push_back(problem);
    }

    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }

    static ReferenceTree* reference_;
    static long operations_;
    static std::vector<std::string> clean_problems_;
};

ReferenceTree* WholeRunFaults::reference_ = nullptr;
long WholeRunFaults::operations_ = 0;
std::vector<std::string> WholeRunFaults::clean_problems_;

TEST_F(WholeRunFaults, ACleanRunImportsEverything) {
    EXPECT_GT(operations_, 100);
    EXPECT_TRUE(clean_problems_.empty()) << joined(clean_problems_);
}

TEST_F(WholeRunFaults, EveryOperationFailingOnceOrForGood) {
    auto start = std::chrono::steady_clock::now();
    long faults = 0;
    for (bool every_later : {false, true}) {
        for (long k = 1; k <= operations_; ++k) {
            ScratchBbs bbs;
            reference_->copy_into(bbs);
            bbs.start();
            dos_fail_operation(k, every_later);
            run_program();
            dos_reset_faults();
            ++faults;
            std::vector<std::string> problems = reference_->problems(bbs);
            for (const std::string& problem : reference_->consumed_tic_problems(bbs))
                problems.push_back(problem);
            for (const std::string& problem : rerun_problems(bbs, *reference_))
                problems.push_back(problem);
            EXPECT_TRUE(problems.empty())
                << "operation " << k << (every_later ? " and every later one" : "") << " failing:\n"
                << joined(problems);
        }
    }
    std::printf("[ figures  ] %ld operations in the reference run, %ld faults injected, %.1f s\n",
                operations_, faults, seconds_since(start));
}

TEST_F(WholeRunFaults, TheProcessDyingAtEveryOperation) {
    auto start = std::chrono::steady_clock::now();
    long crashes = 0;
    long temporaries_left = 0;
    for (long k = 1; k <= operations_; ++k) {
        ScratchBbs bbs;
        reference_->copy_into(bbs);
        int status = run_in_child([&] {
            bbs.start();
            dos_crash_at_operation(k, kCrashStatus);
            return run_program();
        });
        ++crashes;
        EXPECT_EQ(status, kCrashStatus) << "the run did not reach operation " << k;
        temporaries_left += !temporary_files(bbs).empty();
        std::vector<std::string> problems = reference_->problems(bbs);
        for (const std::string& problem : rerun_problems(bbs, *reference_))
            problems.push_back(problem);
        EXPECT_TRUE(problems.empty()) << "killed at operation " << k << ":\n" << joined(problems);
    }
    std::printf("[ figures  ] %ld crashes simulated (%ld left a temporary file), %.1f s\n", crashes,
                temporaries_left, seconds_since(start));
}

}  // namespace
