// Whole runs over inbounds where the mailer stored a file, or a TIC, under another name because
// one of that name was there already: a copy is imported under its TIC's name only when it is the
// TIC's file by Size and Crc, opened as the TIC's own file is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "testsupport/host_files.h"
#include "testsupport/in_process_run.h"
#include "testsupport/pass_screen.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;  // name in the inbound: bytes

const std::string kFile = "123456789";  // the file the TIC describes: CRC-32 CBF43926
const std::string kOther = "file 328";  // some other file: CRC-32 00015067
const std::string kCrc = "Crc CBF43926\r\n";

std::string crc_line(const std::string& bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "Crc %08X\r\n", bitwise_crc32(bytes));
    return text;
}

std::string arrived_as(const std::string& name) {
    const std::string normal_cyan = "\033[0;0;36m";
    return normal_cyan + "Its file arrived as '" + name + "' (renamed by the mailer).\r\n";
}

class RenamedCopyImport : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        bbs.write_config();
        bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"FILES", "C:\\FILES\\MISC\\"}});
        bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS\nFILES=FILES\n");
        fresh_tree();
    }
    void fresh_tree() const {
        for (const char* directory : {"d/fido/in", "c/files/news", "c/files/misc"}) {
            fs::remove_all(bbs.host(directory));
            fs::create_directories(bbs.host(directory));
        }
        fs::remove(bbs.data() / "FNEWS.dir");
        fs::remove(bbs.data() / "FILES.dir");
    }
    // A whole run; what it showed.
    std::string run() {
        bbs.console.clear();
        int status = run_in_process();
        EXPECT_TRUE(status == 0 || status == 1) << status;
        dos_console_flush();
        return bbs.console;
    }
    Files inbound() const {
        Files files;
        for (const auto& entry : fs::directory_iterator(bbs.import_dir()))
            files[entry.path().filename().string()] = bbs.read(entry.path());
        return files;
    }
    std::vector<ListingEntry> listed(const std::string& directory) const {
        return parse_listing(bbs.read(bbs.data() / (directory + ".dir"))).entries;
    }
    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }

    ScratchBbs bbs;
};

