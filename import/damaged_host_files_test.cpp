// The real program over a listing or .EXT file that is damaged beyond what the listing's own rules
// mend, and over a disk that fills during a listing append: the files are never written over, the
// TIC and its file wait for the sysop (status 1, the damage named on the screen, in the log and by
// --check), and once the sysop has repaired the file one more run ends as an undisturbed run does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

const std::string kSettings = "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n";
const std::string kNewTic =
    "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile NEW.TXT\r\nDesc The new file\r\n";
const std::vector<std::string> kListed = {"OLD", "A", "B", "C", "D", "E"};

std::string name12(const std::string& base) {
    return listing_form(base, "ZIP");
}

// Every listed file has a long description; OLD's is the first in the .EXT file. The extra
// entries have none.
std::string intact_listing(int extra_entries = 0) {
    std::vector<ListingEntry> entries;
    for (const std::string& base : kListed)
        entries.push_back(
            {name12(base), "The file " + base, "01/01/24", "2:280/1", 0x0800, 1000, 77});
    for (int i = 0; i < extra_entries; ++i)
        entries.push_back(
            {name12("X" + std::to_string(i)), "Extra", "01/01/24", "2:280/1", 0, 1000, 5});
    return listing_file(entries, 1000);
}

std::string text_of(const std::string& base) {
    return base == "OLD" ? "old long text\n"
                         : "The long text of " + base + std::string(40, '-') + "\n";
}

std::string intact_ext() {
    std::string ext;
    for (const std::string& base : kListed)
        ext += ext_entry(name12(base), text_of(base));
    return ext;
}

// The BBS with one area, the listing and .EXT file given, and NEW.TXT waiting with its TIC.
void lay_out(const ScratchBbs& bbs, const std::string& listing, const std::string& ext) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings(kSettings);
    bbs.write(bbs.data() / "FNEWS.DIR", listing);
    bbs.write(bbs.data() / "FNEWS.EXT", ext);
    bbs.write(bbs.import_dir() / "NEW.TXT", "the new file\n");
    bbs.write_tic("NEW.TIC", kNewTic);
}

DriveRoots drives_of(const ScratchBbs& bbs) {
    return {{'C', bbs.host("c")}, {'D', bbs.host("d")}};
}

// The tree without the run's log, which says what each run did and so differs between them.
TreeSnapshot tree_without_log(const ScratchBbs& bbs) {
    return snapshot_tree(bbs.root(),
                         {bbs.bbs() / "kestran.log", bbs.root() / "stdout", bbs.root() / "stderr"});
}

// What one undisturbed run makes of the repaired files, against the tree the repair led to.
std::vector<std::string> differences_from_undisturbed_run(const ScratchBbs& tree,
                                                          const std::string& listing,
                                                          const std::string& ext,
                                                          uint32_t clock_start) {
    ScratchBbs reference;
    lay_out(reference, listing, ext);
    EXPECT_EQ(run_program(reference, {"-q"}).status, 0);
    fs::remove(reference.bbs() / "kestran.log");
    fs::remove(tree.bbs() / "kestran.log");
    return end_state_differences(drives_of(reference), drives_of(tree), "C:/bbs/data", clock_start);
}

void expect_kept_for_the_sysop(const ScratchBbs& bbs) {
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEW.TIC"));
    EXPECT_EQ(bbs.read(bbs.import_dir() / "NEW.TXT"), "the new file\n");
    EXPECT_FALSE(bbs.exists(bbs.host("c/files/news/new.txt")));
}

}  // namespace

