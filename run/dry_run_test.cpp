// A dry run as a sysop uses it before trusting a new setup: the real program over an inbound that
// holds every kind of TIC, telling what a run would do with each, and leaving every byte of the
// tree as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "host/listing.h"
#include "import/journal.h"
#include "testsupport/archives.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/tree_checks.h"

namespace fs = std::filesystem;

namespace {

// Writes a TIC's text with CRLF line ends. The defaults fit settings_with: FIDONEWS is an area it
// sets up and SECRET the password it gives link 2:280/1, so a caller changes just the argument
// that earns the fate it wants. What is passed as extra lands before the Pw line and must be whole
// lines ending in CRLF, or it would run into the password line.
std::string tic_for(const std::string& file, const std::string& area = "FIDONEWS",
                    const std::string& extra = "", const std::string& password = "SECRET") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n" + extra + "Pw " + password + "\r\n";
}

// AMIGAPD has no line in these settings, and A6.TIC's fate rests on that: adding such an area here
// would change what the runs tell and do.
std::string settings_with(int replace) {
    return "IMPORTDIR=D:\\FIDO\\IN\nREPLACE=" + std::to_string(replace) +
           "\nPASSWORD=2:280/1 SECRET\nFIDONEWS=FNEWS /1/0/0\nFULLAREA=FULL /1/0/0\n";
}

// A journal as a run killed after writing it leaves it: its import of JRNL.TXT not begun, the
// TIC and the file still in the inbound.
std::string unfinished_journal() {
    PlannedImport import;
    import.tic_path = "D:\\FIDO\\IN\\JRNL.TIC";
    import.source_path = "D:\\FIDO\\IN\\JRNL.TXT";
    import.download_directory = "C:\\FILES\\NEWS\\";
    import.file_name = "JRNL.TXT";
    import.listing_path = "C:\\BBS\\DATA\\FNEWS.DIR";
    import.ext_path = "C:\\BBS\\DATA\\FNEWS.EXT";
    // The record holds the name as a listing does, padded to eight characters before the dot,
    // while the import's own file_name is the plain JRNL.TXT. The real run's listing is compared
    // with this padded name and this description, so the texts must change together.
    copy_text(import.record.file_name, sizeof import.record.file_name, "JRNL    .TXT");
    copy_text(import.record.description, sizeof import.record.description, "The file JRNL.TXT");
    copy_text(import.record.date, sizeof import.record.date, "12/22/26");
    copy_text(import.record.origin, sizeof import.record.origin, "2:280/1");
    import.record.size = 8;
    Journal journal;
    journal.imports.push_back(import);
    // encode_journal gives bytes and the scratch tree writes strings, so the bytes are copied by
    // range, which keeps any zero byte among them.
    std::vector<unsigned char> bytes = encode_journal(journal);
    return std::string(bytes.begin(), bytes.end());
}