TEST_F(RenamedCopyImport, TheCopyThatMatchesSizeAndCrcIsImportedUnderTheTicsName) {
    const std::string size = "Size 9\r\n";
    const struct {
        const char* label;
        Files files;
        std::string checks;  // the TIC's Size and Crc lines
        const char* taken;   // the copy imported; nullptr: none
        std::string outcome;
    } cases[] = {
        {"binkd's .N", {{"GAME01.ZIP.1", kFile}}, kCrc, "GAME01.ZIP.1", ""},
        {"last character of the extension", {{"GAME01.ZI0", kFile}}, kCrc, "GAME01.ZI0", ""},
        {"last character of the base name", {{"GAME00.ZIP", kFile}}, size + kCrc, "GAME00.ZIP", ""},
        {"its own name holds another file",
         {{"GAME01.ZIP", kOther}, {"GAME01.ZIP.1", kFile}},
         kCrc,
         "GAME01.ZIP.1",
         ""},
        {"its own name holds a shorter file",
         {{"GAME01.ZIP", "1234"}, {"GAME01.ZIP.1", kFile}},
         size + kCrc,
         "GAME01.ZIP.1",
         ""},
        {"its own name holds a longer file",
         {{"GAME01.ZIP", "1234567890"}, {"GAME01.ZIP.1", kFile}},
         size + kCrc,
         "GAME01.ZIP.1",
         ""},
        {"the first copy is another file, the second the TIC's",
         {{"GAME01.ZIP.1", kOther}, {"GAME01.ZIP.2", kFile}},
         kCrc,
         "GAME01.ZIP.2",
         ""},
        {"no copy has the TIC's Crc",
         {{"GAME01.ZIP.1", kOther}},
         kCrc,
         nullptr,
         missing("GAME01.ZIP") + kept("X.TIC", "its file is not there yet")},
        {"a copy of the TIC's Crc but not its Size",
         {{"GAME01.ZIP.1", kFile}},
         "Size 10\r\n" + kCrc,
         nullptr,
         missing("GAME01.ZIP") + kept("X.TIC", "its file is not there yet")},
        {"a TIC without Crc takes no copy",
         {{"GAME01.ZIP.1", kFile}},
         size,
         nullptr,
         missing("GAME01.ZIP") + kept("X.TIC", "its file is not there yet")},
        {"a Crc that is no CRC-32 takes no copy",
         {{"GAME01.ZIP", kOther}, {"GAME01.ZIP.1", kFile}},
         "Crc 0xCBF43926\r\n",
         nullptr,
         set_aside("X.TIC", "its Crc value is no CRC-32", "x.bad")},
        {"neither its own file nor a copy is the TIC's",
         {{"GAME01.ZIP", kOther}, {"GAME01.ZIP.1", kOther}},
         kCrc,
         nullptr,
         set_aside("X.TIC", "CRC of 'GAME01.ZIP' is 00015067, the TIC says CBF43926", "x.bad")},
        {"a longer file of its own name and no copy",
         {{"GAME01.ZIP", "1234567890"}, {"GAME01.ZIP.1", "123456780"}},
         size + kCrc,
         nullptr,
         set_aside("X.TIC", "'GAME01.ZIP' has 10 bytes, the TIC says 9", "x.bad")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_tree();
        const std::string tic = tic_text("FIDONEWS", "GAME01.ZIP", "Game", "", c.checks);
        bbs.write_tic("X.TIC", tic);
        for (const auto& [name, bytes] : c.files)
            bbs.write(in(name), bytes);

        const std::string shown = run();

        const std::string screen =
            banner() + summary(summary_of("FIDONEWS", "X.TIC", "GAME01.ZIP", "Game")) +
            (c.taken ? arrived_as(c.taken) + kCopyMessages + uploaded("GAME01.ZIP") : c.outcome) +
            kClosing;
        EXPECT_NE(shown.find(screen), std::string::npos) << shown;
        Files left = c.files;
        if (c.taken) {
            left.erase(c.taken);
            EXPECT_EQ(bbs.read(bbs.host("c/files/news/game01.zip")), kFile);
            std::vector<ListingEntry> entries = listed("FNEWS");
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].file_name, listing_form("GAME01", "ZIP"));
            EXPECT_EQ(entries[0].size, kFile.size());
        } else {
            EXPECT_TRUE(fs::is_empty(bbs.host("c/files/news")));
            EXPECT_TRUE(listed("FNEWS").empty());
            left[c.outcome.find("x.bad") != std::string::npos ? "x.bad" : "X.TIC"] = tic;
        }
        EXPECT_EQ(inbound(), left);
    }
}

// A copy is opened as the TIC's own file is: a symbolic link or a file with another name
// elsewhere is no copy, whatever it holds; the next candidate that is a plain file is taken.
TEST_F(RenamedCopyImport, ALinkIsNoCopy) {
    bbs.write(bbs.host("c/private/game.zip"), kFile);
    bbs.write(bbs.host("c/private/other.zip"), kFile);
    fs::create_symlink(bbs.host("c/private/game.zip"), in("GAME01.ZIP.1"));
    fs::create_hard_link(bbs.host("c/private/other.zip"), in("GAME01.ZIP.2"));
    bbs.write_tic("X.TIC", tic_text("FIDONEWS", "GAME01.ZIP", "Game", "", kCrc));

    std::string shown = run();
    EXPECT_NE(shown.find(missing("GAME01.ZIP") + kept("X.TIC", "its file is not there yet")),
              std::string::npos)
        << shown;
    EXPECT_TRUE(listed("FNEWS").empty());

    bbs.write(in("GAME0A.ZIP"), kFile);
    shown = run();
    EXPECT_NE(shown.find(arrived_as("GAME0A.ZIP")), std::string::npos) << shown;
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/game01.zip")), kFile);
    EXPECT_EQ(listed("FNEWS").size(), 1u);
    EXPECT_TRUE(fs::is_symlink(in("GAME01.ZIP.1")));
    EXPECT_EQ(bbs.read(in("GAME01.ZIP.2")), kFile);
    EXPECT_FALSE(bbs.exists(in("GAME0A.ZIP")));
}