TEST(DamagedHostFiles, ImportWaitsUntilTheSysopRepairsTheFile) {
    const std::string listing = intact_listing();
    const std::string ext = intact_ext();
    // One wrong length byte: OLD's text is 256 bytes longer than it is, so that the next header
    // would start inside D's text and the entries A to E seem to be part of OLD's text.
    std::string wrong_length = ext;
    wrong_length[14] = 1;
    // What a run of an older program could leave: the last entry's length runs past the end.
    std::string gone = ext_entry(listing_form("GONE", "ZIP"), "");
    put_u16le(reinterpret_cast<unsigned char*>(gone.data()) + 13, 5000);
    const std::string past_the_end = ext + gone + "cut short";
    // The last counted entry cut 40 bytes short.
    const std::string cut_listing = listing.substr(0, listing.size() - 40);
    static const struct {
        const char* what;
        std::string damaged_listing, damaged_ext;
        std::string repaired_listing, repaired_ext;
        std::string reason;  // as the run names the damage
        std::string check;   // as --check names it
    } cases[] = {
        {".EXT length running past the next entries", listing, wrong_length, listing, ext,
         "'C:\\BBS\\DATA\\FNEWS.ext' is damaged at offset 285: no entry header where the text of "
         "the entry at "
         "offset 0 ends (its length is wrong, or this header is damaged)",
         "C:\\BBS\\DATA\\FNEWS.DIR or its .EXT file is damaged: the .EXT file holds no entry "
         "header at offset "
         "285, where the text of OLD     .ZIP at offset 0 ends (270 bytes): that length is wrong, "
         "or this "
         "header is damaged"},
        {".EXT length running past the end", listing, past_the_end, listing, ext,
         "'C:\\BBS\\DATA\\FNEWS.ext' is damaged at offset 399: a text runs past the end",
         "C:\\BBS\\DATA\\FNEWS.DIR or its .EXT file is damaged: the .EXT entry of GONE    .ZIP at "
         "offset 399 "
         "claims 5000 bytes of text, the file has 9 more"},
        {"cut-off listing entry", cut_listing, ext, listing, ext,
         "'C:\\BBS\\DATA\\FNEWS.dir' is damaged at offset 864: the file ends inside entry 6, which "
         "the header "
         "counts",
         "C:\\BBS\\DATA\\FNEWS.DIR or its .EXT file is damaged: the file ends inside entry 6 at "
         "offset 864, "
         "which the header counts: a cut-off record of 104 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t clock_start = static_cast<uint32_t>(std::time(nullptr));
        ScratchBbs bbs;
        lay_out(bbs, c.damaged_listing, c.damaged_ext);
        const TreeSnapshot before = tree_without_log(bbs);

        ProgramResult run = run_program(bbs);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("TIC 'NEW.TIC' kept for a later run: " + c.reason + ".\n"),
                  std::string::npos)
            << run.output;
        const std::string log = bbs.read(bbs.bbs() / "kestran.log");
        EXPECT_NE(log.find("kept for a later run: " + c.reason), std::string::npos) << log;
        EXPECT_TRUE(bbs.read(bbs.data() / "FNEWS.DIR") == c.damaged_listing);
        EXPECT_TRUE(bbs.read(bbs.data() / "FNEWS.EXT") == c.damaged_ext);
        expect_kept_for_the_sysop(bbs);
        EXPECT_EQ(joined(snapshot_differences(before, tree_without_log(bbs))), "");

        ProgramResult check = run_program(bbs, {"--check"});
        EXPECT_EQ(check.status, 1);
        // --check names the listing by its path on disk, the DOS form in brackets.
        const std::string dos_listing = "C:\\BBS\\DATA\\FNEWS.DIR";
        ASSERT_EQ(c.check.rfind(dos_listing, 0), 0u);
        const std::string checked = fs::canonical(bbs.data()).string() + "/FNEWS.DIR [" +
                                    dos_listing + "]" + c.check.substr(dos_listing.size());
        EXPECT_NE(check.output.find(checked + "\n"), std::string::npos) << check.output;

        // The sysop puts the files right (from a backup); the TIC waited for it.
        bbs.write(bbs.data() / "FNEWS.DIR", c.repaired_listing);
        bbs.write(bbs.data() / "FNEWS.EXT", c.repaired_ext);
        ProgramResult repaired = run_program(bbs, {"-q"});
        EXPECT_EQ(repaired.status, 0) << repaired.output;
        EXPECT_EQ(joined(differences_from_undisturbed_run(bbs, c.repaired_listing, c.repaired_ext,
                                                          clock_start)),
                  "");
    }
}

// The disk fills while the new record is written (a file size limit 50 bytes past the listing's
// end makes the kernel write 50 bytes of it and refuse the rest): the listing is cut back to what
// it was, and once there is room again the next run imports the file.
TEST(DamagedHostFiles, DiskFullDuringAListingAppendLeavesTheListingAsItWas) {
    const uint32_t clock_start = static_cast<uint32_t>(std::time(nullptr));
    const std::string listing = intact_listing(30);
    const std::string ext = intact_ext();
    ScratchBbs bbs;
    lay_out(bbs, listing, ext);

    const int status = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        // The listing is the largest file the run writes: only its append meets the limit.
        const rlim_t limit = listing.size() + 50;
        const rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        return run_program(bbs).status;
    });
    EXPECT_EQ(status, 1);
    const std::string output = bbs.read(bbs.root() / "stdout");
    EXPECT_NE(
        output.find(
            "TIC 'NEW.TIC' kept for a later run: could not update 'C:\\BBS\\DATA\\FNEWS.dir': "
            "File too large."),
        std::string::npos)
        << output;
    EXPECT_TRUE(bbs.read(bbs.data() / "FNEWS.DIR") == listing);
    expect_kept_for_the_sysop(bbs);

    EXPECT_EQ(run_program(bbs, {"-q"}).status, 0);
    EXPECT_EQ(joined(differences_from_undisturbed_run(bbs, listing, ext, clock_start)), "");
}