// An inbound with one TIC of every fate, over two directories: FNEWS holds OLDNEWS.ZIP (with .EXT
// text) and SAME.ZIP; FULL may hold one file and holds it.
void lay_out_mixed_tree(ScratchBbs& bbs) {
    bbs.write_config({{"ZIP", "unzip -qq -o -C %1"}});
    // The closing 1 is FULL's limit of files. With KEEP.TXT listed further down, the directory
    // stands at 1 of 1, the figures A7.TIC's expected line quotes.
    bbs.write(bbs.data() / "DIRS.DAT", directory_record("FNEWS", "C:\\FILES\\NEWS\\") +
                                           directory_record("FULL", "C:\\FILES\\FULL\\", 0, 1));
    bbs.write_settings(settings_with(1));
    const std::string old_name = listing_form("OLDNEWS", "ZIP");
    const std::string same_name = listing_form("SAME", "ZIP");
    // The last number of each entry is the size of the file written for it: "old-1" has 5 bytes,
    // "same-1" has 6, and "keep" in FULL has 4. Change a content and its number together.
    bbs.write(
        bbs.data() / "FNEWS.DIR",
        listing_file({{old_name, "Last week's news", "12/15/26", "2:280/1", 1, 1765800000, 5},
                      {same_name, "The same, older", "12/15/26", "2:280/1", 0, 1765800000, 6}}));
    bbs.write(bbs.data() / "FNEWS.EXT", ext_entry(old_name, "More of last week\r\n"));
    bbs.write(bbs.host("c/files/news/oldnews.zip"), "old-1");
    bbs.write(bbs.host("c/files/news/same.zip"), "same-1");
    bbs.write(bbs.data() / "FULL.DIR", listing_file({{listing_form("KEEP", "TXT"), "Kept",
                                                      "12/15/26", "2:280/1", 0, 1765800000, 4}}));
    bbs.write(bbs.host("c/files/full/keep.txt"), "keep");
    bbs.write(bbs.data() / "KESTRAN.JNL", unfinished_journal());

    // The first line of FILE_ID.DIZ ends up as the listing's description and the second as text in
    // FNEWS.EXT, and the test looks for both. ASSERT_TRUE may stand in this helper only because it
    // returns void.
    ASSERT_TRUE(make_zip(bbs.import_dir() / "NEWS1.ZIP",
                         {{"FILE_ID.DIZ", "This week's news\r\nTwo pages of it\r\n", ""},
                          {"NEWS.TXT", "news\n", ""}}));
    bbs.write_tic("A1.TIC", tic_for("NEWS1.ZIP", "FIDONEWS", "Replaces OLDNEWS.ZIP\r\n"));
    ASSERT_TRUE(make_zip(bbs.import_dir() / "SAME.ZIP", {{"FILE_ID.DIZ", "The same, newer\r\n", ""},
                                                         {"SAME.TXT", "same again\n", ""}}));
    // With no Replaces line, this TIC's fate hangs on REPLACE alone: SAME.ZIP is listed already,
    // so it is replaced with 1 and set aside as a duplicate with 0.
    bbs.write_tic("A2.TIC", tic_for("SAME.ZIP"));
    bbs.write_tic("A3.TIC", tic_for("GONE.ZIP"));
    bbs.write(bbs.import_dir() / "PW.TXT", "pw\n");
    // PW.TXT does lie in the inbound and its area is carried, which leaves the password as the one
    // thing wrong. The TICs after it are built the same way, each with a single fault.
    bbs.write_tic("A4.TIC", tic_for("PW.TXT", "FIDONEWS", "", "WRONG"));
    bbs.write(bbs.import_dir() / "CRC.TXT", "crc\n");
    bbs.write_tic("A5.TIC", tic_for("CRC.TXT", "FIDONEWS", "Crc 12345678\r\n"));
    bbs.write(bbs.import_dir() / "AMIGA.TXT", "amiga\n");
    bbs.write_tic("A6.TIC", tic_for("AMIGA.TXT", "AMIGAPD"));
    bbs.write(bbs.import_dir() / "MORE.TXT", "more\n");
    bbs.write_tic("A7.TIC", tic_for("MORE.TXT", "FULLAREA"));
    // No such file is written anywhere. The expected line says the name is refused, not that the
    // file is still to come as for A3.TIC, so the name has to be judged before the file is looked
    // for.
    bbs.write_tic("A8.TIC", tic_for("..\\ESCAPE.TXT"));
    // The text is 8 bytes long, the size unfinished_journal puts in its record.
    bbs.write(bbs.import_dir() / "JRNL.TXT", "journal\n");
    bbs.write_tic("JRNL.TIC", tic_for("JRNL.TXT"));
}

// The stdout and stderr entries in the root are handed over as exceptions, so comparing two
// snapshots tells nothing about them; everything else under the root counts.
TreeSnapshot whole_tree(const ScratchBbs& bbs) {
    return snapshot_tree(bbs.root(), {bbs.root() / "stdout", bbs.root() / "stderr"});
}

// The lines of the output that say what a run would do.
std::string would_lines(const std::string& output) {
    // Lines are kept in the order the program printed them, so comparing the result also checks
    // the order of the fates. The second pattern is there for the journal's heading, which has no
    // "Would " in it. getline drops the line end, hence the one put back.
    std::istringstream lines(output);
    std::string line;
    std::string found;
    while (std::getline(lines, line))
        if (line.find("Would ") != std::string::npos ||
            line.find("earlier run") != std::string::npos)
            found += line + "\n";
    return found;
}

}  // namespace