// The second TIC of one file name finds the name taken by the first TIC of the run: it takes its
// own file from the copy, and no TIC takes a file another has taken.
TEST_F(RenamedCopyImport, ANameTakenByAnotherTicLeadsToTheCopy) {
    bbs.write(in("GAME01.ZIP"), kOther);
    bbs.write(in("GAME01.ZIP.1"), kFile);
    bbs.write_tic("A.TIC", tic_text("FIDONEWS", "GAME01.ZIP", "First", "", crc_line(kOther)));
    bbs.write_tic("B.TIC", tic_text("FILES", "GAME01.ZIP", "Second", "", kCrc));
    bbs.write_tic("C.TIC", tic_text("FILES", "GAME01.ZIP", "Third", "", kCrc));

    const std::string shown = run();

    EXPECT_NE(shown.find(arrived_as("GAME01.ZIP.1")), std::string::npos) << shown;
    EXPECT_NE(shown.find(set_aside(
                  "C.TIC", "its file 'GAME01.ZIP' is taken by TIC 'A.TIC' in this run", "c.dup")),
              std::string::npos)
        << shown;
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/game01.zip")), kOther);
    EXPECT_EQ(bbs.read(bbs.host("c/files/misc/game01.zip")), kFile);
    ASSERT_EQ(listed("FNEWS").size(), 1u);
    EXPECT_EQ(listed("FNEWS")[0].description, "First");
    ASSERT_EQ(listed("FILES").size(), 1u);
    EXPECT_EQ(listed("FILES")[0].description, "Second");
    EXPECT_EQ(inbound(), (Files{{"c.dup", tic_text("FILES", "GAME01.ZIP", "Third", "", kCrc)}}));
}

// TICs the mailer renamed are read after the others, each under its own name; set aside, each
// keeps its number, so that none takes another's place.
TEST_F(RenamedCopyImport, RenamedTicsAreReadAndSetAsideUnderTheirOwnNames) {
    const std::string first = tic_text("WEATHER", "A.ZIP", "First", "", "Pw WRONG\r\n");
    const std::string second = tic_text("WEATHER", "B.ZIP", "Second", "", "Pw WRONG\r\n");
    const std::string third = tic_text("WEATHER", "C.ZIP", "Third", "", "Pw WRONG\r\n");
    bbs.write_tic("RT000001.TIC.2", third);
    bbs.write_tic("RT000001.TIC.1", second);
    bbs.write_tic("RT000001.TIC", first);
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS\nPASSWORD=2:280/5 SECRET\n");
    const std::string reason = "wrong password from link '2:280/5'";

    const std::string shown = run();

    EXPECT_NE(shown.find(summary(summary_of("WEATHER", "RT000001.TIC", "A.ZIP", "First")) +
                         set_aside("RT000001.TIC", reason, "rt000001.sec") + banner() +
                         summary(summary_of("WEATHER", "RT000001.TIC.1", "B.ZIP", "Second")) +
                         set_aside("RT000001.TIC.1", reason, "rt000001.sec.1") + banner() +
                         summary(summary_of("WEATHER", "RT000001.TIC.2", "C.ZIP", "Third")) +
                         set_aside("RT000001.TIC.2", reason, "rt000001.sec.2")),
              std::string::npos)
        << shown;
    EXPECT_EQ(
        inbound(),
        (Files{{"rt000001.sec", first}, {"rt000001.sec.1", second}, {"rt000001.sec.2", third}}));
}

