// Whole runs of the program for behaviours that no narrower test pins down: a dry run waits for
// the lock like any run, a journal's completion never lists another file's bytes, a TIC's control
// bytes never reach the log, and a file the emulator marks hidden is still the TIC's file.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "import/journal.h"
#include "testsupport/archives.h"
#include "testsupport/lock_holder.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kWaiting = "Another KESTRAN run is working on these directories; waiting for it";

std::string tic_for(const std::string& file, const std::string& area = "FIDONEWS") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

void lay_out(ScratchBbs& bbs, const std::string& settings_extra = "") {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\n" + settings_extra + "FIDONEWS=FNEWS /1/0/0\n");
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(RunLock, ADryRunWaitsForTheLockAsARealRunDoes) {
    // A dry run reads the listings and the journal: another run may be half way through them.
    ScratchBbs bbs;
    lay_out(bbs);
    bbs.write(bbs.import_dir() / "NEWS.TXT", "news\n");
    bbs.write_tic("NEWS.TIC", tic_for("NEWS.TXT"));
    LockHolder holder(bbs.data(), 1500);
    ASSERT_GT(holder.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    ProgramResult result = run_program(bbs, {"--dry-run"});
    EXPECT_GE(seconds_since(start), 1.0) << "it waited for the holder";
    EXPECT_NE(result.output.find(kWaiting), std::string::npos) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "NEWS.TIC")) << "a dry run changes nothing";
}

TEST(Journal, ACompletionWhoseSourceIsGoneNeverListsTheOlderFileOfItsName) {
    // A run was cut short after writing its journal; the incoming file has gone since. The
    // download path holds an older NEWS.TXT of another size: it is not the file the journal
    // planned, so the planned entry must not be listed over those bytes.
    ScratchBbs bbs;
    lay_out(bbs, "REPLACE=1\n");
    bbs.write(bbs.host("c/files/news/news.txt"), "the old news, longer than the new\n");
    ListingEntry old_entry{
        "NEWS    .TXT", "The old news", "12/01/25", "2:280/1", 0, 1764547200, 34};
    bbs.write(bbs.data() / "FNEWS.dir", listing_file({old_entry}));
    bbs.write_tic("NEWS.TIC", tic_for("NEWS.TXT"));

    PlannedImport import;
    import.tic_path = "D:\\FIDO\\IN\\NEWS.TIC";
    import.source_path = "D:\\FIDO\\IN\\NEWS.TXT";
    import.download_directory = "C:\\FILES\\NEWS\\";
    import.file_name = "NEWS.TXT";
    import.listing_path = "C:\\BBS\\DATA\\FNEWS.dir";
    import.ext_path = "C:\\BBS\\DATA\\FNEWS.EXT";
    std::strcpy(import.record.file_name, "NEWS    .TXT");
    std::strcpy(import.record.description, "The new news");
    std::strcpy(import.record.date, "12/22/25");
    std::strcpy(import.record.origin, "2:280/1");
    import.record.upload_time = static_cast<uint32_t>(ScratchBbs::kClock);
    import.record.size = 9;  // "new news\n"
    Journal journal;
    journal.imports.push_back(import);
    const std::vector<unsigned char> bytes = encode_journal(journal);
    bbs.write(bbs.data() / "kestran.jnl", std::string(bytes.begin(), bytes.end()));

    ProgramResult result = run_program(bbs);
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 1u) << result.output;
    EXPECT_EQ(listing.entries[0].description, "The old news") << "listed over the old bytes\n"
                                                              << result.output;
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/news.txt")), "the old news, longer than the new\n");
}

TEST(ProgramLog, ControlBytesOfATicNeverReachTheLog) {
    // The log is read on terminals (tail -f, less): a TIC's Area and File must not drive them.
    ScratchBbs bbs;
    lay_out(bbs);
    bbs.write_tic("ESC.TIC", tic_for("ESC\x1b[2J.TXT", "FIDO\x1b]0;owned\x07NEWS"));
    bbs.write_tic("BEL.TIC", tic_for("BEL.TXT", "NOT\x1b[31mCARRIED"));
    ProgramResult result = run_program(bbs);
    const std::string log = bbs.read(bbs.bbs() / "kestran.log");
    ASSERT_NE(log.find("tic=ESC.TIC"), std::string::npos) << log;
    ASSERT_NE(log.find("tic=BEL.TIC"), std::string::npos) << log;
    for (char c : log)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20)
            << "control byte " << static_cast<int>(c) << " in the log:\n"
            << log;
}

TEST(ProgramImport, AFileTheEmulatorMarksHiddenIsStillTheTicsFile) {
    // dosemu2 marks a file hidden through user.DOSATTRIB; the mailer's file is no less there.
    ScratchBbs bbs;
    lay_out(bbs);
    const fs::path source = bbs.import_dir() / "HIDDEN.TXT";
    bbs.write(source, "hidden news\n");
    if (setxattr(source.c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    bbs.write_tic("HIDDEN.TIC", tic_for("HIDDEN.TXT"));
    ProgramResult result = run_program(bbs);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/hidden.txt")), "hidden news\n") << result.output;
    EXPECT_FALSE(bbs.exists(bbs.import_dir() / "HIDDEN.TIC"));
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 1u) << result.output;
    EXPECT_EQ(listing.entries[0].file_name, "HIDDEN  .TXT");
}

TEST(ProgramImport, ControlBytesOfADescriptionNeverReachAListingReadersTerminal) {
    // Callers read the listing and the extended descriptions on their terminals: a bell, a colour
    // code or an escape from a TIC's Desc or Origin or an archive's FILE_ID.DIZ is a blank there,
    // except that an extended description keeps its ANSI escapes (art), tabs and line ends.
    if (!require_tool("unzip"))
        return;
    ScratchBbs bbs;
    lay_out(bbs);
    bbs.write_config({{"ZIP", "unzip -qq -o -C %1"}});
    bbs.write(bbs.import_dir() / "CTL.TXT", "ctl\n");
    bbs.write_tic("CTL.TIC",
                  "Area FIDONEWS\r\nOrigin 2:280/\x1b[2J1\r\nFrom 2:280/1\r\nFile CTL.TXT\r\n"
                  "Desc Red\x1b[31m bell\x07 code\x03"
                  "1\tend\r\n");
    ASSERT_TRUE(make_zip(bbs.import_dir() / "DIZ.ZIP",
                         {{"FILE_ID.DIZ",
                           "Title\x07\x1b[5m!\r\nArt \x1b[1;31mred\x1b[0m\x07\x03"
                           "2\tTab\x1a\x0c\x01\r\n",
                           ""}}));
    bbs.write_tic("DIZ.TIC", tic_for("DIZ.ZIP"));
    ProgramResult result = run_program(bbs);
    EXPECT_EQ(result.status, 0) << result.output;
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 2u) << result.output;
    EXPECT_EQ(listing.entries[0].description, "Red [31m bell  code 1\tend");
    EXPECT_EQ(listing.entries[0].origin, "2:280/ [2J1");
    EXPECT_EQ(listing.entries[1].description, "Title  [5m!");
    ParsedExt ext = parse_ext(bbs.read(bbs.data() / "FNEWS.ext"));
    ASSERT_EQ(ext.entries.size(), 1u);
    EXPECT_EQ(ext.entries[0].second, "Art \x1b[1;31mred\x1b[0m  2\tTab   \r\n");
}