TEST(DryRun, TellsEachTicsFateChangesNothingAndARealRunDoesWhatItTold) {
    // zip makes the archives of the inbound, and unzip is the command CONFIG.DAT names for ZIP;
    // without either the fates told below could not come about.
    if (!require_tool("zip") || !require_tool("unzip"))
        return;
    ScratchBbs bbs;
    lay_out_mixed_tree(bbs);
    // The journal's import is completed before the TICs are looked at: its TIC is gone by then.
    const std::string unfinished =
        "An earlier run left 1 import(s) unfinished; a real run completes them first.\n"
        "Would complete the import of 'JRNL.TXT' (TIC 'JRNL.TIC').\n";
    // These fates do not depend on REPLACE, so both cases share them. They follow the lines of
    // A1.TIC and A2.TIC, as the TICs are told in the order of their names.
    const std::string common_fates =
        "Would keep TIC 'A3.TIC' for a later run: its file is not there yet.\n"
        "Would set TIC 'A4.TIC' aside as 'a4.sec': wrong password from link '2:280/1'.\n"
        "Would set TIC 'A5.TIC' aside as 'a5.bad': CRC of 'CRC.TXT' is F1A7EAB5, the TIC says "
        "12345678.\n"
        "Would delete TIC 'A6.TIC' and file 'AMIGA.TXT': no directory is set for area 'AMIGAPD'.\n"
        "Would keep TIC 'A7.TIC' for a later run: directory 'FULL' is full (1 of 1 files).\n"
        "Would delete TIC 'A8.TIC': its file name '..\\ESCAPE.TXT' is refused.\n";
    // The two rows try both spellings of the option and both values of REPLACE. With 0, NEWS1.ZIP
    // is still imported but its Replaces line has no effect, and SAME.ZIP turns from a replacement
    // into a duplicate.
    static const struct {
        int replace;
        const char* option;
        std::string fates;  // of A1.TIC and A2.TIC
    } cases[] = {
        {1, "--dry-run",
         "Would import 'NEWS1.ZIP' into area FIDONEWS (directory FNEWS, 'C:\\FILES\\NEWS\\') as "
         "\"This week's news\", replacing OLDNEWS.ZIP.\n"
         "Would import 'SAME.ZIP' into area FIDONEWS (directory FNEWS, 'C:\\FILES\\NEWS\\') as "
         "\"The same, newer\", replacing SAME.ZIP.\n"},
        {0, "-n",
         "Would import 'NEWS1.ZIP' into area FIDONEWS (directory FNEWS, 'C:\\FILES\\NEWS\\') as "
         "\"This week's news\".\n"
         "Would set TIC 'A2.TIC' aside as 'a2.dup': 'SAME.ZIP' is listed already and REPLACE is "
         "off.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        bbs.write_settings(settings_with(c.replace));
        // Taken after the settings are rewritten, or the test's own change to REPLACE would show
        // up as a difference. Both cases and the real run use one tree, which works only because a
        // dry run leaves it as it was.
        const TreeSnapshot before = whole_tree(bbs);
        ProgramResult result = run_program(bbs, {c.option});
        EXPECT_EQ(result.status, 1) << "set aside and refused TICs need the sysop";
        EXPECT_EQ(would_lines(result.output), unfinished + c.fates + common_fates) << result.output;
        EXPECT_EQ(result.output.find("caution"), std::string::npos) << result.output;
        EXPECT_EQ(joined(snapshot_differences(before, whole_tree(bbs))), "")
            << "no file, listing, TIC, journal, scratch directory or log changed";
    }

    // What the dry run with REPLACE on told is what the run does (renamed TICs get lower-case
    // names, as every new name does).
    bbs.write_settings(settings_with(1));
    // Read before the real run, which takes the archive out of the inbound; the copy is later
    // compared with same.zip in the download directory to prove that the newer file replaced the
    // older.
    const std::string same_zip = bbs.read(bbs.import_dir() / "SAME.ZIP");
    ProgramResult real = run_program(bbs, {"-q"});
    EXPECT_EQ(real.status, 1) << real.output;
    // A TIC that is kept or set aside leaves its file in the inbound, as PW.TXT, CRC.TXT and
    // MORE.TXT show. One deleted for its area takes the file along, as AMIGA.TXT shows. The log
    // appears only now, since a dry run that wrote one would have failed the comparison of trees.
    static const struct {
        const char* path;
        bool present;
    } outcomes[] = {
        {"d/fido/in/A1.TIC", false},      {"d/fido/in/NEWS1.ZIP", false},
        {"c/files/news/news1.zip", true}, {"c/files/news/oldnews.zip", false},
        {"d/fido/in/A2.TIC", false},      {"d/fido/in/SAME.ZIP", false},
        {"d/fido/in/A3.TIC", true},       {"d/fido/in/a4.sec", true},
        {"d/fido/in/PW.TXT", true},       {"d/fido/in/a5.bad", true},
        {"d/fido/in/CRC.TXT", true},      {"d/fido/in/A6.TIC", false},
        {"d/fido/in/AMIGA.TXT", false},   {"d/fido/in/A7.TIC", true},
        {"d/fido/in/MORE.TXT", true},     {"d/fido/in/A8.TIC", false},
        {"d/fido/in/JRNL.TIC", false},    {"d/fido/in/JRNL.TXT", false},
        {"c/files/news/jrnl.txt", true},  {"c/bbs/data/KESTRAN.JNL", false},
        {"c/bbs/kestran.log", true},
    };
    for (const auto& outcome : outcomes)
        EXPECT_EQ(bbs.exists(bbs.host(outcome.path)), outcome.present) << outcome.path;
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/same.zip")), same_zip);
    std::vector<std::string> listed;
    for (const ListingEntry& entry : parse_listing(bbs.read(bbs.data() / "FNEWS.DIR")).entries)
        listed.push_back(entry.file_name + " " + entry.description);
    // The earlier run's import is completed first.
    EXPECT_EQ(joined(listed),
              joined({"JRNL    .TXT The file JRNL.TXT", "NEWS1   .ZIP This week's news",
                      "SAME    .ZIP The same, newer"}));
    ParsedExt ext = parse_ext(bbs.read(bbs.data() / "FNEWS.EXT"));
    EXPECT_TRUE(ext.well_formed);
    ASSERT_EQ(ext.entries.size(), 1u) << "last week's text went with its entry";
    // Of the two archives imported, only NEWS1.ZIP has a second line in its FILE_ID.DIZ. SAME.ZIP
    // has a single line, used up by the description, and so gets no entry here.
    EXPECT_EQ(ext.entries[0].first, listing_form("NEWS1", "ZIP"));
    EXPECT_EQ(ext.entries[0].second, "Two pages of it\r\n");
}