// The TICs are taken a batch at a time: whatever the batch size, each is read once, in name order
// and the renamed ones last, and a file's renamed copy is found (also for a file whose extension
// begins with "TI", whose copies may bear a TIC's name), so that the listing gets the same entries
// in the same order; a TIC kept for its file is not read again.
TEST_F(RenamedCopyImport, TicsTakenInBatchesOfAnySizeAreEachImportedOnceInOrder) {
    for (size_t batch : {1, 2, 3, 1000}) {
        SCOPED_TRACE(batch);
        fresh_tree();
        bbs.write(in("C.TXT"), "c\n");
        bbs.write(in("A.TXT"), "a\n");
        bbs.write(in("X.TXT"), kOther);
        bbs.write(in("X.TXT.1"), kFile);
        bbs.write(in("E.TIA"), kOther);
        bbs.write(in("E.TIA.1"), kFile);
        bbs.write(in("D.TXT"), "d\n");
        bbs.write_tic("C.TIC", tic_text("FIDONEWS", "C.TXT", "Third", ""));
        bbs.write_tic("A.TIC", tic_text("FIDONEWS", "A.TXT", "First", ""));
        bbs.write_tic("B.TIC", tic_text("FIDONEWS", "X.TXT", "Second", "", kCrc));
        bbs.write_tic("E.TIC", tic_text("FIDONEWS", "E.TIA", "Fourth", "", kCrc));
        bbs.write_tic("D.TIC.1", tic_text("FIDONEWS", "D.TXT", "Fifth", ""));
        const std::string waiting = tic_text("FIDONEWS", "F.TXT", "Not here yet", "");
        bbs.write_tic("F.TIC", waiting);
        PassTuning tuning;
        tuning.tic_batch_size = batch;
        bbs.console.clear();
        EXPECT_EQ(run_in_process({}, tuning), 0);
        dos_console_flush();

        std::vector<std::string> names;
        for (const ListingEntry& entry : listed("FNEWS"))
            names.push_back(entry.file_name);
        EXPECT_EQ(names,
                  (std::vector<std::string>{listing_form("A", "TXT"), listing_form("X", "TXT"),
                                            listing_form("C", "TXT"), listing_form("E", "TIA"),
                                            listing_form("D", "TXT")}))
            << bbs.console;
        EXPECT_EQ(inbound(), (Files{{"X.TXT", kOther}, {"E.TIA", kOther}, {"F.TIC", waiting}}))
            << bbs.console;
        const std::string read_waiting = "mF.TIC        ";  // after its colour
        const size_t first = bbs.console.find(read_waiting);
        EXPECT_NE(first, std::string::npos) << bbs.console;
        EXPECT_EQ(bbs.console.find(read_waiting, first + 1), std::string::npos) << "read twice";
    }
}

// binkd's own case, as the program runs from its exec line: a second GAME01.ZIP and its TIC of
// the first TIC's name arrive as GAME01.ZIP.1 and RT000001.TIC.1. Both files are imported, each
// under its TIC's name into its TIC's area, and the log says which file came renamed.
TEST(RenamedCopyProgram, ARenamedFileAndTicAreImportedAndLogged) {
    ScratchBbs bbs;
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"FILES", "C:\\FILES\\MISC\\"}});
    bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS\nFILES=FILES\n");
    fs::create_directories(bbs.host("c/files/news"));
    fs::create_directories(bbs.host("c/files/misc"));
    bbs.write(bbs.import_dir() / "GAME01.ZIP", kOther);
    bbs.write_tic("RT000001.TIC",
                  tic_text("FIDONEWS", "GAME01.ZIP", "First", "", crc_line(kOther)));
    bbs.write(bbs.import_dir() / "GAME01.ZIP.1", kFile);
    bbs.write_tic("RT000001.TIC.1", tic_text("FILES", "GAME01.ZIP", "Second", "", kCrc));

    ProgramResult result = run_program(bbs, {"-q"});

    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_TRUE(fs::is_empty(bbs.import_dir()));
    EXPECT_EQ(bbs.read(bbs.host("c/files/news/game01.zip")), kOther);
    EXPECT_EQ(bbs.read(bbs.host("c/files/misc/game01.zip")), kFile);
    const std::string log = bbs.read(bbs.bbs() / "kestran.log");
    EXPECT_NE(log.find("info tic=RT000001.TIC.1 file=GAME01.ZIP area=FILES its file arrived as "
                       "'GAME01.ZIP.1' (renamed by the mailer); imported as 'GAME01.ZIP'"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("arrived as 'GAME01.ZIP'"), std::string::npos) << log;
}

}  // namespace
